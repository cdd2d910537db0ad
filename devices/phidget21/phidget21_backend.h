// The station's boards through the vendor's older Phidget21 library, loaded at run time: the
// boards Phidget22 no longer lists (the TextLED among them) and any of the other four kinds.
//
// The manager announces each device (on the library's thread); the backend opens it by its serial
// number with attach, detach and error handlers, and announces it to the station once it has
// attached, with the counts the device reports (LEDs, outputs, lines and columns, motors). It is
// the same object when it comes back. Everything the library's threads report waits until
// deliver() runs on the station's thread; writes go through a QueuedBoard and one writer thread.
#pragma once

#include "devices/phidget21/phidget21_api.h"
#include "devices/vendor_backend.h"

#include <map>
#include <memory>
#include <string>

namespace devices::phidget21 {

class Phidget21Backend final : public VendorBackend {
public:
    struct Options {
        std::string libraryFile;  // empty: kLibraryFile, found the usual way
    };
    using Created = CreatedBackend<Phidget21Backend>;
    static Created create(const Options& options);
    ~Phidget21Backend() override;

private:
    class Port;
    struct Board {
        Phidget21Backend* backend = nullptr;
        std::string className;
        std::int32_t serial = 0;
        CPhidgetHandle handle = nullptr;
        std::shared_ptr<Port> port;
        std::shared_ptr<QueuedBoard> device;
    };
    // What a handler read on the library's thread.
    struct Event {
        enum class Kind { Listed, Attach, Detach, Error } kind = Kind::Listed;
        std::string className;
        std::int32_t serial = 0;
        int version = 0;
        Board* board = nullptr;
        int outputs = 0;
        int lines = 0;
        int columns = 0;
        int motors = 0;
        int code = 0;
        std::string description;
    };

    Phidget21Backend(void* library, Api api, const Options& options);
    std::string openManager() override;
    bool deliverNext() override;
    void closeVendor() override;
    void post(Event event);
    void list(const Event& event);

    static int onManagerAttach(CPhidgetHandle device, void* ctx);
    static int onDeviceAttach(CPhidgetHandle device, void* ctx);
    static int onDeviceDetach(CPhidgetHandle device, void* ctx);
    static int onDeviceError(CPhidgetHandle device, void* ctx, int code, const char* description);

    void* m_library;
    Api m_api;
    EventQueue<Event> m_events;

    // Station's thread only.
    CPhidgetManagerHandle m_manager = nullptr;
    std::map<std::int32_t, std::unique_ptr<Board>> m_boards;
};

}  // namespace devices::phidget21
