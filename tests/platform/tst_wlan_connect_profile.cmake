# The 10-second connection wait runs in half a second.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.05")
