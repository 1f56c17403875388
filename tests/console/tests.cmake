# The console's end-to-end fixture: a small program on the console library,
# driven by console_tests in tmux and through pipes (not part of the product).
add_executable(console_fixture ${CMAKE_CURRENT_LIST_DIR}/fixture/console_fixture.cc)
target_link_libraries(console_fixture PRIVATE rf_console)
add_dependencies(console_tests console_fixture)
target_compile_definitions(console_tests PRIVATE CONSOLE_FIXTURE="$<TARGET_FILE:console_fixture>")
