// The device log: one JSON object per line.
//   {"t":0.512,"serial":101,"class":"PhidgetLED","op":"DiscreteLED","index":3,"value":75,"ok":true}
// `t` seconds since start-up, three decimals; `index` absent for operations without one; `value` a
// number, a Boolean or a string (the board's 8-bit text read as Latin-1, written as UTF-8; a
// position that is not a number as null). Board events read
//   {"t":1.500,"serial":101,"class":"PhidgetLED","op":"detach"}
// ("attach", "detach"; "error" adds "description" and "code"), and the start of the station's
// shutdown is the one line {"t":9.000,"op":"shutdown"}.
//
// A refusal repeated identically on the same output (the same value refused poll after poll) is
// written once; the repeats are folded into one more line, written when the output next logs
// something else, before the board's next attach, detach or error, or at shutdown, with the time of the last repeat and their number:
//   {"t":8.950,"serial":502,"class":"PhidgetServo","op":"MotorPosition","index":2,"value":778,"ok":false,"repeated":41}
//
// Lines are buffered until flush() (the station calls it whenever its event loop is about to wait,
// so once per poll) or until shutdown starts, and written through from then on, so the lamps going
// dark reach the file even when the process ends without unwinding; board events are written
// through too.
#pragma once

#include "devices/virtual_device.h"  // Operation, WriteValue

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace devices {

// Opens the log's file: a stream, or null with the reason in `error`. A program passes one that
// never blocks on a FIFO; empty: an ofstream.
using LogFileOpener = std::function<std::unique_ptr<std::ostream>(const std::string& path, std::string& error)>;
// The log's file opened with `open`; null with "cannot write the device log "PATH"[: reason]".
std::unique_ptr<std::ostream> openLogFile(const std::string& path, const LogFileOpener& open, std::string& error);

class DeviceLog;

// The file a backend's device log writes to, and the one report that it stopped taking lines.
class DeviceLogFile {
public:
    // Points `log` at the file `path` opened with `opener`; on failure the log is off and the
    // reason is returned ("cannot write the device log ..."), else the result is empty.
    std::string open(DeviceLog& log, const std::string& path, const LogFileOpener& opener);
    // "cannot write the device log "PATH"; it is incomplete" once, after the file has failed; empty
    // otherwise.
    std::string takeProblem();

private:
    std::unique_ptr<std::ostream> m_file;
    std::string m_path;
    bool m_problemTaken = false;
};

class DeviceLog {
public:
    // `out` null: the log is off and every call does nothing.
    explicit DeviceLog(std::ostream* out = nullptr) : m_out(out) {}

    bool enabled() const { return m_out != nullptr; }
    void write(double t, const Device& device, Operation op, int index, const WriteValue& value, bool ok);
    void event(double t, const Device& device, std::string_view op);
    void error(double t, const Device& device, std::string_view description, std::int32_t code);
    void shutdown(double t);
    void flush();

private:
    void begin(double t, const Device& device, std::string_view op);
    void end(bool through);

    // The last refusal written for one output, and the identical ones since.
    struct Refusal {
        std::string body;  // the line after its time
        std::uint64_t repeats = 0;
        double lastT = 0;
    };
    void writeRepeats(Refusal& refusal);
    void writeRepeatsOf(std::int32_t serial);

    std::ostream* m_out;
    std::string m_line;
    bool m_writeThrough = false;
    std::unordered_map<std::uint64_t, Refusal> m_refusals;
};

}  // namespace devices
