# End-to-end tests of the real rankfreq binary, in tmux and through a pipe.
# The program and the generator are found through the environment variables
# RANKFREQ_BIN and RANKFREQ_TOOLS when set, else through the paths built in here.
add_executable(e2e_tests ${CMAKE_CURRENT_LIST_DIR}/harness.cc ${CMAKE_CURRENT_LIST_DIR}/rankfreq_e2e_test.cc)
target_link_libraries(e2e_tests PRIVATE GTest::gtest_main)
target_compile_definitions(e2e_tests PRIVATE
  RANKFREQ_E2E_BIN="$<TARGET_FILE:rankfreq>"
  RANKFREQ_E2E_TOOLS="$<TARGET_FILE_DIR:gen_cr>")
add_dependencies(e2e_tests rankfreq gen_cr)
gtest_discover_tests(e2e_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DISCOVERY_TIMEOUT 60)
