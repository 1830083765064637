[System]
Version=1

[Place]
T1=1
T1L=70
T2=2
T2L=70
T3=3
T3L=90.5
