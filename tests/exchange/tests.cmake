# crtool: its unit tests run the commands in-process; the end-to-end test runs
# the real crtool and rankfreq binaries (paths through CRTOOL_BIN and
# RANKFREQ_BIN).
file(GLOB exchange_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cc)
add_executable(exchange_tests ${exchange_test_sources})
find_package(ZLIB REQUIRED)  # gzip files made by the tests
target_link_libraries(exchange_tests PRIVATE rf_crtool test_support GTest::gtest_main ZLIB::ZLIB)
add_dependencies(exchange_tests crtool rankfreq)
gtest_discover_tests(exchange_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES TIMEOUT ${RANKFREQ_TEST_TIMEOUT} ENVIRONMENT "CRTOOL_BIN=$<TARGET_FILE:crtool>\\;RANKFREQ_BIN=$<TARGET_FILE:rankfreq>"
  DISCOVERY_TIMEOUT 60)
