# The update manager, the resource service's HTTP requests and log submission,
# against nginx and the fault server on loopback, with gamecore-pack's output.
find_package(ZLIB REQUIRED)
gamecore_test(update_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UpdateTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpPeers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VersionManager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogSubmission_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResServiceHttp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateScript_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackPublish_test.cpp
  LIBS
    gamecore_update
    gamecore_app
    ZLIB::ZLIB
  LABELS content)
add_dependencies(update_tests gamecore-pack)
target_compile_definitions(update_tests PRIVATE
  GAMECORE_CONTENT_PASSPHRASE_FOR_TEST="${GAMECORE_CONTENT_PASSPHRASE}")
