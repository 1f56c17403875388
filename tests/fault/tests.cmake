# Corpus replay of the fuzz targets (built with the normal compiler) and the
# fault tests of the real binary.
file(GLOB fuzz_target_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/targets/*.cc)
add_executable(fuzz_replay_tests ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_test.cc ${fuzz_target_sources})
target_include_directories(fuzz_replay_tests PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
target_link_libraries(fuzz_replay_tests PRIVATE rf_report rf_exchange rf_analysis GTest::gtest_main)
gtest_discover_tests(fuzz_replay_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT ${RANKFREQ_TEST_TIMEOUT} ENVIRONMENT "RANKFREQ_SOURCE=${CMAKE_SOURCE_DIR}"
  DISCOVERY_TIMEOUT 60)

# An allocator preloaded into the program by the crash-inside-the-allocator test.
add_library(alloc_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/alloc_shim.cc)
file(GLOB fault_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cc ${CMAKE_CURRENT_LIST_DIR}/fault_support.cc)
list(REMOVE_ITEM fault_test_sources ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_test.cc)
add_executable(fault_tests ${fault_test_sources})
target_link_libraries(fault_tests PRIVATE test_support GTest::gtest_main)
target_compile_definitions(fault_tests PRIVATE ALLOC_SHIM="$<TARGET_FILE:alloc_shim>")
add_dependencies(fault_tests rankfreq gen_cr alloc_shim)
gtest_discover_tests(fault_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT ${RANKFREQ_TEST_TIMEOUT} ENVIRONMENT "RANKFREQ_BIN=$<TARGET_FILE:rankfreq>\\;RANKFREQ_TOOLS=${CMAKE_BINARY_DIR}/tools\\;RANKFREQ_SOURCE=${CMAKE_SOURCE_DIR}"
  DISCOVERY_TIMEOUT 60)
