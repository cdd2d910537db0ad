#include "devices/device_log.h"

#include <fstream>

#include "common/decimal_number.h"
#include "common/escape.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>
#include <cmath>
#include <cstdio>

namespace devices {

std::unique_ptr<std::ostream> openLogFile(const std::string& path, const LogFileOpener& open, std::string& error)
{
    std::unique_ptr<std::ostream> out;
    std::string reason;
    if (open) {
        out = open(path, reason);
    } else {
        auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (file->is_open()) out = std::move(file);
    }
    if (!out) error = "cannot write the device log \"" + path + "\"" + (reason.empty() ? "" : ": " + reason);
    return out;
}

std::string DeviceLogFile::open(DeviceLog& log, const std::string& path, const LogFileOpener& opener)
{
    log = DeviceLog();
    m_file.reset();
    std::string error;
    m_file = openLogFile(path, opener, error);
    if (!m_file) return error;
    log = DeviceLog(m_file.get());
    m_path = path;
    m_problemTaken = false;
    return {};
}

std::string DeviceLogFile::takeProblem()
{
    if (m_problemTaken || !m_file || !m_file->fail())
        return {};
    m_problemTaken = true;
    return "cannot write the device log \"" + m_path + "\"; it is incomplete";
}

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

void DeviceLog::begin(double t, const Device& device, std::string_view op)
{
    m_line.assign("{\"t\":");
    appendSeconds(m_line, t);
    m_line += ",\"serial\":";
    appendNumber(m_line, device.serialNumber());
    m_line += ",\"class\":";
    common::appendJsonString(m_line, device.className(), common::TextBytes::Latin1, common::JsonControls::Hex);
    m_line += ",\"op\":";
    common::appendJsonString(m_line, op, common::TextBytes::Latin1, common::JsonControls::Hex);
}

void DeviceLog::end(bool through)
{
    m_line += "}\n";
    m_out->write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    if (through || m_writeThrough)
        m_out->flush();
}

void DeviceLog::writeRepeats(Refusal& refusal)
{
    if (refusal.repeats == 0)
        return;
    m_line.assign("{\"t\":");
    appendSeconds(m_line, refusal.lastT);
    m_line += refusal.body;
    m_line += ",\"repeated\":";
    appendNumber(m_line, refusal.repeats);
    refusal.repeats = 0;
    end(false);
}

void DeviceLog::write(double t, const Device& device, Operation op, int index, const WriteValue& value,
                      bool ok)
{
    if (!m_out)
        return;
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(device.serialNumber())) << 32) |
                              (static_cast<std::uint64_t>(op) << 24) | static_cast<std::uint32_t>(index & 0xffffff);
    const auto known = m_refusals.find(key);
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
        common::appendJsonString(m_line, value.text, common::TextBytes::Latin1, common::JsonControls::Hex);
        break;
    }
    m_line += ok ? ",\"ok\":true" : ",\"ok\":false";
    if (ok) {
        if (known != m_refusals.end()) {
            // The output works again: the refusals before it are told first.
            std::string line = std::move(m_line);
            writeRepeats(known->second);
            m_refusals.erase(known);
            m_line = std::move(line);
        }
        end(false);
        return;
    }
    const std::size_t bodyStart = m_line.find(",\"serial\"");
    const std::string_view body = std::string_view(m_line).substr(bodyStart);
    if (known != m_refusals.end() && known->second.body == body) {
        ++known->second.repeats;
        known->second.lastT = t;
        return;
    }
    if (known != m_refusals.end()) {
        std::string line = std::move(m_line);
        writeRepeats(known->second);
        m_line = std::move(line);
    }
    Refusal& refusal = m_refusals[key];
    refusal.body.assign(m_line, bodyStart);
    refusal.repeats = 0;
    refusal.lastT = t;
    end(false);
}

void DeviceLog::writeRepeatsOf(std::int32_t serial)
{
    std::vector<Refusal*> open;
    for (auto& [key, refusal] : m_refusals)
        if (refusal.repeats && static_cast<std::int32_t>(key >> 32) == serial)
            open.push_back(&refusal);
    std::sort(open.begin(), open.end(), [](const Refusal* a, const Refusal* b) { return a->lastT < b->lastT; });
    for (Refusal* refusal : open)
        writeRepeats(*refusal);
}

void DeviceLog::event(double t, const Device& device, std::string_view op)
{
    if (!m_out)
        return;
    // The board's runs of refusals end before its event: a reader sees them where they happened.
    writeRepeatsOf(device.serialNumber());
    begin(t, device, op);
    end(true);
}

void DeviceLog::error(double t, const Device& device, std::string_view description, std::int32_t code)
{
    if (!m_out)
        return;
    writeRepeatsOf(device.serialNumber());
    begin(t, device, "error");
    m_line += ",\"description\":";
    common::appendJsonString(m_line, description, common::TextBytes::Latin1, common::JsonControls::Hex);
    m_line += ",\"code\":";
    appendNumber(m_line, code);
    end(true);
}

void DeviceLog::shutdown(double t)
{
    if (!m_out)
        return;
    // Every run of refusals still going is told before the mark, oldest output first.
    std::vector<std::pair<std::uint64_t, Refusal*>> open;
    for (auto& [key, refusal] : m_refusals)
        if (refusal.repeats)
            open.emplace_back(key, &refusal);
    std::sort(open.begin(), open.end(),
              [](const auto& a, const auto& b) { return a.second->lastT < b.second->lastT || (a.second->lastT == b.second->lastT && a.first < b.first); });
    for (auto& [key, refusal] : open)
        writeRepeats(*refusal);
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
