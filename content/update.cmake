# The update manager: version checks, patch downloads and merges, extension and
# expansion databases, the application package and log submission.
find_package(SQLite3 REQUIRED)
gamecore_library(update
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VersionManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VersionTasks.cpp
  DEPS
    gamecore_content
    gamecore_resource
    gamecore_platform
    gamecore_engine)
