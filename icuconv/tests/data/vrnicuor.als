oracle-csid7772 = oracle-csid7771

   	
rdqluw-cpid7773=ISO-8859-15
   = alias-without-name
name-without-target =   
ORACLE-CSID7776 = oracle-csid7771
