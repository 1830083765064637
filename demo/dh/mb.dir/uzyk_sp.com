; alarm texts of the cycles (Spanish)
700001 1 0 "Falta el vacío"
700002 0 0 "Puerta abierta"
700003 0 0 "Mesa A no libre"
