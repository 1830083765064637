; alarm texts of the PLC (French)
510000 0 0 "Arrêt d'urgence"
510001 0 0 "Air comprimé manquant"
