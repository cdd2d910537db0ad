/*
 * Puts a logging layer between the station and an inner backend: calls go through to the inner
 * boards, and the outcome is written to the device log. Events from the inner manager pass an
 * adapter that swaps the board for its lasting wrapper, so the station writes to wrappers. Write
 * failures reported through the inner backend's listener make the wrapper forget the value before
 * they are passed on. Wrappers, adapter and manager refer back to the backend, so it has to
 * outlive their use.
 */
#include "devices/logging_backend.h"

#include <chrono>

namespace devices {

// A board as the station holds it: every call goes to the inner board, every write is logged.
class LoggingBackend::Logged final : public Device {
public:
    Logged(LoggingBackend& owner, DevicePtr inner) : m_owner(owner), m_inner(std::move(inner)) {}

    std::string_view className() const override { return m_inner->className(); }
    std::int32_t serialNumber() const override { return m_inner->serialNumber(); }
    float version() const override { return m_inner->version(); }
    std::optional<int> ledCount() const override { return m_inner->ledCount(); }
    std::optional<int> numOutputs() const override { return m_inner->numOutputs(); }
    std::optional<int> numMotors() const override { return m_inner->numMotors(); }

    bool setDiscreteLED(int led, std::int32_t brightness) override
    {
        return logged(numberJob(Operation::DiscreteLED, led, brightness), m_inner->setDiscreteLED(led, brightness));
    }
    bool setOutputState(int output, bool on) override
    {
        return logged(flagJob(Operation::OutputState, output, on), m_inner->setOutputState(output, on));
    }
    bool setDisplayString(int line, std::string_view text) override
    {
        return logged(textJob(Operation::DisplayString, line, text), m_inner->setDisplayString(line, text));
    }
    bool setBrightness(std::int32_t value) override
    {
        return logged(numberJob(Operation::Brightness, -1, value), m_inner->setBrightness(value));
    }
    bool setBacklight(bool on) override
    {
        return logged(flagJob(Operation::Backlight, -1, on), m_inner->setBacklight(on));
    }
    bool setCursorOn(bool on) override
    {
        return logged(flagJob(Operation::CursorOn, -1, on), m_inner->setCursorOn(on));
    }
    bool setMotorPosition(int motor, float position) override
    {
        return logged(positionJob(Operation::MotorPosition, motor, position), m_inner->setMotorPosition(motor, position));
    }

    // Plugged in again: every output's first write is logged again, as on a new board.
    void attached() { m_logged.clear(); }
    // Forgets the accepted value, so a retry is logged: if LED 3 took 75 and that write then
    // failed, the next accepted 75 gets its own line instead of passing for a repeat.
    void failed(Operation op, int index) { m_logged.erase(writeKey(op, index)); }

private:
    // The inner write has already run as an argument, so the logged time is after it. An accepted
    // value equal to the output's last accepted one is skipped: 75, 75, 80 gives two lines. A
    // refusal is passed to the log each time and leaves the remembered value alone.
    bool logged(const WriteJob& job, bool ok)
    {
        if (!m_owner.m_log.enabled())
            return ok;
        const std::uint32_t key = writeKey(job.op, job.index);
        if (ok) {
            const auto it = m_logged.find(key);
            if (it != m_logged.end() && it->second.sameValue(job))
                return ok;
            m_logged.insert_or_assign(key, job);
        }
        m_owner.logWrite(*this, job.op, job.index, job.value(), ok);
        return ok;
    }

    LoggingBackend& m_owner;
    DevicePtr m_inner;
    std::unordered_map<std::uint32_t, WriteJob> m_logged;
};

class LoggingBackend::Events final : public DeviceEvents {
public:
    Events(LoggingBackend& owner, DeviceEvents& station) : m_owner(owner), m_station(station) {}

    void onAttach(const DevicePtr& device) override
    {
        const std::shared_ptr<Logged> logged = m_owner.wrap(device);
        // Cleared before the station hears of the board, since its handler may write at once and
        // those writes must be logged.
        logged->attached();
        m_owner.m_log.event(m_owner.m_clock(), *logged, "attach");
        m_station.onAttach(logged);
    }
    void onDetach(const DevicePtr& device) override
    {
        const std::shared_ptr<Logged> logged = m_owner.wrap(device);
        m_owner.m_log.event(m_owner.m_clock(), *logged, "detach");
        m_station.onDetach(logged);
    }
    void onError(const DevicePtr& device, std::string_view description, std::int32_t code) override
    {
        const std::shared_ptr<Logged> logged = m_owner.wrap(device);
        m_owner.m_log.error(m_owner.m_clock(), *logged, description, code);
        m_station.onError(logged, description, code);
    }

private:
    LoggingBackend& m_owner;
    DeviceEvents& m_station;
};

// The inner manager, and the events adapter that lives as long as it.
class LoggingBackend::Manager final : public DeviceManager {
public:
    Manager(LoggingBackend& owner, std::unique_ptr<DeviceManager> inner) : m_owner(owner), m_inner(std::move(inner)) {}
    ~Manager() override
    {
        // The inner manager goes first because it was given a reference to the events adapter.
        // Clearing the adapter then lets the factory make another manager.
        m_inner.reset();
        m_owner.m_events.reset();
    }

private:
    LoggingBackend& m_owner;
    std::unique_ptr<DeviceManager> m_inner;
};

LoggingBackend::LoggingBackend(DeviceBackend& inner, Clock clock) : m_inner(inner), m_clock(std::move(clock))
{
    if (!m_clock) {
        const auto start = std::chrono::steady_clock::now();
        m_clock = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    }
    m_inner.setWriteFailureListener([this](const Device& device, Operation op, int index, const WriteValue& value,
                                           std::string_view description, std::int32_t code) {
        // Looked up without creating a wrapper, as a plain reference gives no ownership to wrap. A
        // board not wrapped yet is not logged and is passed on as it is.
        const auto it = m_wrapped.find(&device);
        if (it != m_wrapped.end()) {
            it->second->failed(op, index);
            logWrite(*it->second, op, index, value, false);
        }
        if (m_writeFailed)
            m_writeFailed(it != m_wrapped.end() ? static_cast<const Device&>(*it->second) : device, op, index, value,
                          description, code);
    });
}

LoggingBackend::~LoggingBackend()
{
    // The listener captured this object, so it is removed before the members go.
    m_inner.setWriteFailureListener({});
    m_log.flush();
}

DeviceManagerFactory LoggingBackend::factory()
{
    return [this](DeviceEvents& station) -> ManagerResult {
        ManagerResult result;
        if (m_events) {
            result.error = "the boards already have a device manager";
            return result;
        }
        // The adapter must exist before the inner factory receives it. If no manager results it is
        // dropped again, or the next attempt would be refused as a second manager.
        m_events = std::make_unique<Events>(*this, station);
        ManagerResult inner = m_inner.factory()(*m_events);
        if (!inner.manager) {
            m_events.reset();
            return inner;
        }
        result.manager = std::make_unique<Manager>(*this, std::move(inner.manager));
        return result;
    };
}

std::shared_ptr<LoggingBackend::Logged> LoggingBackend::wrap(const DevicePtr& device)
{
    // Keyed by the inner board's address, which cannot be reused while the entry stands because
    // the wrapper shares ownership of that board. A board that returns as the same object keeps
    // its wrapper.
    std::shared_ptr<Logged>& slot = m_wrapped[device.get()];
    if (!slot)
        slot = std::make_shared<Logged>(*this, device);
    return slot;
}

void LoggingBackend::logWrite(const Device& device, Operation op, int index, const WriteValue& value, bool ok)
{
    m_log.write(m_clock(), device, op, index, value, ok);
}

std::string LoggingBackend::openLog(const std::string& path, const LogFileOpener& open)
{
    return m_file.open(m_log, path, open);
}

void LoggingBackend::setLogStream(std::ostream* out)
{
    // Buffered lines belong to the old stream, which must still be alive here; the replacement log
    // starts with empty state.
    m_log.flush();
    m_log = DeviceLog(out);
}

std::string LoggingBackend::takeLogProblem()
{
    return m_file.takeProblem();
}

}  // namespace devices
