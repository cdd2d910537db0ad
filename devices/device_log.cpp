#include "devices/device_log.h"

#include "common/decimal_number.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace devices {

namespace {

template <typename T>
void appendNumber(std::string& out, T value)
{
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, ec == std::errc() ? end : buf);
}

void appendSeconds(std::string& out, double t) { common::appendFixed(out, t, 3); }

}  // namespace

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    out += '"';
}

void DeviceLog::begin(double t, const VirtualDevice& device, std::string_view op)
{
    m_line.assign("{\"t\":");
    appendSeconds(m_line, t);
    m_line += ",\"serial\":";
    appendNumber(m_line, device.serialNumber());
    m_line += ",\"class\":";
    appendJsonString(m_line, device.className());
    m_line += ",\"op\":";
    appendJsonString(m_line, op);
}

void DeviceLog::end(bool through)
{
    m_line += "}\n";
    m_out->write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    if (through || m_writeThrough)
        m_out->flush();
}

void DeviceLog::write(double t, const VirtualDevice& device, Operation op, int index, const WriteValue& value,
                      bool ok)
{
    if (!m_out)
        return;
    begin(t, device, operationName(op));
    if (index >= 0) {
        m_line += ",\"index\":";
        appendNumber(m_line, index);
    }
    m_line += ",\"value\":";
    switch (value.kind) {
    case WriteValue::Kind::Number:
        appendNumber(m_line, value.number);
        break;
    case WriteValue::Kind::Flag:
        m_line += value.flag ? "true" : "false";
        break;
    case WriteValue::Kind::Position:
        if (std::isfinite(value.position))
            appendNumber(m_line, value.position);
        else
            m_line += "null";
        break;
    case WriteValue::Kind::Text:
        appendJsonString(m_line, value.text);
        break;
    }
    m_line += ok ? ",\"ok\":true" : ",\"ok\":false";
    end(false);
}

void DeviceLog::event(double t, const VirtualDevice& device, std::string_view op)
{
    if (!m_out)
        return;
    begin(t, device, op);
    end(true);
}

void DeviceLog::error(double t, const VirtualDevice& device, std::string_view description, std::int32_t code)
{
    if (!m_out)
        return;
    begin(t, device, "error");
    m_line += ",\"description\":";
    appendJsonString(m_line, description);
    m_line += ",\"code\":";
    appendNumber(m_line, code);
    end(true);
}

void DeviceLog::shutdown(double t)
{
    if (!m_out)
        return;
    m_line.assign("{\"t\":");
    appendSeconds(m_line, t);
    m_line += ",\"op\":\"shutdown\"";
    m_writeThrough = true;
    end(true);
}

void DeviceLog::flush()
{
    if (m_out)
        m_out->flush();
}

}  // namespace devices
