// Where tests find what the build made and what the source tree holds: the one lookup every test
// uses, fixed when the test is built (suite_test and suite_benchmark in cmake/Suite.cmake define them).
// A test built with Qt also gets program(), the QString form.
#pragma once

#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace suitetest {

inline std::string binDir() { return SUITE_TEST_BIN_DIR; }        // <build>/bin: the programs
inline std::string libDir() { return SUITE_TEST_LIB_DIR; }        // <build>/lib: the shared libraries
inline std::string sourceDir() { return SUITE_TEST_SOURCE_DIR; }  // the root of the source tree

// A program built into <build>/bin, e.g. programPath("tarvex").
inline std::string programPath(std::string_view name) { return binDir() + '/' + std::string(name); }

// A shared library built into <build>/lib, by file name, e.g. libraryPath("libnestwire.so").
inline std::string libraryPath(std::string_view fileName) { return libDir() + '/' + std::string(fileName); }

// A file of the source tree, relative to its root, e.g. sourcePath("examples/Mondrel.cfg").
inline std::string sourcePath(std::string_view relative) { return sourceDir() + '/' + std::string(relative); }

#ifdef QT_CORE_LIB
// A program built into <build>/bin, as QProcess takes it, e.g. program("tarvex").
inline QString program(std::string_view name) { return QString::fromStdString(programPath(name)); }
#endif

}  // namespace suitetest
