# Discovery through the container against the router simulator.
target_link_libraries(${name} PRIVATE zavmo_router zavmo_sim)
target_link_libraries(${name} PRIVATE zavmo_test_support)
