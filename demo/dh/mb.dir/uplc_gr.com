; alarm texts of the PLC (German)
510000 0 0 "Not-Aus"
510001 0 0 "Druckluft fehlt"
