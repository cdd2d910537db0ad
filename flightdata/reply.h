// The TCP flight data protocol: the activity answer, the 85-element full reply, and the reader
// that turns a byte stream back into records.
#pragma once

#include "flight_data.h"
#include "memory_model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fd {

inline constexpr char kActivityQuery = 'X';
inline constexpr char kDataRequest = 'Y';
inline constexpr char kCR = '\r';
inline constexpr std::size_t kReplyElements = 85;
inline constexpr std::size_t kActiveElement = 84;

// How one reply element is written.
enum class ElementForm : std::uint8_t {
    Single,
    Long,
    Text130,
    Engine2,  // Single under BMS2, the constant "0" under OF and AF
    RwrList,  // the array's sent slots joined by "/"
    Active,   // "1" or "0"
};

struct ReplyElement {
    ElementForm form;
    FieldId field;         // for every form but RwrList and Active
    RwrArrayId rwr;        // for RwrList
};

const std::array<ReplyElement, kReplyElements>& replyElements();

// True when the request (every byte of one arrival) is the activity query: exactly "X".
inline bool isActivityQuery(std::string_view request) { return request.size() == 1 && request[0] == kActivityQuery; }

// The active flag as the two bytes of a 16-bit automation Boolean: FF FF true, 00 00 false.
std::array<char, 2> activityAnswer(bool active);
// Only the true form counts as active.
bool isActiveAnswer(std::string_view bytes);

// Writes the full reply for `raw` (the raw record of `model`) into `out`, replacing its content.
// `out` keeps its capacity, so a reused string makes the writer allocation-free.
void writeReply(const FlightData& raw, MemoryModel model, bool active, std::string& out);
std::string buildReply(const FlightData& raw, MemoryModel model, bool active);

// ---- Reading -------------------------------------------------------------------------------

// The element texts of one whole reply found at the start of a buffer.
struct SplitReply {
    std::array<std::string_view, kReplyElements> elements;
    std::size_t length = 0;  // bytes of the reply, its closing carriage return included
};

enum class SplitStatus : std::uint8_t {
    Complete,    // `reply` holds all 85 elements
    Incomplete,  // the buffer ends before the reply does; wait for more bytes
    Malformed,   // the bytes at the start of the buffer are not a reply
};

// Splits a full reply that begins at buffer[0] with its first carriage return. Each element runs to
// the next carriage return; the four texts are their 130 bytes, so a carriage return inside a
// display text cannot shift later elements. Every element must have its form: a whole number (at
// most 32 bytes) where a number stands, exactly 130 bytes and a carriage return for a text, six
// lists of numbers joined by "/", all as long as one memory model sends them, and "1" or "0" for
// the active flag. Any other reply is
// Malformed, since one missing or extra element would put values under other fields. The element
// views point into `buffer`.
SplitStatus splitReply(std::string_view buffer, SplitReply& reply);

// Stores the elements into `record` as the station does: numbers into Singles and Longs (a number
// that does not fit keeps the previous value), texts left-justified in 130 characters padded with
// spaces, radar-warning lists skipped. Returns the active flag of element 84.
bool storeReply(const SplitReply& reply, FlightData& record);

// Collects the bytes of a connection and hands out whole answers. Bytes after a reply are kept for
// the next one. A reply is only ever completed by a later arrival when it began where a reply may
// begin (not found by searching on inside bytes that failed), and what it kept is dropped whole
// when it fails.
class ReplyAssembler {
public:
    // More than this without a whole reply means the peer does not speak the protocol.
    static constexpr std::size_t kMaxBuffered = 64 * 1024;

    enum class Result : std::uint8_t {
        NeedMore,   // nothing complete yet
        Stored,     // a whole reply was stored into the record
        Discarded,  // bytes that were not a reply were dropped; the record is unchanged
    };

    void append(std::string_view bytes);
    std::size_t buffered() const { return m_buffer.size(); }
    // What waits for the rest of its answer (a reader tells the two answers apart by their start).
    std::string_view bufferedBytes() const { return m_buffer; }
    void clear()
    {
        m_buffer.clear();
        m_arrival = 0;
        m_resynced = false;
    }

    // Reads what has arrived as the activity answer. Waits while only the first byte of a true
    // answer is there; otherwise the answer is taken and the rest of the buffer dropped, since an
    // activity answer is the only thing outstanding when it is awaited.
    std::optional<bool> takeActivityAnswer();

    // Takes the next whole reply, if there is one, and stores it into `record`; `active` receives
    // element 84. Leading bytes before a carriage return are dropped as noise.
    Result takeReply(FlightData& record, bool& active);

private:
    void drop(std::size_t bytes);

    std::string m_buffer;
    std::size_t m_arrival = 0;  // where the bytes of the latest arrival begin in m_buffer
    bool m_resynced = false;    // what is buffered starts where a failed reply was searched on
};

}  // namespace fd
