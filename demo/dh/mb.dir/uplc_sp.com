; alarm texts of the PLC (Spanish)
510000 0 0 "Parada de emergencia"
510001 0 0 "Falta aire comprimido"
