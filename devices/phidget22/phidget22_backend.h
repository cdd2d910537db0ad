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

#include "devices/phidget22/phidget22_api.h"
#include "devices/vendor_backend.h"

#include <cstdint>
#include <map>
#include <memory>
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

class Phidget22Backend final : public VendorBackend {
public:
    struct Options {
        std::string libraryFile;          // empty: kLibraryFile, found the usual way
        std::vector<NetServer> servers;   // --phidget-server
    };
    using Created = CreatedBackend<Phidget22Backend>;
    static Created create(const Options& options);
    ~Phidget22Backend() override;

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

    Phidget22Backend(void* library, Api api, const Options& options);
    std::string openManager() override;
    bool deliverNext() override;
    void closeVendor() override;
    void post(Event event);
    void list(const Listed& listed);
    void channelAttached(Channel& channel);
    void channelDetached(Channel& channel);

    static void onManagerAttach(PhidgetManagerHandle, void* ctx, PhidgetHandle channel);
    static void onChannelAttach(PhidgetHandle, void* ctx);
    static void onChannelDetach(PhidgetHandle, void* ctx);
    static void onChannelError(PhidgetHandle, void* ctx, int code, const char* description);

    void* m_library;
    Api m_api;
    EventQueue<Event> m_events;

    // Station's thread only.
    PhidgetManagerHandle m_manager = nullptr;
    std::map<std::pair<std::int32_t, int>, std::unique_ptr<Board>> m_boards;
};

}  // namespace devices::phidget22
