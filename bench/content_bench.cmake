find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
gamecore_bench(content_bench
  SOURCES content_bench.cpp
  LIBS gamecore_content ZLIB::ZLIB SQLite::SQLite3)
