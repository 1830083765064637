; alarm texts of the PLC (English)
510000 0 0 "Emergency stop"
510001 0 0 "Compressed air missing"
