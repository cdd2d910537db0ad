// For tests and benchmarks of a vendor backend: waiting until every queued write has been
// carried out, so what the library was called with can be read.
#pragma once

#include "devices/vendor_backend.h"

namespace devices {

struct VendorBackendTestAccess {
    static bool waitForWrites(VendorBackend& backend, int timeoutMs) { return backend.m_writer.waitIdle(timeoutMs); }
};

// False when `timeoutMs` passed first.
inline bool waitForWrites(VendorBackend& backend, int timeoutMs)
{
    return VendorBackendTestAccess::waitForWrites(backend, timeoutMs);
}

}  // namespace devices
