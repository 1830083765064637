; alarm texts of the cycles (German)
700001 1 0 "Vakuum fehlt"
700002 0 0 "Tür offen"   // Schutztür
700003 0 0 "Tisch A nicht frei"
