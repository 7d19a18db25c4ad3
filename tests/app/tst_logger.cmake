# The base library's own test.
set(TEST_LABEL base)
