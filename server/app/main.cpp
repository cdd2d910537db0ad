// tarvex: the data server program. The decisions and the run live in the server_app library.
#include "appkit/application.h"
#include "appkit/instance_lock.h"
#include "server/app/launch.h"
#include "server/app/run_server.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const server::Launch launch = server::prepareLaunch({argv + 1, argv + argc}, TARVEX_VERSION, server::displayAvailable());
    std::fputs(launch.out.c_str(), stdout);
    std::fputs(launch.err.c_str(), stderr);
    if (launch.exitCode) return *launch.exitCode;
    server::prepareProcess();
    const auto app = appkit::makeApplication({"tarvex", TARVEX_VERSION}, launch.options.headless, argc, argv);
    return server::runServer(launch.options, launch.bind, appkit::userRuntimeDirectory());
}
