# Helpers for the test, fuzz and benchmark targets of each module.
include(GoogleTest OPTIONAL)

# How ctest runs the display-free test programs. 0 (the default): each test of a
# program is a ctest test of its own, in a process of its own, as a developer picks
# them with `ctest -R`. N > 0: each such program is N ctest tests, each running a share
# of the program's tests in one process (GoogleTest's sharding), named
# <program>/<i>of<N>. A test process costs far more than most tests (the sanitizers'
# start-up, the UI fonts), so the test command runs them this way.
set(PLUME_TEST_SHARDS 0 CACHE STRING "Run each display-free test program as this many ctest tests (0: one per test)")

# plume_test(<name> LABEL core|window SOURCES ... LIBS ...)
# LABEL core marks a test that needs no display; the sanitizer build runs those.
# Tests run in their own source folder, so fixtures in ./data resolve.
function(plume_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL core)
  endif()
  # Every test program keeps the per-user folders of its own (private_user_folders.cpp).
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/private_user_folders.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock plume_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The code under test is built as the program is. The tests' own code needs neither
  # -O2 nor full debug information (line tables are kept): together they more than
  # double the time a test file takes to compile.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1 -g1>)
  # The list of test programs, for scripts/stress-tests.sh and scripts/repeat-test.sh.
  set_property(GLOBAL APPEND PROPERTY PLUME_TEST_PROGRAMS
    "$<TARGET_FILE:${name}>\t${CMAKE_CURRENT_SOURCE_DIR}\t${T_LABEL}")
  if(T_LABEL STREQUAL "core" AND PLUME_TEST_SHARDS GREATER 0)
    math(EXPR last "${PLUME_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}/${i}of${PLUME_TEST_SHARDS} COMMAND ${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${name}/${i}of${PLUME_TEST_SHARDS} PROPERTIES
        LABELS ${T_LABEL} TIMEOUT 1800
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${PLUME_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
      DISCOVERY_TIMEOUT 120)
  endif()
endfunction()

# plume_fuzz(<name> SOURCES ... LIBS ... [CORPUS <dir>])
# Registers a libFuzzer target; scripts/test.sh runs every registered target.
function(plume_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} plume_options)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT F_CORPUS)
    set(F_CORPUS "")
  endif()
  set_property(GLOBAL APPEND PROPERTY PLUME_FUZZERS "$<TARGET_FILE:${name}>\t${F_CORPUS}")
endfunction()

# plume_bench(<name> SOURCES ... LIBS ...): a Google Benchmark program that
# scripts/bench.sh builds and runs.
function(plume_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark plume_options)
  set_property(GLOBAL APPEND PROPERTY PLUME_BENCHES ${name})
endfunction()
