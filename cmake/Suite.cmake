# Helpers shared by every folder's CMakeLists.txt.

# Where tests and benchmarks find the programs and libraries the build made and the source tree's
# files: read through testing/paths.h, the one way they look them up. Shared test helpers are the
# suite_testing target (testing/), which a test lists in its LIBS.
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
