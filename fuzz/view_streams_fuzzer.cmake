# The view's layers-file and selection-record readers (a GUI library: the target runs offscreen).
add_executable(view_streams_fuzzer view_streams_fuzzer.cpp)
target_link_libraries(view_streams_fuzzer PRIVATE velbrin_view)
target_link_options(view_streams_fuzzer PRIVATE -fsanitize=fuzzer)
