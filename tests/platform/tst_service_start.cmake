# The machine runs a hundred times faster: the start-pending polls and the
# 60-second limit of the service-start mode take milliseconds.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.01")
