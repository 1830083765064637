[System]
Version=1

[Place]
T1=1
T10=3
