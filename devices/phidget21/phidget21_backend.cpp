/*
 * Runs the boards of the Phidget21 library as station devices, with the work split between
 * threads. The library's handlers only pack what they learn into an Event, queue it and wake the
 * station; deliverNext then takes one event at a time on the station's thread and changes the
 * boards there. A device the manager reports is first listed, which opens a handle of its own, and
 * the station hears of it when that handle attaches. Writes travel the other way, from a
 * QueuedBoard through the writer to Port::perform. The handlers and queued events hold raw Board
 * pointers, so m_boards has to keep each Board in place until closeVendor is done.
 */
#include "devices/phidget21/phidget21_backend.h"

#include <vector>

namespace devices::phidget21 {

namespace {

// Filters the manager's reports before they are queued, so a device of a class unknown to
// kindOfClass never becomes an event.
bool isStationClass(std::string_view name) { return kindOfClass(name).has_value(); }

}  // namespace

// One device as the writer thread reaches it.
class Phidget21Backend::Port final : public BoardPort {
public:
    // Borrows both the table and the handle: the backend holds the table and closeVendor destroys
    // the handle, so no write may reach the port after that.
    Port(const Api& api, BoardKind kind, CPhidgetHandle handle) : m_api(api), m_kind(kind), m_handle(handle) {}

    // Runs at every delivered attach. All motors start again as not engaged, so after a return the
    // next position engages its motor anew; a negative count is taken as none.
    void attached(int columns, int motors)
    {
        std::lock_guard lock(m_mutex);
        m_columns = columns;
        m_engaged.assign(static_cast<std::size_t>(motors > 0 ? motors : 0), false);
    }

    int perform(const WriteJob& job, std::string& description) override
    {
        // Held through the library call, so an attach cannot replace the column count or the
        // engaged flags in the middle of a write.
        std::lock_guard lock(m_mutex);
        const int code = call(job);
        if (code != kOk)
            description = m_api.describe(code);
        return code;
    }

private:
    int call(const WriteJob& job)
    {
        switch (job.op) {
        case Operation::DiscreteLED:
            return m_api.ledSetDiscrete(m_handle, job.index, job.number);
        case Operation::OutputState:
            return m_api.kitSetOutputState(m_handle, job.index, job.flag ? 1 : 0);
        case Operation::DisplayString: {
            // The display refuses a text longer than its line: it shows the line's first columns.
            std::string text = m_columns > 0 ? job.text.substr(0, static_cast<std::size_t>(m_columns)) : job.text;
            // Each display class has its own export. Both take a writable char*, which the local
            // copy provides; with 20 columns a text of 25 characters has been cut to its first 20,
            // and with a count of 0 it goes out whole.
            return m_kind == BoardKind::TextLed ? m_api.textLedSetDisplayString(m_handle, job.index, text.data())
                                                : m_api.lcdSetDisplayString(m_handle, job.index, text.data());
        }
        case Operation::Brightness:
            return m_kind == BoardKind::TextLed ? m_api.textLedSetBrightness(m_handle, job.number)
                                                : m_api.lcdSetBrightness(m_handle, job.number);
        case Operation::Backlight:
            return m_api.lcdSetBacklight(m_handle, job.flag ? 1 : 0);
        case Operation::CursorOn:
            return m_api.lcdSetCursorOn(m_handle, job.flag ? 1 : 0);
        case Operation::MotorPosition: {
            const int code = m_api.servoSetPosition(m_handle, job.index, job.position);
            // A negative index turns into a huge unsigned number, so the size check below also
            // keeps it away from m_engaged.
            const auto motor = static_cast<std::size_t>(job.index);
            if (code != kOk || motor >= m_engaged.size() || m_engaged[motor])
                return code;
            // Engaged on the first position, so a servo never jumps to a position not asked for.
            const int engaged = m_api.servoSetEngaged(m_handle, job.index, 1);
            // Marked only on success: if engaging fails, the write reports that code and the next
            // position tries again. For motor 0, a first write of 12.5 makes two library calls and
            // later ones make one.
            if (engaged == kOk)
                m_engaged[motor] = true;
            return engaged;
        }
        }
        // Reached by an operation that has no case above.
        return kNotAttached;
    }

    const Api& m_api;
    const BoardKind m_kind;
    const CPhidgetHandle m_handle;
    std::mutex m_mutex;
    // Zero until an attach gives a count, and then no text is cut.
    int m_columns = 0;
    // One flag per motor, indexed like the job; its size is also the limit for engaging.
    std::vector<bool> m_engaged;
};

Phidget21Backend::Created Phidget21Backend::create(const Options& options)
{
    Loaded loaded = loadLibrary(options.libraryFile);
    // Without a library no backend is made, so a Phidget21Backend starts with a loaded table.
    if (!loaded.handle)
        return {nullptr, loaded.error};
    return {std::unique_ptr<Phidget21Backend>(new Phidget21Backend(loaded.handle, loaded.api, options)), {}};
}

Phidget21Backend::Phidget21Backend(void* library, Api api, const Options& options)
    : VendorBackend("Phidget21", options.libraryFile.empty() ? kLibraryFile : options.libraryFile),
      m_library(library),
      m_api(api)
{
}

// Must happen in this destructor: once the base's runs, m_boards, m_api and this class's overrides
// are gone.
Phidget21Backend::~Phidget21Backend() { closeForDestruction(); }

std::string Phidget21Backend::openManager()
{
    // Just an attach handler is passed for the manager, since departures come from the detach
    // handler on each board's own handle. The lambda gives the shared helper this library's way of
    // deleting the manager.
    return openVendorManager(m_api, m_manager, &Phidget21Backend::onManagerAttach, this,
                             [this] { m_api.managerDelete(m_manager); });
}

void Phidget21Backend::post(Event event)
{
    // Pushed before the wake-up, so the station finds the event when it looks.
    m_events.push(std::move(event));
    wake();
}

// ---- The library's threads ----

int Phidget21Backend::onManagerAttach(CPhidgetHandle device, void* ctx)
{
    auto* self = static_cast<Phidget21Backend*>(ctx);
    const Api& api = self->m_api;
    Event event;
    const char* type = nullptr;
    int serial = 0;
    // Class and serial are both needed to open the device later, so a report lacking either is
    // dropped. The type text is then copied into the event, which outlives this call.
    if (api.getDeviceType(device, &type) != kOk || !type || api.getSerialNumber(device, &serial) != kOk)
        return 0;
    event.className = type;
    if (!isStationClass(event.className))
        return 0;
    event.serial = serial;
    api.getDeviceVersion(device, &event.version);
    self->post(std::move(event));
    return 0;
}

// The counts are read here, while the device is attached for certain.
int Phidget21Backend::onDeviceAttach(CPhidgetHandle device, void* ctx)
{
    // The context is the raw Board pointer that list() registered.
    auto* board = static_cast<Board*>(ctx);
    const Api& api = board->backend->m_api;
    Event event;
    event.kind = Event::Kind::Attach;
    event.board = board;
    // Only the counts that fit the class are asked for; the others keep the Event's defaults.
    switch (kindOfClass(board->className).value_or(BoardKind::Other)) {
    case BoardKind::Led:
        api.ledGetCount(device, &event.outputs);
        break;
    case BoardKind::InterfaceKit:
        api.kitGetOutputCount(device, &event.outputs);
        break;
    case BoardKind::TextLcd:
        api.lcdGetRowCount(device, &event.lines);
        api.lcdGetColumnCount(device, &event.columns);
        break;
    case BoardKind::TextLed:
        api.textLedGetRowCount(device, &event.lines);
        api.textLedGetColumnCount(device, &event.columns);
        break;
    case BoardKind::Servo:
        api.servoGetMotorCount(device, &event.motors);
        break;
    case BoardKind::Other:
        break;
    }
    board->backend->post(std::move(event));
    return 0;
}

int Phidget21Backend::onDeviceDetach(CPhidgetHandle, void* ctx)
{
    auto* board = static_cast<Board*>(ctx);
    Event event;
    event.kind = Event::Kind::Detach;
    event.board = board;
    board->backend->post(std::move(event));
    return 0;
}

int Phidget21Backend::onDeviceError(CPhidgetHandle, void* ctx, int code, const char* description)
{
    auto* board = static_cast<Board*>(ctx);
    Event event;
    event.kind = Event::Kind::Error;
    event.board = board;
    event.code = code;
    // A null text must be replaced, as a std::string cannot be assigned from a null pointer.
    event.description = description ? description : "";
    board->backend->post(std::move(event));
    return 0;
}

// ---- The station's thread ----

bool Phidget21Backend::deliverNext()
{
    std::optional<Event> taken = m_events.take();
    if (!taken)
        return false;
    Event& event = *taken;
    switch (event.kind) {
    case Event::Kind::Listed:
        list(event);
        break;
    case Event::Kind::Attach: {
        Board& board = *event.board;
        // A repeated attach with no detach between is ignored, so the station is told once per
        // arrival.
        if (board.device->attached())
            break;
        // The sizes are in place before the board counts as attached and before the station is
        // called, so onAttach can already use them. The port takes its motor count from the
        // device's shape after growing, not from the event.
        board.device->grow(event.outputs, event.motors, event.lines);
        board.port->attached(event.columns, board.device->shape().motors);
        board.device->setAttached(true);
        if (handlers())
            handlers()->onAttach(board.device);
        break;
    }
    case Event::Kind::Detach:
        if (!event.board->device->attached())
            break;
        // Changed before the call, so a handler that asks sees the board as detached; the state
        // changes even when no handlers are set.
        event.board->device->setAttached(false);
        if (handlers())
            handlers()->onDetach(event.board->device);
        break;
    case Event::Kind::Error:
        // An error is passed on whether or not the board is attached, and leaves its state alone.
        if (handlers())
            handlers()->onError(event.board->device, event.description, event.code);
        break;
    }
    return true;
}

void Phidget21Backend::list(const Event& event)
{
    if (m_boards.count(event.serial))
        return;  // listed again after a return: it is open already
    int (*make)(CPhidgetHandle*) = nullptr;
    const BoardKind kind = kindOfClass(event.className).value_or(BoardKind::Other);
    switch (kind) {
    case BoardKind::Led: make = m_api.ledCreate; break;
    case BoardKind::InterfaceKit: make = m_api.kitCreate; break;
    case BoardKind::TextLcd: make = m_api.lcdCreate; break;
    case BoardKind::TextLed: make = m_api.textLedCreate; break;
    case BoardKind::Servo: make = m_api.servoCreate; break;
    case BoardKind::Other: return;
    }
    auto board = std::make_unique<Board>();
    board->backend = this;
    board->className = event.className;
    board->serial = event.serial;
    // On failure the new Board is dropped before it enters m_boards, so a later report of the same
    // serial tries again.
    if (make(&board->handle) != kOk || !board->handle)
        return;
    board->port = std::make_shared<Port>(m_api, kind, board->handle);
    BoardShape shape;
    shape.className = event.className;
    shape.serial = event.serial;
    shape.version = static_cast<float>(event.version);
    board->device = std::make_shared<QueuedBoard>(std::move(shape), writer(), board->port);
    // Stays valid after the move below, because moving the unique_ptr, or growing the map, leaves
    // the Board at its address.
    Board* raw = board.get();
    m_boards.emplace(event.serial, std::move(board));
    // The handlers go on before the open, since the attach may come on another thread as soon as
    // the handle is open.
    m_api.setOnAttach(raw->handle, &Phidget21Backend::onDeviceAttach, raw);
    m_api.setOnDetach(raw->handle, &Phidget21Backend::onDeviceDetach, raw);
    m_api.setOnError(raw->handle, &Phidget21Backend::onDeviceError, raw);
    m_api.open(raw->handle, event.serial);
}

void Phidget21Backend::closeVendor()
{
    for (auto& [serial, board] : m_boards) {
        // Each device is closed before the handle its port writes to is destroyed.
        board->device->close();
        if (board->handle) {
            m_api.close(board->handle);
            m_api.destroy(board->handle);
            // Cleared, like m_manager below, so a second call does not close or destroy it again.
            board->handle = nullptr;
        }
    }
    if (m_manager) {
        m_api.managerClose(m_manager);
        m_api.managerDelete(m_manager);
        m_manager = nullptr;
    }
    // Comes after the handles and the manager are closed, to drop what their handlers queued up to
    // then: those events point at boards that now have no handle.
    m_events.clear();
}

}  // namespace devices::phidget21
