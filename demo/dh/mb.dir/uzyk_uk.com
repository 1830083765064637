; alarm texts of the cycles (English)
700001 1 0 "Vacuum missing"
700002 0 0 "Door open"
700003 0 0 "Table A not free"
