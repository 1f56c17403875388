# End-to-end tests of the real rankfreq binary, in tmux and through a pipe, and
# of the benchmark's disk sampler.
# The program and the generator are found through the environment variables
# RANKFREQ_BIN and RANKFREQ_TOOLS when set, else through the paths built in here.
add_executable(e2e_tests ${CMAKE_CURRENT_LIST_DIR}/rankfreq_e2e_test.cc ${CMAKE_CURRENT_LIST_DIR}/disk_peak_test.cc)
target_link_libraries(e2e_tests PRIVATE test_support GTest::gtest_main)
add_dependencies(e2e_tests rankfreq gen_cr disk_peak)
gtest_discover_tests(e2e_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT ${RANKFREQ_TEST_TIMEOUT}
  DISCOVERY_TIMEOUT 60)
