# Helpers shared by every folder's CMakeLists.txt.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

find_program(GAMECORE_CCACHE ccache)
if(GAMECORE_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${GAMECORE_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${GAMECORE_CCACHE})
endif()

set(GAMECORE_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread")
if(GAMECORE_SANITIZE)
  add_compile_options(-fsanitize=${GAMECORE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${GAMECORE_SANITIZE})
endif()

# Our own code builds with warnings as errors; generated and third-party code does not.
function(gamecore_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
endfunction()

# gamecore_library(<folder> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Declares gamecore_<folder>, a static library whose public include root is the
# project root, so that headers are included as "folder/Header.h".
function(gamecore_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target gamecore_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  gamecore_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY GAMECORE_SUBSYSTEM_TARGETS ${target})
endfunction()

function(gamecore_collect_subsystem_targets out)
  get_property(targets GLOBAL PROPERTY GAMECORE_SUBSYSTEM_TARGETS)
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# gamecore_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; its cases are discovered when ctest runs.
function(gamecore_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gamecore_test_support GTest::gtest GTest::gmock GTest::gtest_main
      Threads::Threads)
  target_compile_definitions(${name} PRIVATE
      GAMECORE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      GAMECORE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
      GAMECORE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gamecore_warnings(${name})
  set(properties)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENVIRONMENT)
    # Test properties lose all but the first variable of a list on their way
    # through discovery, so the variables are given by running under env.
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR env ${ARG_ENVIRONMENT})
  endif()
  gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ${properties} TIMEOUT 300)
endfunction()

# gamecore_bench(<name> SOURCES ... LIBS ...)
function(gamecore_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE
      GAMECORE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      GAMECORE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gamecore_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY GAMECORE_BENCH_TARGETS ${name})
endfunction()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
