# The SOAP client against the router simulator, beside curl.
target_link_libraries(${name} PRIVATE zavmo_router zavmo_sim)
target_link_libraries(${name} PRIVATE zavmo_test_support)
