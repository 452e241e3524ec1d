oracle-csid7772 = oracle-csid7771
a line without an equals sign
