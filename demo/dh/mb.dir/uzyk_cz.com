; alarm texts of the cycles (Czech)
700001 1 0 "Chybí vakuum"
700002 0 0 "Dvere otevrené"
700003 0 0 "Stul A není volný"
