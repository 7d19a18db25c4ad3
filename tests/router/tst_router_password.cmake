# The 5-second commit limit, the reconnection's delays and its discovery
# passes run ten times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.1")
