// For tests of the station model over virtual boards: the boards made from a --devices description
// (and a --device-events timeline), and the device management installed on the model and given
// its manager, as the program wires them. The boards attach when the test calls attachInitial().
#pragma once

#include "devices/virtual_backend.h"
#include "station/model/wiring.h"
#include "station/model/station_model.h"
#include "station/outputs/device_management.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace station::testing {

struct VirtualBoards {
    // The boards; a description or timeline that does not read fails the test.
    void make(const std::string& devices, const std::string& events = {})
    {
        devices::VirtualBackend::Options options;
        options.devices = devices;
        options.events = events;
        auto made = devices::VirtualBackend::create(options);
        ASSERT_TRUE(made.backend) << made.error;
        backend = std::move(made.backend);
    }
    // The device management on `model`, with the boards' manager open.
    void install(StationModel& model)
    {
        management = makeDeviceManagement(model);
        installDevices(model, *management);
        manager = backend->factory()(*management).manager;
        ASSERT_TRUE(manager);
    }
    devices::VirtualDevice& board(std::int32_t serial) { return *backend->board(serial); }

    std::unique_ptr<devices::VirtualBackend> backend;
    std::unique_ptr<DeviceManagement> management;
    std::unique_ptr<devices::DeviceManager> manager;  // first to go: it reports to the management
};

}  // namespace station::testing
