gamecore_bench(script_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_bench.cpp
  LIBS gamecore_app)
