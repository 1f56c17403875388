# Corpus replay of the fuzz targets (built with the normal compiler) and the
# fault tests of the real binary.
file(GLOB fuzz_target_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/targets/*.cc)
add_executable(fuzz_replay_tests ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_test.cc ${fuzz_target_sources})
target_include_directories(fuzz_replay_tests PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
target_link_libraries(fuzz_replay_tests PRIVATE rf_report rf_exchange GTest::gtest_main)
gtest_discover_tests(fuzz_replay_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT ${RANKFREQ_TEST_TIMEOUT} ENVIRONMENT "RANKFREQ_SOURCE=${CMAKE_SOURCE_DIR}"
  DISCOVERY_TIMEOUT 60)

add_executable(fault_tests ${CMAKE_CURRENT_LIST_DIR}/fault_support.cc ${CMAKE_CURRENT_LIST_DIR}/fault_test.cc)
target_link_libraries(fault_tests PRIVATE test_support GTest::gtest_main)
add_dependencies(fault_tests rankfreq gen_cr)
gtest_discover_tests(fault_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT ${RANKFREQ_TEST_TIMEOUT} ENVIRONMENT "RANKFREQ_BIN=$<TARGET_FILE:rankfreq>\\;RANKFREQ_TOOLS=${CMAKE_BINARY_DIR}/tools\\;RANKFREQ_SOURCE=${CMAKE_SOURCE_DIR}"
  DISCOVERY_TIMEOUT 60)
