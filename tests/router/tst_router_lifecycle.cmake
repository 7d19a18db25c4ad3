# Every delay of the operations runs a hundred times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.01")
