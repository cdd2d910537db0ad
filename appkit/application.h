// The application object of either program: a widget application for a window, a plain one
// headless, named and versioned; broken connections never end the process.
#pragma once

#include <QCoreApplication>

#include <memory>
#include <string_view>

namespace appkit {

struct ProgramName {
    std::string_view name;     // "tarvex", "mondrel"
    std::string_view version;  // the suite's version
};

std::unique_ptr<QCoreApplication> makeApplication(const ProgramName& program, bool headless, int& argc, char** argv);

}  // namespace appkit
