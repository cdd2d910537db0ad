// The station's boards through the vendor's Phidget22 library, loaded at run time.
//
// The Phidget Manager lists every channel of every board it sees (on its own thread); the
// channels of one device (one serial number, and one hub port for VINT boards) make one board of
// the station's five classes: digital outputs of an LED-64 are a "PhidgetLED" (LED i is channel i,
// its brightness b the duty cycle b/100), those of an InterfaceKit (or a VINT board) a
// "PhidgetInterfaceKit", the LCD channel of a text LCD board a "PhidgetTextLCD", RC servo channels
// a "PhidgetServo" with one motor per channel. Each channel is opened by serial number and channel
// index (and hub port), with attach, detach and error handlers. A board is announced to the
// station once every channel the manager listed for it has attached, and taken away when the
// first of them detaches; it is the same object when it comes back.
//
// Everything the library's threads report waits until deliver() runs on the station's thread.
// Writes go through a QueuedBoard: only changes are queued, one writer thread makes the calls.
#pragma once

#include "devices/device_backend.h"
#include "devices/phidget22/phidget22_api.h"
#include "devices/queued_board.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace devices::phidget22 {

// A Phidget network server to open boards on: HOST[:PORT].
struct NetServer {
    std::string host;
    int port = 5661;
};
inline constexpr int kDefaultServerPort = 5661;
// "HOST[:PORT]": empty error when it reads.
std::string parseNetServer(std::string_view text, NetServer& out);

// The text LCD boards the library offers: two lines of twenty characters.
inline constexpr int kLcdLines = 2;
inline constexpr int kLcdColumns = 20;
// What a write to a channel the board does not have gives (EPHIDGET_NOTATTACHED).
inline constexpr ReturnCode kNotAttached = 0x34;

class Phidget22Backend final : public DeviceBackend {
public:
    struct Options {
        std::string libraryFile;          // empty: kLibraryFile, found the usual way
        std::vector<NetServer> servers;   // --phidget-server
    };
    struct Created {
        std::unique_ptr<Phidget22Backend> backend;
        std::string error;
    };
    static Created create(const Options& options);
    ~Phidget22Backend() override;

    std::string description() const override;
    DeviceManagerFactory factory() override;
    void setWakeup(std::function<void()> wake) override;
    void deliver() override;
    void setWriteFailureListener(WriteFailed listener) override { m_writeFailed = std::move(listener); }
    std::uint64_t failedWrites() const override { return m_failedWrites; }
    void finish() override;

    // Tests: waits until every queued write has been carried out.
    bool waitForWrites(int timeoutMs) { return m_writer.waitIdle(timeoutMs); }

private:
    struct Board;
    struct Channel {
        Phidget22Backend* backend = nullptr;
        Board* board = nullptr;
        int channelClass = 0;
        int index = 0;
        PhidgetHandle handle = nullptr;
        bool attached = false;  // station's thread
    };
    class Port;
    struct Board {
        std::int32_t serial = 0;
        int hubPort = -1;
        std::string className;
        std::shared_ptr<Port> port;
        std::shared_ptr<QueuedBoard> device;
        std::vector<std::unique_ptr<Channel>> channels;
        int attachedChannels = 0;
    };
    // What a manager attach handler read from the channel it was given.
    struct Listed {
        std::int32_t serial = 0;
        int deviceClass = 0;
        int channelClass = 0;
        int channel = 0;
        int hubPort = -1;
        int version = 0;
    };
    struct Event {
        enum class Kind { Listed, Attach, Detach, Error } kind;
        Listed listed;
        Channel* channel = nullptr;
        int code = 0;
        std::string description;
    };
    class Manager;

    Phidget22Backend(void* library, Api api, Options options);
    ManagerResult createManager(DeviceEvents& events);
    void post(Event event);
    void wake();
    void list(const Listed& listed);
    void channelAttached(Channel& channel);
    void channelDetached(Channel& channel);
    void reportFailures();
    void closeEverything();

    static void onManagerAttach(PhidgetManagerHandle, void* ctx, PhidgetHandle channel);
    static void onChannelAttach(PhidgetHandle, void* ctx);
    static void onChannelDetach(PhidgetHandle, void* ctx);
    static void onChannelError(PhidgetHandle, void* ctx, int code, const char* description);

    void* m_library;
    Api m_api;
    Options m_options;
    BoardWriter m_writer;

    std::mutex m_mutex;  // the event queue
    std::deque<Event> m_events;
    std::mutex m_wakeMutex;  // held while the wake-up runs
    std::function<void()> m_wake;
    std::atomic<bool> m_wakePending{false};

    // Station's thread only.
    PhidgetManagerHandle m_manager = nullptr;
    DeviceEvents* m_handlers = nullptr;
    Manager* m_managerObject = nullptr;
    std::map<std::pair<std::int32_t, int>, std::unique_ptr<Board>> m_boards;
    WriteFailed m_writeFailed;
    std::uint64_t m_failedWrites = 0;
    bool m_finished = false;
};

}  // namespace devices::phidget22
