; alarm texts of the PLC (Italian)
510000 0 0 "Arresto di emergenza"
510001 0 0 "Manca l'aria compressa"
