// For the tests of a backend whose library reports on its own threads: the station's side that
// keeps what it is told (and on which thread), a pump that runs deliver() whenever the backend
// wakes, and the fake library's recorded calls.
#pragma once

#include "devices/device_backend.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace devices::testing {

class Station : public DeviceEvents {
public:
    void onAttach(const DevicePtr& d) override
    {
        note("attach", d);
        boards[d->serialNumber()] = d;
    }
    void onDetach(const DevicePtr& d) override { note("detach", d); }
    void onError(const DevicePtr& d, std::string_view description, std::int32_t code) override
    {
        note("error", d);
        errors.push_back(std::string(description) + " " + std::to_string(code));
    }

    std::vector<std::string> seen;  // "attach:PhidgetLED@101"
    std::vector<std::string> errors;
    std::map<std::int32_t, DevicePtr> boards;
    std::set<std::thread::id> threads;

private:
    void note(const char* what, const DevicePtr& d)
    {
        seen.push_back(std::string(what) + ":" + std::string(d->className()) + "@" + std::to_string(d->serialNumber()));
        threads.insert(std::this_thread::get_id());
    }
};

// Set as the backend's wake-up; pumpUntil runs deliver() on the calling thread when woken.
class Pump {
public:
    explicit Pump(DeviceBackend& backend) : m_backend(backend)
    {
        backend.setWakeup([this] {
            {
                std::lock_guard lock(m_mutex);
                m_woken = true;
            }
            m_cv.notify_all();
        });
    }
    ~Pump() { m_backend.setWakeup({}); }

    // Until `done` or two seconds have passed.
    bool until(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_woken; });
                m_woken = false;
            }
            m_backend.deliver();
        }
        return true;
    }

private:
    DeviceBackend& m_backend;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
};

// The recorded calls a fake library hands out through its `takeCalls` export, one per line.
inline std::vector<std::string> takeCalls(std::size_t (*takeCallsRaw)(char*, std::size_t))
{
    std::string buf(takeCallsRaw(nullptr, 0) + 4096, '\0');
    takeCallsRaw(buf.data(), buf.size());
    std::vector<std::string> out;
    std::istringstream in(buf.c_str());
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace devices::testing
