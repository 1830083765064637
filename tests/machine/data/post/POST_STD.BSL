[System]
Version=1

[Place]
T1=3
T2=3
T3=1
T4=1
T5=2
T6=5
T7=4
T8=3
