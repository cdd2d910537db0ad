#include "reply.h"

#include "numbers.h"

#include <algorithm>
#include <cstring>
#include <span>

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

// Upper bound of a reply: 79 numbers, 6 lists of 40 numbers with separators, 4 texts, 86 CRs.
constexpr std::size_t kMaxReplySize =
    79 * kNumberBufferSize + 6 * kMaxRwrSlots * (kNumberBufferSize + 1) + 4 * Text130::kSize + 86;

char* putSingle(char* p, float v) { return p + formatSingle(v, p); }
char* putLong(char* p, std::int32_t v) { return p + formatLong(v, p); }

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
    // Built in a local buffer sized for the longest reply, then copied once into `out`, whose
    // capacity is kept from call to call.
    char begin[kMaxReplySize];
    char* p = begin;
    for (const ReplyElement& e : kElements) {
        *p++ = kCR;
        const FieldDescriptor& f = field(e.field);
        switch (e.form) {
        case ElementForm::Single: p = putSingle(p, raw.*f.single); break;
        case ElementForm::Long: p = putLong(p, raw.*f.integer); break;
        case ElementForm::Text130:
            std::memcpy(p, (raw.*f.text).bytes.data(), Text130::kSize);
            p += Text130::kSize;
            break;
        case ElementForm::Engine2:
            if (info.engine2)
                p = putSingle(p, raw.*f.single);
            else
                *p++ = '0';
            break;
        case ElementForm::RwrList: {
            // Every value is followed by "/"; the last one is taken back.
            const RwrDescriptor& r = rwrArray(e.rwr);
            if (r.integers) {
                for (const std::int32_t v : std::span(raw.rwr.*r.integers).first(sentSlots)) {
                    if (v == 0) *p++ = '0';
                    else p = putLong(p, v);
                    *p++ = '/';
                }
            } else {
                for (const float v : std::span(raw.rwr.*r.singles).first(sentSlots)) {
                    if (v == 0.0f) *p++ = '0';
                    else p = putSingle(p, v);
                    *p++ = '/';
                }
            }
            --p;
            break;
        }
        case ElementForm::Active: *p++ = active ? '1' : '0'; break;
        }
    }
    *p++ = kCR;
    out.assign(begin, static_cast<std::size_t>(p - begin));
}

std::string buildReply(const FlightData& raw, MemoryModel model, bool active)
{
    std::string out;
    out.reserve(4096);
    writeReply(raw, model, active, out);
    return out;
}

namespace {

// A whole number text of the reader's grammar: a text that is empty, holds anything besides the
// number or is longer than any writer's number has slipped from another element.
bool isNumberText(std::string_view text)
{
    return !text.empty() && text.size() <= 32 && leadingNumber(text).size() == text.size();
}

// The values a list holds under one of the memory models: every one a number, and as many as a
// model sends. 0 when the text is no list.
std::size_t listValues(std::string_view list)
{
    std::size_t values = 0;
    for (;;) {
        const std::size_t slash = list.find('/');
        if (!isNumberText(list.substr(0, slash))) return 0;
        ++values;
        if (slash == std::string_view::npos) break;
        list.remove_prefix(slash + 1);
    }
    for (const MemoryModel m : {MemoryModel::OF, MemoryModel::BMS2, MemoryModel::AF})
        if (values == modelInfo(m).rwrSlots - 1) return values;
    return 0;
}

}  // namespace

SplitStatus splitReply(std::string_view buffer, SplitReply& reply)
{
    if (buffer.empty()) return SplitStatus::Incomplete;
    if (buffer.front() != kCR) return SplitStatus::Malformed;
    const char* const base = buffer.data();
    const char* const end = base + buffer.size();
    const char* p = base;  // the carriage return that opens the current element
    bool malformed = false;
    std::size_t listLength = 0;
    for (std::size_t k = 0; k < kReplyElements; ++k) {
        const char* const start = p + 1;
        const ElementForm form = kElements[k].form;
        const char* q = start;
        if (form == ElementForm::Text130) {
            // Exactly 130 bytes and a carriage return: any other length means an element is
            // missing or extra, so the texts would land in each other's fields.
            if (end - start <= static_cast<std::ptrdiff_t>(Text130::kSize)) return SplitStatus::Incomplete;
            if (start[Text130::kSize] != kCR) return SplitStatus::Malformed;
            q = start + Text130::kSize;
        } else {
            q = static_cast<const char*>(std::memchr(start, kCR, static_cast<std::size_t>(end - start)));
            if (!q) return SplitStatus::Incomplete;
            const std::string_view text(start, static_cast<std::size_t>(q - start));
            if (form == ElementForm::RwrList) {
                // All six lists hold the same number of values, as many as one model sends.
                const std::size_t values = listValues(text);
                if (values == 0 || (listLength != 0 && values != listLength)) malformed = true;
                listLength = values;
            } else if (form == ElementForm::Active) {
                // The writer's "1" or "0", and nothing else: the last element is where a reply
                // that ran on into the next one shows.
                if (text != "1" && text != "0") malformed = true;
            } else if (!isNumberText(text)) {
                malformed = true;
            }
        }
        reply.elements[k] = std::string_view(start, static_cast<std::size_t>(q - start));
        p = q;
    }
    reply.length = static_cast<std::size_t>(p - base) + 1;
    // What follows a reply is the next reply's carriage return, an activity answer or nothing. A
    // number there means the closing carriage return was another element's: a reply cut short
    // after its lists was followed by the start of a new one.
    if (p + 1 != end) {
        const char next = p[1];
        if ((next >= '0' && next <= '9') || next == '-' || next == '+' || next == '.') malformed = true;
    }
    return malformed ? SplitStatus::Malformed : SplitStatus::Complete;
}

bool storeReply(const SplitReply& reply, FlightData& record)
{
    bool active = false;
    for (std::size_t k = 0; k < kReplyElements; ++k) {
        const ReplyElement& e = kElements[k];
        const std::string_view text = reply.elements[k];
        const FieldDescriptor& f = field(e.field);
        // Most elements of a reply are a single digit (zeros above all): no parsing needed.
        const int digit = text.size() == 1 && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : -1;
        switch (e.form) {
        case ElementForm::Single:
        case ElementForm::Engine2:
            if (digit >= 0)
                record.*f.single = static_cast<float>(digit);
            else if (const auto v = textToSingle(text))
                record.*f.single = *v;
            break;
        case ElementForm::Long:
            if (digit >= 0)
                record.*f.integer = digit;
            else if (const auto v = textToLong(text))
                record.*f.integer = *v;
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
    m_arrival = m_buffer.size();
    m_buffer.append(bytes);
}

void ReplyAssembler::drop(std::size_t bytes)
{
    m_buffer.erase(0, bytes);
    m_arrival = m_arrival > bytes ? m_arrival - bytes : 0;
}

std::optional<bool> ReplyAssembler::takeActivityAnswer()
{
    if (m_buffer.empty()) return std::nullopt;
    if (m_buffer.size() == 1 && static_cast<unsigned char>(m_buffer[0]) == 0xFF) return std::nullopt;
    const bool active = isActiveAnswer(m_buffer);
    clear();
    return active;
}

ReplyAssembler::Result ReplyAssembler::takeReply(FlightData& record, bool& active)
{
    Result result = Result::NeedMore;
    if (m_resynced && m_arrival > 0) {
        // What waited since a resynchronisation started inside bytes that failed as a reply; with
        // one element of them missing, the new bytes would fill the gap at its end.
        drop(m_arrival);
        m_resynced = false;
        result = Result::Discarded;
    }
    for (;;) {
        // Noise before the reply's first carriage return cannot belong to a reply.
        const std::size_t first = m_buffer.find(kCR);
        if (first == std::string::npos) {
            if (!m_buffer.empty()) result = Result::Discarded;
            clear();
            return result;
        }
        if (first > 0) {
            drop(first);
            result = Result::Discarded;
        }
        SplitReply reply;
        switch (splitReply(m_buffer, reply)) {
        case SplitStatus::Complete:
            active = storeReply(reply, record);
            drop(reply.length);
            m_resynced = false;
            return Result::Stored;
        case SplitStatus::Incomplete:
            if (m_buffer.size() > kMaxBuffered) {
                clear();
                return Result::Discarded;
            }
            return result;
        case SplitStatus::Malformed:
            // Resynchronise at the next carriage return: a reply may start inside what failed.
            // Not inside what an earlier arrival left, though: that is the rest of a reply that
            // waited for more and then failed, and a piece of it would join the new bytes into
            // a reply of 85 elements that are not where they belong.
            drop(m_arrival > 1 ? m_arrival : 1);
            m_resynced = true;
            result = Result::Discarded;
            break;
        }
    }
}

}  // namespace fd
