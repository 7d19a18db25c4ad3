# The 5-second commit limit runs in half a second.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.1")
