# The pack version file and HTTP transfers, against real servers on loopback.
gamecore_test(content_pack_version_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PackVersionFile_test.cpp
  LIBS
    gamecore_content
  LABELS content)

gamecore_test(content_http_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HttpClient_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibcurlWrapper_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpPeers.cpp
  LIBS
    gamecore_content
  LABELS content)
