// For tests: a board plugged into the virtual boards that no description names, a class the
// station does not know among them.
#pragma once

#include "devices/virtual_backend.h"

#include <memory>
#include <utility>

namespace devices {

struct VirtualBackendTestAccess {
    static std::shared_ptr<VirtualDevice> attachNew(VirtualBackend& backend, BoardSpec spec)
    {
        if (backend.board(spec.serial))
            return nullptr;
        auto device = std::make_shared<VirtualDevice>(std::move(spec), static_cast<WriteSink*>(&backend));
        backend.m_devices.push_back(device);
        backend.setAttached(device, true);
        return device;
    }
};

// Makes a board of any class name and attaches it at once; empty when the serial is taken.
inline std::shared_ptr<VirtualDevice> attachNewBoard(VirtualBackend& backend, BoardSpec spec)
{
    return VirtualBackendTestAccess::attachNew(backend, std::move(spec));
}

}  // namespace devices
