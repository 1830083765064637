; alarm texts of the PLC (Czech)
510000 0 0 "Nouzové zastavení"
510001 0 0 "Chybí stlaèený vzduch"
