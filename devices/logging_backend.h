// The device log over any backend: every board the inner backend announces reaches the station
// wrapped, so the writes the station sends are logged, by the rules and in the format of
// device_log.h, whatever library carries them: the first write to each (board, operation, index),
// every later change and every refused write; a write that the library accepted and that failed
// later is logged again with "ok":false when its failure comes back. Attach, detach and error
// events are logged before the station hears of them.
#pragma once

#include "devices/device_backend.h"
#include "devices/device_log.h"
#include "devices/queued_board.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace devices {

class LoggingBackend final : public DeviceBackend {
public:
    using Clock = std::function<double()>;  // seconds since start-up

    // `inner` must outlive this; `clock` empty: a steady clock started now.
    explicit LoggingBackend(DeviceBackend& inner, Clock clock = {});
    ~LoggingBackend() override;

    // Opens FILE (truncating it) with `open` (empty: an ofstream); the error text names it when
    // it cannot be opened.
    std::string openLog(const std::string& path, const LogFileOpener& open = {});
    // Logs to a stream the caller keeps (tests).
    void setLogStream(std::ostream* out);

    std::string description() const override { return m_inner.description(); }
    DeviceManagerFactory factory() override;
    void start() override { m_inner.start(); }
    void setWakeup(std::function<void()> wake) override { m_inner.setWakeup(std::move(wake)); }
    void deliver() override { m_inner.deliver(); }
    void setWriteFailureListener(WriteFailed listener) override { m_writeFailed = std::move(listener); }
    std::uint64_t failedWrites() const override { return m_inner.failedWrites(); }
    void logShutdown() override { m_log.shutdown(m_clock()); }
    void flushLog() override { m_log.flush(); }
    std::string takeLogProblem() override;
    void finish() override { m_inner.finish(); }

private:
    class Logged;
    class Events;
    class Manager;

    std::shared_ptr<Logged> wrap(const DevicePtr& device);
    void logWrite(const Device& device, Operation op, int index, const WriteValue& value, bool ok);

    DeviceBackend& m_inner;
    Clock m_clock;
    DeviceLogFile m_file;  // before the log that writes to it
    DeviceLog m_log;
    std::unique_ptr<Events> m_events;
    std::unordered_map<const Device*, std::shared_ptr<Logged>> m_wrapped;
    WriteFailed m_writeFailed;
};

}  // namespace devices
