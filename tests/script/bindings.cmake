# The script bindings of the server connection and voice, driven from Lua
# against the real demo server.
gamecore_test(script_bindings_tests
  SOURCES
    ScriptBindingsTest.cpp
    DemoScriptsTest.cpp
  LIBS
    gamecore_script)
