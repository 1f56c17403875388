# End-to-end tests of the real rankfreq binary, in tmux and through a pipe.
add_executable(e2e_tests ${CMAKE_CURRENT_LIST_DIR}/harness.cc ${CMAKE_CURRENT_LIST_DIR}/rankfreq_e2e_test.cc)
target_link_libraries(e2e_tests PRIVATE GTest::gtest_main)
add_dependencies(e2e_tests rankfreq gen_cr)
gtest_discover_tests(e2e_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES ENVIRONMENT "RANKFREQ_BIN=$<TARGET_FILE:rankfreq>;RANKFREQ_TOOLS=${CMAKE_BINARY_DIR}/tools;RANKFREQ_SOURCE=${CMAKE_SOURCE_DIR}"
  DISCOVERY_TIMEOUT 60)
