#include "appkit/application.h"

#include "appkit/latin1.h"

#include <QApplication>

#include <csignal>

namespace appkit {

std::unique_ptr<QCoreApplication> makeApplication(const ProgramName& program, bool headless, int& argc, char** argv)
{
    // A peer that closes its end makes the next write fail, not the process end.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(latin1(program.name));
    QCoreApplication::setApplicationVersion(latin1(program.version));
    return app;
}

}  // namespace appkit
