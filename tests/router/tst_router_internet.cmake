# The 5-second retry delays run in 50 ms.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.01")
