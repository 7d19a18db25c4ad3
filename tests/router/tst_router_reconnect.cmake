# The fixed 5-second discovery passes, the 3-second retry delays and the
# WLAN connection wait run twenty times faster.
list(APPEND TEST_ENV "ZAVMO_TIME_SCALE=0.05")
