// For the tests of a backend whose library reports on its own threads: the station's side that
// keeps what it is told (and on which thread), a pump that runs deliver() whenever the backend
// wakes, and the stand-in library's controls and recorded calls.
#pragma once

#include "devices/device_backend.h"
#include "devices/vendor_backend_test_access.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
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

// Where the test's environment variable `variable` says the stand-in library is; empty when unset.
inline std::string fakeLibraryPath(const char* variable)
{
    const char* path = std::getenv(variable);
    return path ? path : "";
}

// A stand-in library's own controls, from the same loaded copy the backend uses: its exports are
// PREFIX_setBoards, PREFIX_plug and so on (PREFIX "fakePhidget22", say).
class FakeControls {
    std::string m_prefix;  // first: every export below is looked up by it

public:
    FakeControls(const std::string& path, const std::string& prefix)
        : m_prefix(prefix), handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }

    void* handle;
    // A --devices description; 0 when it reads.
    int (*setBoards)(const char*) = get<int (*)(const char*)>("setBoards");
    // Unplugs (0) or plugs in (1) a board; the handlers run on the library's thread, soon.
    void (*plug)(std::int32_t, int) = get<void (*)(std::int32_t, int)>("plug");
    void (*error)(std::int32_t, int, const char*) = get<void (*)(std::int32_t, int, const char*)>("error");
    // Every write to the board gives the code from now on (0: they work again).
    void (*failWrites)(std::int32_t, int) = get<void (*)(std::int32_t, int)>("failWrites");
    // Handles opened and not closed: what a program still holds.
    int (*openHandles)() = get<int (*)()>("openHandles");
    std::vector<std::string> takeCalls() const { return testing::takeCalls(m_takeCalls); }

private:
    template <typename F>
    F get(const char* name) const
    {
        return handle ? reinterpret_cast<F>(::dlsym(handle, (m_prefix + "_" + name).c_str())) : nullptr;
    }

    std::size_t (*m_takeCalls)(char*, std::size_t) = get<std::size_t (*)(char*, std::size_t)>("takeCalls");
};

// A backend of type B over its stand-in library, whose path is in the environment variable
// `variable` and whose controls are PREFIX_*: make() builds the backend, open() its manager.
template <typename B>
class VendorBackendTest : public ::testing::Test {
protected:
    VendorBackendTest(const char* variable, const char* prefix)
        : m_variable(variable), m_path(fakeLibraryPath(variable)), fake(m_path, prefix)
    {
    }

    void SetUp() override
    {
        ASSERT_FALSE(m_path.empty()) << m_variable << " names the fake library";
        ASSERT_TRUE(fake.handle) << ::dlerror();
    }

    const std::string& fakePath() const { return m_path; }

    void make(const char* boards, typename B::Options options = {})
    {
        ASSERT_EQ(fake.setBoards(boards), 0);
        options.libraryFile = m_path;
        auto created = B::create(options);
        ASSERT_TRUE(created.backend) << created.error;
        backend = std::move(created.backend);
        pump = std::make_unique<Pump>(*backend);
    }

    void open(DeviceEvents& events)
    {
        ManagerResult made = backend->factory()(events);
        ASSERT_TRUE(made.manager) << made.error;
        manager = std::move(made.manager);
    }

    bool pumpUntil(const std::function<bool()>& done) { return pump->until(done); }

    // The calls the writer made once every queued write is out.
    std::vector<std::string> writtenCalls()
    {
        EXPECT_TRUE(waitForWrites(*backend, 2000));
        return fake.takeCalls();
    }

private:
    const char* m_variable;
    std::string m_path;

protected:
    FakeControls fake;
    std::unique_ptr<B> backend;
    std::unique_ptr<Pump> pump;
    std::unique_ptr<DeviceManager> manager;
};

}  // namespace devices::testing
