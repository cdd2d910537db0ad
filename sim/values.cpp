#include "values.h"

#include "common/error_text.h"
#include "common/escape.h"
#include "common/whole_number.h"
#include "flightdata/numbers.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace sim {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bit words are shown in hex, where the lamp bits can be read off.
bool isBitWord(fd::FieldId id)
{
    using F = fd::FieldId;
    switch (id) {
    case F::LightBits: case F::LightBits2: case F::LightBits3: case F::HSIBits:
    case F::LightBitsSet: case F::LightBits2Set: case F::LightBits3Set: case F::HSISet:
        return true;
    default:
        return false;
    }
}

std::optional<float> parseSingle(std::string_view text)
{
    if (text.empty() || fd::leadingNumber(text).size() != text.size()) return std::nullopt;
    return fd::textToSingle(text);
}

std::optional<std::int32_t> parseLong(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t bits = 0;
        const char* end = text.data() + text.size();
        auto [p, ec] = std::from_chars(text.data() + 2, end, bits, 16);
        if (ec != std::errc{} || p != end) return std::nullopt;
        return static_cast<std::int32_t>(bits);
    }
    return common::parseWholeNumber<std::int32_t>(text.starts_with('+') ? text.substr(1) : text);
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

using common::quoted;

// One array element or scalar of `type` from text; error text on failure.
std::string parseNumberInto(std::string_view name, fd::FieldType type, std::string_view text,
                            float* single, std::int32_t* integer)
{
    if (type == fd::FieldType::Single) {
        const auto v = parseSingle(text);
        if (!v) return "value " + quoted(text) + " for " + std::string(name) + " is not a Single";
        *single = *v;
    } else {
        const auto v = parseLong(text);
        if (!v) return "value " + quoted(text) + " for " + std::string(name) + " is not a Long";
        *integer = *v;
    }
    return {};
}

std::string applyText(const fd::FieldDescriptor& f, std::optional<std::size_t> line,
                      std::string_view raw, fd::FlightData& record)
{
    std::string_view body = raw;
    if (body.size() >= 2 && body.front() == '"' && body.back() == '"')
        body = body.substr(1, body.size() - 2);
    std::string error;
    const auto bytes = unescape(body, error);
    if (!bytes) return "value for " + std::string(f.name) + ": " + error;
    fd::Text130& text = record.*f.text;
    if (!line) {
        if (bytes->size() > fd::Text130::kSize)
            return "text for " + std::string(f.name) + " is " + std::to_string(bytes->size()) +
                   " bytes, longer than 130";
        text.assign(*bytes);
        return {};
    }
    if (bytes->size() > fd::Text130::kLineLength)
        return "line " + std::to_string(*line) + " of " + std::string(f.name) + " is " +
               std::to_string(bytes->size()) + " bytes, longer than 26";
    char* dst = text.bytes.data() + *line * fd::Text130::kLineLength;
    for (std::size_t i = 0; i < fd::Text130::kLineLength; ++i)
        dst[i] = i < bytes->size() ? (*bytes)[i] : '\0';
    return {};
}

}  // namespace

std::optional<std::string> unescape(std::string_view text, std::string& error)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) {
            error = "text ends in a lone backslash";
            return std::nullopt;
        }
        const char e = text[i];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '?': out += '?'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            const int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hex digits";
                return std::nullopt;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = 0;
                std::size_t n = 0;
                while (n < 3 && i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '7')
                    value = value * 8 + (text[i + n++] - '0');
                if (value > 255) {
                    error = "octal escape above \\377";
                    return std::nullopt;
                }
                out += static_cast<char>(value);
                i += n - 1;
                break;
            }
            error = std::string("unknown escape \\") + e;
            return std::nullopt;
        }
    }
    return out;
}

std::string applyAssignment(std::string_view assignment, fd::MemoryModel model, fd::FlightData& record)
{
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos)
        return "expected NAME=VALUE, got " + quoted(assignment);
    std::string_view name = assignment.substr(0, eq);
    const std::string_view value = assignment.substr(eq + 1);

    std::optional<std::size_t> index;
    if (const auto open = name.find('['); open != std::string_view::npos) {
        if (!name.ends_with(']')) return "malformed index in " + quoted(name);
        const std::string_view digits = name.substr(open + 1, name.size() - open - 2);
        index = common::parseWholeNumber<std::size_t>(digits);
        if (!index) return "malformed index in " + quoted(name);
        name = name.substr(0, open);
    }
    const fd::MemoryModelInfo& info = fd::modelInfo(model);
    const std::string modelCode(info.code);

    if (const fd::RwrDescriptor* r = fd::findRwrArray(name)) {
        auto setSlot = [&](std::size_t slot, std::string_view text) {
            return parseNumberInto(name, r->elementType, trim(text),
                                   r->singles ? &(record.rwr.*r->singles)[slot] : nullptr,
                                   r->integers ? &(record.rwr.*r->integers)[slot] : nullptr);
        };
        if (index) {
            if (*index >= info.rwrSlots)
                return std::string(name) + " has slots 0 to " + std::to_string(info.rwrSlots - 1) +
                       " under " + modelCode + ", not " + std::to_string(*index);
            return setSlot(*index, value);
        }
        const std::string_view list = trim(value);
        if (list.size() < 2 || list.front() != '[' || list.back() != ']')
            return std::string(name) + " is an array: give NAME[i]=VALUE or NAME=[v0, v1, ...]";
        std::string_view rest = trim(list.substr(1, list.size() - 2));
        std::size_t slot = 0;
        while (!rest.empty()) {
            if (slot >= info.rwrSlots)
                return std::string(name) + " has " + std::to_string(info.rwrSlots) +
                       " slots under " + modelCode + ", the list has more";
            const auto comma = rest.find(',');
            if (auto err = setSlot(slot++, rest.substr(0, comma)); !err.empty()) return err;
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
            if (trim(rest).empty()) return "list for " + std::string(name) + " ends in a comma";
        }
        return {};
    }

    const fd::FieldDescriptor* f = fd::findField(name);
    if (!f) return "unknown field " + quoted(name);
    if (!fd::fieldOffset(model, f->id))
        return "field " + std::string(name) + " is not in the " + modelCode + " area";
    if (f->type == fd::FieldType::Text130) {
        if (index && *index >= fd::Text130::kLines)
            return std::string(name) + " has lines 0 to 4, not " + std::to_string(*index);
        return applyText(*f, index, value, record);
    }
    if (index) return "field " + std::string(name) + " is not an array";
    return parseNumberInto(name, f->type, value, f->single ? &(record.*f->single) : nullptr,
                           f->integer ? &(record.*f->integer) : nullptr);
}

std::string dumpRecord(const fd::FlightData& record, fd::MemoryModel model)
{
    std::string out;
    char buf[fd::kNumberBufferSize];
    for (const fd::FieldDescriptor& f : fd::fieldTable()) {
        if (!fd::fieldOffset(model, f.id)) continue;
        const std::string name(f.name);
        switch (f.type) {
        case fd::FieldType::Single:
            out += name + "=" + std::string(buf, fd::formatSingle(record.*f.single, buf)) + "\n";
            break;
        case fd::FieldType::Long:
            if (isBitWord(f.id)) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                const auto bits = static_cast<std::uint32_t>(record.*f.integer);
                std::string hex = "0x";
                for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(bits >> shift) & 15];
                out += name + "=" + hex + "\n";
            } else {
                out += name + "=" + std::string(buf, fd::formatLong(record.*f.integer, buf)) + "\n";
            }
            break;
        case fd::FieldType::Text130:
            for (std::size_t i = 0; i < fd::Text130::kLines; ++i)
                out += name + "[" + std::to_string(i) + "]=\"" + common::escapeBytes((record.*f.text).line(i)) + "\"\n";
            break;
        case fd::FieldType::Boolean:
        case fd::FieldType::String:
            break;
        }
    }
    const std::size_t slots = fd::modelInfo(model).rwrSlots;
    for (const fd::RwrDescriptor& r : fd::rwrTable()) {
        out += std::string(r.name) + "=[";
        for (std::size_t i = 0; i < slots; ++i) {
            if (i) out += ", ";
            out += r.integers ? std::string(buf, fd::formatLong((record.rwr.*r.integers)[i], buf))
                              : std::string(buf, fd::formatSingle((record.rwr.*r.singles)[i], buf));
        }
        out += "]\n";
    }
    return out;
}

}  // namespace sim
