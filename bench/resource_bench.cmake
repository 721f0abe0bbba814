gamecore_bench(resource_bench
  SOURCES resource_bench.cpp
  LIBS gamecore_resource)
