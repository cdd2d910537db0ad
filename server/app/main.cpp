// tarvex: the data server program. The decisions and the run live in the server_app library.
#include "server/app/instance_lock.h"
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
    const auto app = server::makeApplication(launch.options.headless, argc, argv, TARVEX_VERSION);
    return server::runServer(launch.options, launch.bind, server::defaultRuntimeDirectory());
}
