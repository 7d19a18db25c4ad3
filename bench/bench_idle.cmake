# zavmo in normal operation against the router simulator of this process.
target_link_libraries(${name} PRIVATE zavmo_sim)
add_dependencies(${name} zavmo wlanapi)
