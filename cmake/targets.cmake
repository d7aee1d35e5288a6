# Helpers for the test, fuzz and benchmark targets of each module.
include(GoogleTest OPTIONAL)

# Each display-free test program is registered with ctest twice over: each of its
# tests as a ctest test of its own (label core), in a process of its own, as a
# developer picks them with `ctest -R` or `-L core`; and the whole program as
# PLUME_TEST_SHARDS ctest tests (label batched) that each run a share of its tests in
# one process (GoogleTest's sharding), named <program>/<i>of<N>. A test process costs
# far more than most tests (the sanitizers' start-up, the UI fonts), so the test
# command runs the batched ones. 0 (the default) means as many shares as cores.
set(PLUME_TEST_SHARDS 0 CACHE STRING "How many processes run each display-free test program in the batched tests (0: one per core)")
if(PLUME_TEST_SHARDS GREATER 0)
  set(plume_test_shards ${PLUME_TEST_SHARDS})
else()
  cmake_host_system_information(RESULT plume_test_shards QUERY NUMBER_OF_LOGICAL_CORES)
  if(plume_test_shards LESS 2)
    set(plume_test_shards 2)
  endif()
endif()

# plume_test_compile_as_test(<target>): compiles <target> as the tests' own code. The
# code under test is built as the program is; the tests' own code needs neither -O2
# nor full debug information (line tables are kept): together they more than double
# the time a test file takes to compile.
function(plume_test_compile_as_test target)
  target_link_libraries(${target} PUBLIC GTest::gtest GTest::gtest_main GTest::gmock plume_options)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1 -g1>)
endfunction()

# plume_test(<name> LABEL core|window SOURCES ... LIBS ...)
# LABEL core marks a test that needs no display; the sanitizer build runs those.
# Tests run in their own source folder, so fixtures in ./data resolve.
function(plume_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL core)
  endif()
  # Every test program keeps the per-user folders of its own (private_user_folders.cpp,
  # in plume_test_main); one that uses the window layer takes the host whose
  # precompiled headers hold ImGui's.
  set(main plume_test_main)
  if(plume_app IN_LIST T_LIBS OR plume_platform IN_LIST T_LIBS)
    set(main plume_test_main_ui)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${main} ${T_LIBS})
  plume_test_compile_as_test(${name})
  plume_reuse_precompiled(${name} ${main})
  # The list of test programs, for scripts/stress-tests.sh and scripts/repeat-test.sh.
  set_property(GLOBAL APPEND PROPERTY PLUME_TEST_PROGRAMS
    "$<TARGET_FILE:${name}>\t${CMAKE_CURRENT_SOURCE_DIR}\t${T_LABEL}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
    DISCOVERY_TIMEOUT 120)
  if(T_LABEL STREQUAL "core")
    # The programs with the most files start first: their shares are the longest.
    list(LENGTH T_SOURCES cost)
    math(EXPR last "${plume_test_shards} - 1")
    foreach(i RANGE ${last})
      set(shard ${name}/${i}of${plume_test_shards})
      add_test(NAME ${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${shard} PROPERTIES LABELS batched TIMEOUT 1800 COST ${cost}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${plume_test_shards};GTEST_SHARD_INDEX=${i}")
    endforeach()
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
