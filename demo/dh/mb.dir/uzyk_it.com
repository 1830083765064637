; alarm texts of the cycles (Italian)
700001 1 0 "Manca il vuoto"
700002 0 0 "Porta aperta"
700003 0 0 "Piano A non libero"
