gamecore_bench(script_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_bench.cpp
  LIBS gamecore_script)
# The launch benchmark runs the desktop host.
add_dependencies(script_bench gamecore-host)
