find_package(SQLite3 REQUIRED)
gamecore_bench(update_bench
  SOURCES update_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/content/HttpPeers.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/TestFiles.cpp
  LIBS gamecore_update SQLite::SQLite3)
target_include_directories(update_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/content ${PROJECT_SOURCE_DIR}/tests/support)
