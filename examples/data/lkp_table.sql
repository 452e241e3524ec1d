CREATE TABLE TOWNS (CODE VARCHAR(8), TOWN VARCHAR(30));
INSERT INTO TOWNS (CODE, TOWN) VALUES
  ('AB1', 'Aberdeen'),
  ('BS2', 'Bristol'),
  ('CF3', 'Cardiff'),
  ('DD4', 'Dundee'),
  ('EH5', 'Edinburgh'),
  ('LS6', 'Leeds'),
  ('YO7', 'York');
