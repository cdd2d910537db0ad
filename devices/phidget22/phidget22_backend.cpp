/*
 * Turns the library's channels into station boards and carries the station's writes back to them.
 * The static handlers run on the library's threads and do no more than fill an Event and post()
 * it. deliverNext() takes one event at a time on the station's thread, where list() opens channels
 * and channelAttached() and channelDetached() announce or withdraw the whole board. In the other
 * direction a WriteJob arrives at Port::perform() on the writer thread, so Port's mutex guards the
 * handles both threads use. create() adds the network servers before openManager() can start the
 * listing, and closeVendor() gives back every handle.
 */
#include "devices/phidget22/phidget22_backend.h"

#include "common/whole_number.h"

#include <algorithm>

namespace devices::phidget22 {

namespace {

// The station's class for a channel of a device, or empty when the station does not drive it.
std::string_view stationClass(int deviceClass, int channelClass)
{
    switch (channelClass) {
    case kChannelLcd:
        return kClassTextLcd;
    case kChannelRcServo:
        return kClassServo;
    case kChannelDigitalOutput:
        if (deviceClass == kDeviceLed)
            return kClassLed;
        // A text LCD board's own outputs are not a board of the station's.
        if (deviceClass == kDeviceTextLcd)
            return {};
        // Every other device with digital outputs ends up here, VINT ones included.
        return kClassInterfaceKit;
    default:
        return {};
    }
}

}  // namespace

std::string parseNetServer(std::string_view text, NetServer& out)
{
    // The last colon splits the text, so "cockpit-pi:5662" gives the host "cockpit-pi" and port
    // 5662. Without a colon the whole text is the host and the default port stands.
    const std::size_t colon = text.rfind(':');
    std::string_view host = text;
    int port = kDefaultServerPort;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::optional<int> p = common::parseWholeNumber<int>(text.substr(colon + 1));
        if (!p || *p < 1 || *p > 65535)
            return "the port after \":\" is not a whole number from 1 to 65535";
        port = *p;
    }
    if (host.empty())
        return "the host name is empty";
    // Written only after all checks have passed, so a refused text leaves out as it was.
    out.host.assign(host);
    out.port = port;
    return {};
}

// One board's channels as the writer thread reaches them.
class Phidget22Backend::Port final : public BoardPort {
public:
    explicit Port(const Api& api) : m_api(api) {}

    // Stores the handle under its channel index, so channels may be listed in any order: index 3
    // coming first gives a list of four whose first three entries are null until their own
    // channels arrive.
    void add(int channelClass, int index, PhidgetHandle handle)
    {
        std::lock_guard lock(m_mutex);
        if (channelClass == kChannelLcd) {
            m_lcd = handle;
            return;
        }
        std::vector<PhidgetHandle>& list = channelClass == kChannelRcServo ? m_servos : m_outputs;
        if (static_cast<std::size_t>(index) >= list.size())
            list.resize(static_cast<std::size_t>(index) + 1, nullptr);
        list[static_cast<std::size_t>(index)] = handle;
        // Keeps one flag for each servo entry, which lets call() index m_engaged with any index
        // that at() found in m_servos. Flags already set survive the resize.
        m_engaged.resize(m_servos.size(), false);
    }
    // The board came back: its servos are disengaged again, its backlight as at power-on.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        // A cleared flag makes the next MotorPosition job engage the servo again.
        std::fill(m_engaged.begin(), m_engaged.end(), false);
    }

    // Runs on the writer thread with the lock held through the library call, so add() and reset()
    // can wait for that call to return. The description is filled only on failure.
    ReturnCode perform(const WriteJob& job, std::string& description) override
    {
        std::lock_guard lock(m_mutex);
        const ReturnCode code = call(job);
        if (code != kOk)
            description = m_api.describe(code);
        return code;
    }

private:
    // Null stands both for an index outside the list and for a gap left by add(); call() turns
    // either into kNotAttached instead of handing the library a null handle.
    static PhidgetHandle at(const std::vector<PhidgetHandle>& list, int index)
    {
        return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)]
                                                                            : nullptr;
    }

    // Dividing by a double keeps the fraction: with the backlight on, brightness 51 gives 0.2.
    // With it off the level is 0 whatever brightness is stored.
    double backlightLevel() const { return m_backlight ? m_brightness / double(kDisplayMaxBrightness) : 0.0; }

    ReturnCode call(const WriteJob& job)
    {
        switch (job.op) {
        case Operation::DiscreteLED: {
            PhidgetHandle h = at(m_outputs, job.index);
            // The library takes a duty cycle from 0 to 1, so brightness 75 becomes 0.75.
            return h ? m_api.digitalOutputSetDutyCycle(h, job.number / double(kLedMaxBrightness)) : kNotAttached;
        }
        case Operation::OutputState: {
            PhidgetHandle h = at(m_outputs, job.index);
            return h ? m_api.digitalOutputSetState(h, job.flag ? 1 : 0) : kNotAttached;
        }
        case Operation::DisplayString: {
            if (!m_lcd)
                return kNotAttached;
            // The whole line, so what an older, longer text left there is cleared.
            std::string line = job.text.substr(0, kLcdColumns);
            // Pads to the full width: "GEAR DOWN" has 9 characters and gets 11 blanks.
            line.resize(kLcdColumns, ' ');
            const ReturnCode code = m_api.lcdWriteText(m_lcd, kFont5x8, 0, job.index, line.c_str());
            // The text shows only after the flush, which is skipped when the write itself failed.
            return code != kOk ? code : m_api.lcdFlush(m_lcd);
        }
        case Operation::Brightness:
            if (!m_lcd)
                return kNotAttached;
            // Remembered even while the backlight is off. No call is made then, and the next
            // Backlight job that turns it on applies the stored value.
            m_brightness = job.number;
            return m_backlight ? m_api.lcdSetBacklight(m_lcd, backlightLevel()) : kOk;
        case Operation::Backlight:
            if (!m_lcd)
                return kNotAttached;
            m_backlight = job.flag;
            return m_api.lcdSetBacklight(m_lcd, backlightLevel());
        case Operation::CursorOn:
            return m_lcd ? m_api.lcdSetCursorOn(m_lcd, job.flag ? 1 : 0) : kNotAttached;
        case Operation::MotorPosition: {
            PhidgetHandle h = at(m_servos, job.index);
            if (!h)
                return kNotAttached;
            // The target goes first and engaging second. For positions 45.5 and then 90, the calls
            // are target 45.5, engage, target 90.
            const ReturnCode code = m_api.rcServoSetTargetPosition(h, job.position);
            if (code != kOk || m_engaged[static_cast<std::size_t>(job.index)])
                return code;
            // Engaged on the first position, so a servo never jumps to a position not asked for.
            const ReturnCode engaged = m_api.rcServoSetEngaged(h, 1);
            // Set only on success, so after a failed engage the next position tries again.
            if (engaged == kOk)
                m_engaged[static_cast<std::size_t>(job.index)] = true;
            return engaged;
        }
        }
        return kNotAttached;
    }

    // Refers to the backend's m_api, so no call may go through a Port once the backend is gone,
    // even if a board held elsewhere keeps the Port alive.
    const Api& m_api;
    std::mutex m_mutex;  // the station's thread adds channels while the writer writes
    std::vector<PhidgetHandle> m_outputs;
    std::vector<PhidgetHandle> m_servos;
    std::vector<bool> m_engaged;
    PhidgetHandle m_lcd = nullptr;
    std::int32_t m_brightness = kDisplayMaxBrightness;
    bool m_backlight = false;
};

// Fails with a null backend and an error text, either from loading or from the first server the
// library refuses; later servers are then not tried.
Phidget22Backend::Created Phidget22Backend::create(const Options& options)
{
    Loaded loaded = loadLibrary(options.libraryFile);
    if (!loaded.handle)
        return {nullptr, loaded.error};
    for (const NetServer& server : options.servers) {
        // Host and port together name the server to the library, so two ports on one host get
        // different names.
        const std::string name = server.host + ":" + std::to_string(server.port);
        const ReturnCode code =
            loaded.api.netAddServer(name.c_str(), server.host.c_str(), server.port, "", 0);
        if (code != kOk)
            return {nullptr, "cannot add the Phidget network server " + name + ": " + loaded.api.describe(code)};
    }
    // The constructor is private, which rules out std::make_unique.
    return {std::unique_ptr<Phidget22Backend>(new Phidget22Backend(loaded.handle, loaded.api, options)), {}};
}

Phidget22Backend::Phidget22Backend(void* library, Api api, const Options& options)
    : VendorBackend("Phidget22", options.libraryFile.empty() ? kLibraryFile : options.libraryFile),
      m_library(library),
      m_api(api)
{
}

// Must be called from this destructor: once the base destructor runs, virtual calls no longer
// reach closeVendor() here, and m_boards and m_api are already destroyed.
Phidget22Backend::~Phidget22Backend() { closeForDestruction(); }

std::string Phidget22Backend::openManager()
{
    // The context passed is this, which onManagerAttach() casts back to reach the backend.
    return openVendorManager(m_api, m_manager, &Phidget22Backend::onManagerAttach, this,
                             [this] { m_api.managerDelete(&m_manager); });
}

void Phidget22Backend::post(Event event)
{
    // Pushed before the wake, so that a station woken at once finds the event.
    m_events.push(std::move(event));
    wake();
}

// ---- The library's threads ----

void Phidget22Backend::onManagerAttach(PhidgetManagerHandle, void* ctx, PhidgetHandle channel)
{
    // Copies plain numbers out of the channel handle, so nothing refers to that handle after the
    // handler returns.
    auto* self = static_cast<Phidget22Backend*>(ctx);
    const Api& api = self->m_api;
    Event event{Event::Kind::Listed, {}, nullptr, 0, {}};
    Listed& l = event.listed;
    int isHubPortDevice = 0;
    if (api.getDeviceSerialNumber(channel, &l.serial) != kOk || api.getDeviceClass(channel, &l.deviceClass) != kOk ||
        api.getChannelClass(channel, &l.channelClass) != kOk || api.getChannel(channel, &l.channel) != kOk)
        return;  // a channel that cannot say what it is cannot be opened by it either
    // Dropped here, so list() sees only channels the station drives and can rely on a class name.
    if (stationClass(l.deviceClass, l.channelClass).empty())
        return;
    api.getDeviceVersion(channel, &l.version);
    api.getIsHubPortDevice(channel, &isHubPortDevice);
    // Several VINT devices share the serial number of their hub, and the port tells them apart:
    // ports 0 and 3 give two boards. Other devices keep -1, so all their channels share one key.
    l.hubPort = -1;
    if (l.deviceClass == kDeviceVint || isHubPortDevice) {
        int port = -1;
        if (api.getHubPort(channel, &port) == kOk)
            l.hubPort = port;
    }
    self->post(std::move(event));
}

void Phidget22Backend::onChannelAttach(PhidgetHandle, void* ctx)
{
    // The context is the Channel owned by its Board, which must therefore outlive the open handle.
    // Its attached flag is left alone here because it belongs to the station's thread.
    auto* channel = static_cast<Channel*>(ctx);
    channel->backend->post({Event::Kind::Attach, {}, channel, 0, {}});
}

void Phidget22Backend::onChannelDetach(PhidgetHandle, void* ctx)
{
    auto* channel = static_cast<Channel*>(ctx);
    channel->backend->post({Event::Kind::Detach, {}, channel, 0, {}});
}

void Phidget22Backend::onChannelError(PhidgetHandle, void* ctx, int code, const char* description)
{
    auto* channel = static_cast<Channel*>(ctx);
    // A std::string must not be built from a null pointer, hence the empty text.
    channel->backend->post({Event::Kind::Error, {}, channel, code, description ? description : ""});
}

// ---- The station's thread ----

bool Phidget22Backend::deliverNext()
{
    // One event for each call; false tells the caller the queue is empty.
    std::optional<Event> event = m_events.take();
    if (!event)
        return false;
    switch (event->kind) {
    case Event::Kind::Listed:
        list(event->listed);
        break;
    case Event::Kind::Attach:
        channelAttached(*event->channel);
        break;
    case Event::Kind::Detach:
        channelDetached(*event->channel);
        break;
    case Event::Kind::Error:
        if (handlers() && event->channel->board->device)
            handlers()->onError(event->channel->board->device, event->description, event->code);
        break;
    }
    return true;
}

// Finds or makes the board for a listed channel, then creates, addresses and opens a channel of
// our own. The first channel listed for a key decides the board's class.
void Phidget22Backend::list(const Listed& listed)
{
    const std::string_view className = stationClass(listed.deviceClass, listed.channelClass);
    std::unique_ptr<Board>& slot = m_boards[{listed.serial, listed.hubPort}];
    if (!slot) {
        slot = std::make_unique<Board>();
        slot->serial = listed.serial;
        slot->hubPort = listed.hubPort;
        slot->className.assign(className);
        // The board writes through this Port, while list() keeps adding handles to it as more
        // channels are listed.
        slot->port = std::make_shared<Port>(m_api);
        BoardShape shape;
        shape.className = slot->className;
        shape.serial = listed.serial;
        shape.version = static_cast<float>(listed.version);
        // Only the line count is known in advance. Outputs and motors start without a count here
        // and grow with each channel.
        shape.lines = className == kClassTextLcd ? kLcdLines : 0;
        slot->device = std::make_shared<QueuedBoard>(std::move(shape), writer(), slot->port);
    }
    Board& board = *slot;
    if (board.className != className)
        return;  // a channel of another kind on the same device: not the station's
    for (const auto& known : board.channels)
        if (known->channelClass == listed.channelClass && known->index == listed.channel)
            return;  // listed again after a return: it is open already

    auto channel = std::make_unique<Channel>();
    channel->backend = this;
    channel->board = &board;
    channel->channelClass = listed.channelClass;
    channel->index = listed.channel;
    ReturnCode code = kOk;
    switch (listed.channelClass) {
    case kChannelDigitalOutput:
        code = m_api.digitalOutputCreate(&channel->handle);
        break;
    case kChannelLcd:
        code = m_api.lcdCreate(&channel->handle);
        break;
    // stationClass() let through only three channel classes, so this case is the RC servo.
    default:
        code = m_api.rcServoCreate(&channel->handle);
        break;
    }
    // Not added to board.channels, so the board does not wait for a channel that could not be
    // created.
    if (code != kOk || !channel->handle)
        return;
    PhidgetHandle h = channel->handle;
    // The address and the handlers must be set before open(): the address selects the channel to
    // attach, and an attach could otherwise come before there is a handler for it.
    m_api.setDeviceSerialNumber(h, listed.serial);
    if (listed.hubPort >= 0)
        m_api.setHubPort(h, listed.hubPort);
    m_api.setChannel(h, listed.channel);
    m_api.setOnAttach(h, &Phidget22Backend::onChannelAttach, channel.get());
    m_api.setOnDetach(h, &Phidget22Backend::onChannelDetach, channel.get());
    m_api.setOnError(h, &Phidget22Backend::onChannelError, channel.get());
    board.port->add(listed.channelClass, listed.channel, h);
    // The count is the highest index plus one, so LED channel 63 makes 64 outputs. grow() never
    // shrinks, so the listing order does not matter.
    board.device->grow(className == kClassServo ? 0 : listed.channel + 1,
                       className == kClassServo ? listed.channel + 1 : 0);
    // Moving the unique_ptr leaves the Channel at the same address, so the contexts given to the
    // handlers stay valid.
    Channel* raw = channel.get();
    board.channels.push_back(std::move(channel));
    if (m_api.open(raw->handle) != kOk)
        raw->attached = false;  // it attaches when it can; until then the board waits for it
}

void Phidget22Backend::channelAttached(Channel& channel)
{
    // A repeated attach must not count twice, or the board would be announced with a channel still
    // missing.
    if (channel.attached)
        return;
    channel.attached = true;
    Board& board = *channel.board;
    ++board.attachedChannels;
    // With four servo channels listed, the first three attaches only raise the count and the
    // fourth announces the board. A channel that joins a board already attached announces nothing.
    if (board.attachedChannels < static_cast<int>(board.channels.size()) || board.device->attached())
        return;
    // The order matters: engaged flags are cleared first, then the board accepts writes, and only
    // then is the station told, so its handler can write at once.
    board.port->reset();
    board.device->setAttached(true);
    if (handlers())
        handlers()->onAttach(board.device);
}

void Phidget22Backend::channelDetached(Channel& channel)
{
    if (!channel.attached)
        return;
    channel.attached = false;
    Board& board = *channel.board;
    --board.attachedChannels;
    // Only the first channel lost takes the board away; the others just lower the count. The board
    // returns when the count is full again.
    if (!board.device->attached())
        return;
    // Set before the handler runs, so a write made from onDetach is refused.
    board.device->setAttached(false);
    if (handlers())
        handlers()->onDetach(board.device);
}

void Phidget22Backend::closeVendor()
{
    for (auto& [key, board] : m_boards) {
        // Boards stop accepting writes before their handles go away.
        board->device->close();
        for (auto& channel : board->channels) {
            if (!channel->handle)
                continue;
            m_api.close(channel->handle);
            switch (channel->channelClass) {
            case kChannelDigitalOutput:
                m_api.digitalOutputDelete(&channel->handle);
                break;
            case kChannelLcd:
                m_api.lcdDelete(&channel->handle);
                break;
            // Has to match the choice made in list(), since each channel class has its own delete
            // call.
            default:
                m_api.rcServoDelete(&channel->handle);
                break;
            }
            // A null handle or manager is skipped, so a second pass frees nothing twice.
            channel->handle = nullptr;
        }
    }
    if (m_manager) {
        m_api.managerClose(m_manager);
        m_api.managerDelete(&m_manager);
        m_manager = nullptr;
    }
    // Whatever the handlers left for the station is of no use now.
    m_events.clear();
}

}  // namespace devices::phidget22
