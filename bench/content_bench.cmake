find_package(ZLIB REQUIRED)
gamecore_bench(content_bench
  SOURCES content_bench.cpp
  LIBS gamecore_content ZLIB::ZLIB)
