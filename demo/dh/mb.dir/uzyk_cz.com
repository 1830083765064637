; alarm texts of the cycles (Czech)
700001 1 0 "Chybí vakuum"
700002 0 0 "Dveøe otevøené"
700003 0 0 "Stùl A není volný"
