#include "reply.h"

#include "numbers.h"

#include <algorithm>

namespace fd {

namespace {

// The reply carries the record's fields in property order, without the three server-state fields,
// with the six radar-warning lists after RWRObjectCount and the active flag last.
const std::array<ReplyElement, kReplyElements> kElements = [] {
    std::array<ReplyElement, kReplyElements> t{};
    std::size_t k = 0;
    for (const FieldDescriptor& f : fieldTable()) {
        if (f.id == FieldId::Tarvexy || f.id == FieldId::FalconVersion ||
            f.id == FieldId::ClassDescription)
            continue;
        ElementForm form = ElementForm::Single;
        if (f.type == FieldType::Long) form = ElementForm::Long;
        if (f.type == FieldType::Text130) form = ElementForm::Text130;
        if (isEngine2Field(f.id)) form = ElementForm::Engine2;
        t[k++] = {form, f.id, RwrArrayId::RWRSymbol};
        if (f.id == FieldId::RWRObjectCount)
            for (const RwrDescriptor& r : rwrTable()) t[k++] = {ElementForm::RwrList, f.id, r.id};
    }
    t[k] = {ElementForm::Active, FieldId::Tarvexy, RwrArrayId::RWRSymbol};
    return t;
}();

void appendSingle(std::string& out, float v)
{
    char buf[kNumberBufferSize];
    out.append(buf, formatSingle(v, buf));
}

void appendLong(std::string& out, std::int32_t v)
{
    char buf[kNumberBufferSize];
    out.append(buf, formatLong(v, buf));
}

bool isListText(std::string_view text) { return text.find('/') != std::string_view::npos; }

// Whatever a peer writes for a number, it is short, on one line and not a list. A text or a list
// in a number's place means the elements have slipped.
bool couldBeNumberText(std::string_view text)
{
    if (text.size() > 32) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '/') return false;
    return true;
}

}  // namespace

const std::array<ReplyElement, kReplyElements>& replyElements() { return kElements; }

std::array<char, 2> activityAnswer(bool active)
{
    const char b = active ? static_cast<char>(0xFF) : '\0';
    return {b, b};
}

bool isActiveAnswer(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFF;
}

void writeReply(const FlightData& raw, MemoryModel model, bool active, std::string& out)
{
    const MemoryModelInfo& info = modelInfo(model);
    const std::size_t sentSlots = info.rwrSlots - 1;
    out.clear();
    for (const ReplyElement& e : kElements) {
        out.push_back(kCR);
        const FieldDescriptor& f = field(e.field);
        switch (e.form) {
        case ElementForm::Single: appendSingle(out, raw.*f.single); break;
        case ElementForm::Long: appendLong(out, raw.*f.integer); break;
        case ElementForm::Text130: out.append((raw.*f.text).view()); break;
        case ElementForm::Engine2:
            if (info.engine2)
                appendSingle(out, raw.*f.single);
            else
                out.push_back('0');
            break;
        case ElementForm::RwrList: {
            const RwrDescriptor& r = rwrArray(e.rwr);
            for (std::size_t i = 0; i < sentSlots; ++i) {
                if (i) out.push_back('/');
                if (r.integers)
                    appendLong(out, (raw.rwr.*r.integers)[i]);
                else
                    appendSingle(out, (raw.rwr.*r.singles)[i]);
            }
            break;
        }
        case ElementForm::Active: out.push_back(active ? '1' : '0'); break;
        }
    }
    out.push_back(kCR);
}

std::string buildReply(const FlightData& raw, MemoryModel model, bool active)
{
    std::string out;
    out.reserve(4096);
    writeReply(raw, model, active, out);
    return out;
}

SplitStatus splitReply(std::string_view buffer, SplitReply& reply)
{
    if (buffer.empty()) return SplitStatus::Incomplete;
    if (buffer.front() != kCR) return SplitStatus::Malformed;
    std::size_t p = 0;  // index of the carriage return that opens the current element
    for (std::size_t k = 0; k < kReplyElements; ++k) {
        const std::size_t start = p + 1;
        std::size_t end = std::string_view::npos;
        if (kElements[k].form == ElementForm::Text130) {
            if (buffer.size() <= start + Text130::kSize) return SplitStatus::Incomplete;
            if (buffer[start + Text130::kSize] == kCR) end = start + Text130::kSize;
        }
        if (end == std::string_view::npos) {
            end = buffer.find(kCR, start);
            if (end == std::string_view::npos) return SplitStatus::Incomplete;
        }
        reply.elements[k] = buffer.substr(start, end - start);
        p = end;
    }
    reply.length = p + 1;
    for (std::size_t k = 0; k < kReplyElements; ++k) {
        const std::string_view text = reply.elements[k];
        switch (kElements[k].form) {
        case ElementForm::Text130: break;
        case ElementForm::RwrList:  // at least 20 values
            if (!isListText(text)) return SplitStatus::Malformed;
            break;
        default:
            if (!couldBeNumberText(text)) return SplitStatus::Malformed;
        }
    }
    return SplitStatus::Complete;
}

bool storeReply(const SplitReply& reply, FlightData& record)
{
    bool active = false;
    for (std::size_t k = 0; k < kReplyElements; ++k) {
        const ReplyElement& e = kElements[k];
        const std::string_view text = reply.elements[k];
        const FieldDescriptor& f = field(e.field);
        switch (e.form) {
        case ElementForm::Single:
        case ElementForm::Engine2:
            if (const auto v = textToSingle(text)) record.*f.single = *v;
            break;
        case ElementForm::Long:
            if (const auto v = textToLong(text)) record.*f.integer = *v;
            break;
        case ElementForm::Text130: (record.*f.text).assign(text, ' '); break;
        case ElementForm::RwrList: break;
        case ElementForm::Active: {
            const auto v = textToSingle(text);
            active = !v || *v != 0.0f;  // a number too large for a Single is not 0 either
            break;
        }
        }
    }
    return active;
}

void ReplyAssembler::append(std::string_view bytes)
{
    m_buffer.append(bytes);
}

std::optional<bool> ReplyAssembler::takeActivityAnswer()
{
    if (m_buffer.empty()) return std::nullopt;
    if (m_buffer.size() == 1 && static_cast<unsigned char>(m_buffer[0]) == 0xFF) return std::nullopt;
    const bool active = isActiveAnswer(m_buffer);
    m_buffer.clear();
    return active;
}

ReplyAssembler::Result ReplyAssembler::takeReply(FlightData& record, bool& active)
{
    Result result = Result::NeedMore;
    for (;;) {
        // Noise before the reply's first carriage return cannot belong to a reply.
        const std::size_t first = m_buffer.find(kCR);
        if (first == std::string::npos) {
            if (!m_buffer.empty()) result = Result::Discarded;
            m_buffer.clear();
            return result;
        }
        if (first > 0) {
            m_buffer.erase(0, first);
            result = Result::Discarded;
        }
        SplitReply reply;
        switch (splitReply(m_buffer, reply)) {
        case SplitStatus::Complete:
            active = storeReply(reply, record);
            m_buffer.erase(0, reply.length);
            return Result::Stored;
        case SplitStatus::Incomplete:
            if (m_buffer.size() > kMaxBuffered) {
                m_buffer.clear();
                return Result::Discarded;
            }
            return result;
        case SplitStatus::Malformed:
            // Resynchronise at the next carriage return: a reply may start inside what failed.
            m_buffer.erase(0, 1);
            result = Result::Discarded;
            break;
        }
    }
}

}  // namespace fd
