// Which boards mondrel drives, decided in this one place from --devices, --device-events,
// --device-log and --phidget-server:
//   "phidget22" / "phidget21"  real boards through that vendor library, loaded at run time; a
//                              library that cannot be loaded is one line on stderr and the
//                              start-up failure of the device manager;
//   a description              virtual boards (as before);
//   nothing                    Phidget22 when its library loads, else Phidget21, else no boards.
// Whatever is chosen is said once on stderr and in the window's status bar.
#pragma once

#include "devices/device_backend.h"
#include "devices/logging_backend.h"
#include "devices/phidget21/phidget21_backend.h"
#include "devices/phidget22/phidget22_backend.h"
#include "devices/virtual_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace station {

inline constexpr std::string_view kChoosePhidget22 = "phidget22";
inline constexpr std::string_view kChoosePhidget21 = "phidget21";

struct BoardRequest {
    std::string devices;                     // --devices; empty: the first library that loads
    std::string events;                      // --device-events (virtual boards only)
    std::string logPath;                     // --device-log; empty: none
    devices::LogFileOpener openLogFile;      // how it is opened; empty: an ofstream
    std::vector<std::string> servers;        // --phidget-server, as given
    std::string phidget22File;               // tests: the library's file; empty: found the usual way
    std::string phidget21File;
};

struct ChosenBoards {
    ChosenBoards();
    ~ChosenBoards();
    ChosenBoards(ChosenBoards&&) noexcept;
    ChosenBoards& operator=(ChosenBoards&&) noexcept;

    devices::DeviceBackend* backend = nullptr;           // what the station drives (never null once made)
    devices::VirtualBackend* virtualBoards = nullptr;    // set when the boards are virtual
    std::string notice;       // one line for stderr and the status bar: what is driven
    std::string usageError;   // a bad option: the program stops with exit status 2
    bool unavailable = false; // a library named by --devices cannot be loaded: start-up will fail

    // Held for the run.
    std::unique_ptr<devices::DeviceBackend> owned;
    std::unique_ptr<devices::LoggingBackend> logging;
};

ChosenBoards chooseBoards(const BoardRequest& request);

}  // namespace station
