// The device log: one JSON object per line.
//   {"t":0.512,"serial":101,"class":"PhidgetLED","op":"DiscreteLED","index":3,"value":75,"ok":true}
// `t` seconds since start-up, three decimals; `index` absent for operations without one; `value` a
// number, a Boolean or a string (the board's 8-bit text read as Latin-1, written as UTF-8; a
// position that is not a number as null). Board events read
//   {"t":1.500,"serial":101,"class":"PhidgetLED","op":"detach"}
// ("attach", "detach"; "error" adds "description" and "code"), and the start of the station's
// shutdown is the one line {"t":9.000,"op":"shutdown"}.
//
// Lines are buffered until flush() (the station calls it whenever its event loop is about to wait,
// so once per poll) or until shutdown starts, and written through from then on, so the lamps going
// dark reach the file even when the process ends without unwinding; board events are written
// through too.
#pragma once

#include "devices/virtual_device.h"

#include <ostream>
#include <string>
#include <string_view>

namespace devices {

class DeviceLog {
public:
    // `out` null: the log is off and every call does nothing.
    explicit DeviceLog(std::ostream* out = nullptr) : m_out(out) {}

    bool enabled() const { return m_out != nullptr; }
    void write(double t, const VirtualDevice& device, Operation op, int index, const WriteValue& value, bool ok);
    void event(double t, const VirtualDevice& device, std::string_view op);
    void error(double t, const VirtualDevice& device, std::string_view description, std::int32_t code);
    void shutdown(double t);
    void flush();

private:
    void begin(double t, const VirtualDevice& device, std::string_view op);
    void end(bool through);

    std::ostream* m_out;
    std::string m_line;
    bool m_writeThrough = false;
};

// `text` as a JSON string literal, quotes included; bytes read as Latin-1.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace devices
