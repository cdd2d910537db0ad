# Helpers shared by every folder's CMakeLists.txt.

# Headers listed with their targets, each target's include folder: suite_headers, suite_all_headers.
include(${CMAKE_CURRENT_LIST_DIR}/SuiteHeaders.cmake)

# Where tests and benchmarks find the programs and libraries the build made and the source tree's
# files: read through testing/paths.h, the one way they look them up. Shared test helpers are the
# suite_testing_core and suite_testing targets (testing/), which a test lists in its LIBS.
function(suite_locations target)
  target_compile_definitions(${target} PRIVATE
    SUITE_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    SUITE_TEST_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    SUITE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# suite_test(NAME SOURCES file... LIBS lib... [ENV VAR=VALUE...] [LABELS label...]
#            [PROPERTIES prop value...])
# A GoogleTest executable registered with CTest, one CTest entry per test case.
# Qt tests run offscreen with a private runtime directory so they never need a display.
function(suite_test name)
  if(NOT SUITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  suite_locations(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env
    QT_QPA_PLATFORM=offscreen
    XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime
    # A developer's own ~/.config/mondrel/Mondrel.cfg must not stand in for a test's missing file.
    XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/no-config-home
    LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0
    ${T_ENV})
  # A list-valued ENVIRONMENT does not survive gtest_discover_tests (it splits the list), so every
  # run of the test program, discovery included, goes through `cmake -E env` instead.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${env})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES} LABELS "${T_LABELS}")
endfunction()

# suite_benchmark(NAME SOURCES file... LIBS lib...)
function(suite_benchmark name)
  if(NOT SUITE_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  suite_locations(${name})
endfunction()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# The installed layout, relative to the programs' folder, so an installed or unpacked program
# finds its library and data files wherever the tree was put (a package unpacked by dpkg-deb -x).
include(GNUInstallDirs)
file(RELATIVE_PATH SUITE_LIB_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH SUITE_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})

# The include_layers test: with the include folders each target compiles with, a target finds its
# own headers and its dependencies' and is refused those of a layer above it and test doubles. A
# shared include root (or a header listed with the wrong target) makes a refusal case fail.
function(suite_include_check)
  if(NOT SUITE_TESTS)
    return()
  endif()
  # target | sees or refuses | header
  set(cases
    "server_core|sees|server/core/messages.h"
    "server_core|sees|flightdata/reply.h"
    "flightdata|refuses|server/core/messages.h"
    "station_core|refuses|station/outputs/lamps.h"
    "station_model|refuses|station/window/frm_mondrel.h"
    "station_outputs|refuses|station/outputs/fake_servo_test.h")
  set(content "set(include_cases \"${cases}\")\n")
  set(targets "")
  foreach(case IN LISTS cases)
    string(REGEX REPLACE "\\|.*" "" target "${case}")
    if(NOT target IN_LIST targets)
      list(APPEND targets ${target})
      string(APPEND content "set(include_dirs_${target} \"$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>\")\n")
    endif()
  endforeach()
  set(work ${CMAKE_BINARY_DIR}/include_check)
  file(GENERATE OUTPUT ${work}/cases.cmake CONTENT "${content}")
  add_test(NAME include_layers COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
    -DCASES=${work}/cases.cmake -DWORK=${work} -P ${PROJECT_SOURCE_DIR}/cmake/include_check.cmake)
endfunction()
