; alarm texts of the cycles (French)
700001 1 0 "Vide manquant"
700002 0 0 "Porte ouverte"
700003 0 0 "Table A non libre"
