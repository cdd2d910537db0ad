// mondrel: the cockpit control station. The decisions and the run live in the station_app library.
#include "station/app/launch.h"
#include "station/app/run_station.h"

#include <iostream>

int main(int argc, char** argv)
{
    const station::Launch launch = station::prepareLaunch({argv + 1, argv + argc}, MONDREL_VERSION, std::cout, std::cerr);
    if (launch.exitCode) return *launch.exitCode;
    return station::runStation(launch.options, MONDREL_VERSION, argc, argv);
}
