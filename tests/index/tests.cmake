# The index creation benchmark (run by hand or by the benchmark script, never
# by the tests): index_bench RECORDS [DIRECTORY].
add_executable(index_bench ${CMAKE_SOURCE_DIR}/bench/index_create.cc)
target_link_libraries(index_bench PRIVATE rf_index)
