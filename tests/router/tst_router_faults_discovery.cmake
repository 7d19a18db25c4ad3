# Discovery passes, retry delays and the commit limit run fifty times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.02")
