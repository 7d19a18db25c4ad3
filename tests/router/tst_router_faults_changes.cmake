# Discovery passes, retry delays and the commit limit run twenty times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.05")
