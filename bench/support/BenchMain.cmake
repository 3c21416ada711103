# Makes the shared benchmark main (a Qt application around Google Benchmark) available to a
# bench folder, whichever folder asks for it first.
if(NOT TARGET trelva_bench_main)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/bench/support)
endif()
