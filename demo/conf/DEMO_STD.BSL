[System]
Version=1

[Place]
T1=1
T1L=70
T2=2
T2L=70
T3=3
T3L=90.5
T4=4
T4L=70
T5=4
T5L=70
T6=4
T6L=70
T7=4
T7L=70
