#include "devices/virtual_backend.h"

#include <algorithm>
#include <chrono>

namespace devices {

namespace {
constexpr std::size_t kKeptTextCapacity = 40;
}  // namespace

class VirtualBackend::Manager final : public DeviceManager {
public:
    Manager(VirtualBackend& backend, DeviceEvents& events) : m_backend(&backend)
    {
        backend.m_events = &events;
        backend.m_manager = this;
    }
    ~Manager() override
    {
        if (m_backend) {
            m_backend->m_events = nullptr;
            m_backend->m_manager = nullptr;
        }
    }
    void backendGone() { m_backend = nullptr; }

private:
    VirtualBackend* m_backend;
};

VirtualBackend::Created VirtualBackend::create(const Options& options)
{
    Created created;
    DescriptionResult description = parseDescription(options.devices);
    if (!description.ok()) {
        created.error = description.error;
        return created;
    }
    TimelineResult timeline = parseTimeline(options.events, description.boards);
    if (!timeline.ok()) {
        created.error = timeline.error;
        return created;
    }
    auto backend = std::make_unique<VirtualBackend>(std::move(description.boards), std::move(timeline.events),
                                                    options.clock, options.keptWrites);
    if (!options.logPath.empty()) {
        created.error = backend->openLog(options.logPath, options.openLogFile);
        if (!created.error.empty())
            return created;
    }
    created.backend = std::move(backend);
    return created;
}

VirtualBackend::VirtualBackend(std::vector<BoardSpec> boards, std::vector<TimelineEvent> timeline, Clock clock,
                               std::size_t keptWrites)
    : m_timeline(std::move(timeline)), m_clock(std::move(clock)), m_keptWrites(keptWrites)
{
    if (!m_clock) {
        const auto start = std::chrono::steady_clock::now();
        m_clock = [start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    }
    m_devices.reserve(boards.size());
    for (BoardSpec& spec : boards)
        m_devices.push_back(std::make_shared<VirtualDevice>(std::move(spec), static_cast<WriteSink*>(this)));
    m_describedCount = m_devices.size();
    m_ring.reserve(std::min<std::size_t>(m_keptWrites, kDefaultKeptWrites));
}

VirtualBackend::~VirtualBackend()
{
    // The station may still hold boards in its slots: from now on they are unplugged and report
    // to no one.
    for (const auto& device : m_devices) {
        device->setSink(nullptr);
        device->setAttached(false);
    }
    if (m_manager)
        m_manager->backendGone();
    m_log.flush();
}

ManagerResult VirtualBackend::createManager(DeviceEvents& events)
{
    ManagerResult result;
    if (m_manager) {
        result.error = "the virtual devices already have a device manager";
        return result;
    }
    result.manager = std::make_unique<Manager>(*this, events);
    return result;
}

DeviceManagerFactory VirtualBackend::factory()
{
    return [this](DeviceEvents& events) { return createManager(events); };
}

std::shared_ptr<VirtualDevice> VirtualBackend::board(std::int32_t serial) const
{
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [serial](const auto& d) { return d->serialNumber() == serial; });
    return it == m_devices.end() ? nullptr : *it;
}

void VirtualBackend::changed()
{
    ++m_changes;
    if (m_listener)
        m_listener();
}

// Changes the state, logs it and tells the viewer before the station hears of it, so a handler
// that calls back in sees the board as the event says.
bool VirtualBackend::setAttached(const std::shared_ptr<VirtualDevice>& device, bool attached)
{
    if (!device || device->attached() == attached)
        return false;
    device->setAttached(attached);
    m_log.event(now(), *device, attached ? "attach" : "detach");
    changed();
    if (m_events) {
        if (attached)
            m_events->onAttach(device);
        else
            m_events->onDetach(device);
    }
    return true;
}

void VirtualBackend::attachInitial()
{
    if (m_initialDone)
        return;
    m_initialDone = true;
    for (std::size_t i = 0; i < m_describedCount; ++i) {
        const std::shared_ptr<VirtualDevice> device = m_devices[i];
        if (!device->attached())
            setAttached(device, true);
    }
}

bool VirtualBackend::attach(std::int32_t serial) { return setAttached(board(serial), true); }

bool VirtualBackend::detach(std::int32_t serial) { return setAttached(board(serial), false); }

bool VirtualBackend::fail(std::int32_t serial, std::string_view description, std::int32_t code)
{
    const std::shared_ptr<VirtualDevice> device = board(serial);
    if (!device)
        return false;
    m_log.error(now(), *device, description, code);
    if (m_events)
        m_events->onError(device, description, code);
    return true;
}

std::optional<double> VirtualBackend::nextEventTime() const
{
    if (m_nextEvent >= m_timeline.size())
        return std::nullopt;
    return m_timeline[m_nextEvent].seconds;
}

void VirtualBackend::runDueEvents() { runDueEvents(now()); }

void VirtualBackend::runDueEvents(double now)
{
    // The index moves on before each event runs: a handler that runs the timeline again (inside
    // a yield) takes the next event, never the same one twice.
    while (m_nextEvent < m_timeline.size() && m_timeline[m_nextEvent].seconds <= now) {
        const TimelineEvent event = m_timeline[m_nextEvent++];
        switch (event.action) {
        case DeviceAction::Attach:
            attach(event.serial);
            break;
        case DeviceAction::Detach:
            detach(event.serial);
            break;
        case DeviceAction::Error:
            fail(event.serial);
            break;
        }
    }
}

void VirtualBackend::written(const VirtualDevice& device, Operation op, int index, const WriteValue& value,
                             bool ok, bool changedValue)
{
    ++m_totalWrites;
    if (m_keptWrites > 0) {
        WriteRecord* record;
        if (m_ring.size() < m_keptWrites) {
            // Room for a display line from the start, so once the ring is full a text write
            // reuses its slot without allocating.
            record = &m_ring.emplace_back();
            record->text.reserve(kKeptTextCapacity);
        } else {
            record = &m_ring[m_ringHead];
            m_ringHead = (m_ringHead + 1) % m_keptWrites;
        }
        record->serial = device.serialNumber();
        record->hold(op, index, value);  // the text keeps the slot's capacity
        record->ok = ok;
    }
    // The clock is read only for a line of the log: a poll writes every output, and reading the
    // time for each would cost more than the write itself.
    if ((changedValue || !ok) && m_log.enabled())
        m_log.write(now(), device, op, index, value, ok);
    if (changedValue)
        changed();
}

std::vector<WriteRecord> VirtualBackend::writes() const
{
    std::vector<WriteRecord> out;
    out.reserve(m_ring.size());
    for (std::size_t i = 0; i < m_ring.size(); ++i)
        out.push_back(m_ring[(m_ringHead + i) % m_ring.size()]);
    return out;
}

void VirtualBackend::clearWrites()
{
    m_ring.clear();
    m_ringHead = 0;
    m_totalWrites = 0;
}

std::string VirtualBackend::openLog(const std::string& path, const LogFileOpener& open)
{
    return m_logFile.open(m_log, path, open);
}

std::string VirtualBackend::takeLogProblem()
{
    return m_logFile.takeProblem();
}

void VirtualBackend::setLogStream(std::ostream* out)
{
    m_log.flush();
    m_log = DeviceLog(out);
}

void VirtualBackend::logShutdown() { m_log.shutdown(now()); }

}  // namespace devices
