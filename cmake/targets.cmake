# Helpers for the test, fuzz and benchmark targets of each module.
include(GoogleTest OPTIONAL)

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
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
    DISCOVERY_TIMEOUT 120)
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
