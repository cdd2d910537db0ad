// The virtual EPIC card behind libepicio (see epicio.h).
#include "epicio/epicio.h"

#include <array>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kCardDevice = 1;       // the one device number that names a card
constexpr const char* kCardVariable = "EPICIO_CARD";
constexpr const char* kCardAbsent = "absent";  // EPICIO_CARD value that unplugs the card
constexpr const char* kLogVariable = "EPICIO_LOG";
constexpr std::int32_t kNoCard = 0;            // OpenDevice's result when no card opens
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kNotOpen = -1;          // SendPH / CloseDevice on a handle that is not open
constexpr std::size_t kDirectPigeonholes = 256;

struct Card {
    std::mutex mutex;
    std::int32_t openHandle = 0;  // 0: closed
    std::int32_t lastHandle = 0;  // handles count up from 1, one per successful open
    // The most recent calls, a ring of EPICIO_RECORD_CAPACITY made at the first call: recording
    // a call then never reaches for the heap.
    std::vector<epicio_call> record;
    std::size_t first = 0;  // the oldest call's place in the ring
    std::size_t count = 0;
    std::uint64_t dropped = 0;
    // The bytes last sent to each pigeonhole: the first kDirectPigeonholes by number, any other in
    // the map (a send then finds its place without searching).
    std::array<std::array<std::uint8_t, 4>, kDirectPigeonholes> direct{};
    std::bitset<kDirectPigeonholes> directSent;
    std::map<std::int32_t, std::array<std::uint8_t, 4>> pigeonholes;
    // The log file, kept open while EPICIO_LOG names the same file: the variable is read when the
    // card opens and by calls while it is closed, not by each call of an open card.
    std::string logPath;
    std::FILE* log = nullptr;
};

Card& card()
{
    static Card c;
    return c;
}

bool cardAbsent()
{
    const char* v = std::getenv(kCardVariable);
    return v && std::strcmp(v, kCardAbsent) == 0;
}

// Points the log at the file EPICIO_LOG names now, if any. The file is opened once and kept open
// while the variable names it. A file that cannot be opened is skipped: the card works the same
// without its log.
void readLogVariable(Card& c)
{
    const char* path = std::getenv(kLogVariable);
    if (!path || !*path) {
        if (c.log) std::fclose(c.log);
        c.log = nullptr;
        c.logPath.clear();
        return;
    }
    if (c.log && c.logPath == path) return;
    if (c.log) std::fclose(c.log);
    c.log = std::fopen(path, "a");
    c.logPath = c.log ? path : "";
}

// Appends one line to the log, if there is one. The file EPICIO_LOG names is looked up again
// unless the card is open: the calls of an open card, some thirty a poll, go to the file chosen
// when it opened. Each line is flushed as it is written, so a crash loses nothing.
void logLine(Card& c, const char* format, auto... args)
{
    if (c.openHandle == 0) readLogVariable(c);
    if (!c.log) return;
    std::fprintf(c.log, format, args...);
    std::fputc('\n', c.log);
    std::fflush(c.log);
}

// The ring's size is a power of two: a place wraps with a mask.
constexpr std::size_t kRecordMask = EPICIO_RECORD_CAPACITY - 1;
static_assert((EPICIO_RECORD_CAPACITY & kRecordMask) == 0, "the call record's size is a power of two");

void remember(Card& c, const epicio_call& call)
{
    if (c.record.empty()) c.record.resize(EPICIO_RECORD_CAPACITY);
    if (c.count == EPICIO_RECORD_CAPACITY) {
        c.first = (c.first + 1) & kRecordMask;
        --c.count;
        ++c.dropped;
    }
    c.record[(c.first + c.count) & kRecordMask] = call;
    ++c.count;
}

void store(Card& c, std::int32_t pigeonhole, const std::array<std::uint8_t, 4>& bytes)
{
    const auto place = static_cast<std::uint32_t>(pigeonhole);
    if (place < kDirectPigeonholes) {
        c.direct[place] = bytes;
        c.directSent.set(place);
    } else {
        c.pigeonholes[pigeonhole] = bytes;
    }
}

const std::array<std::uint8_t, 4>* stored(const Card& c, std::int32_t pigeonhole)
{
    const auto place = static_cast<std::uint32_t>(pigeonhole);
    if (place < kDirectPigeonholes) return c.directSent.test(place) ? &c.direct[place] : nullptr;
    const auto it = c.pigeonholes.find(pigeonhole);
    return it == c.pigeonholes.end() ? nullptr : &it->second;
}

std::uint8_t lowByte(std::int32_t slot) { return static_cast<std::uint8_t>(slot & 0xFF); }

}  // namespace

extern "C" {

int32_t OpenDevice(int32_t device)
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    std::int32_t result = kNoCard;
    if (device == kCardDevice && !cardAbsent()) {
        if (c.openHandle == 0) {
            // Handles stay positive: after the largest one, counting starts again at 1.
            c.lastHandle = c.lastHandle == std::numeric_limits<std::int32_t>::max() ? 1 : c.lastHandle + 1;
            c.openHandle = c.lastHandle;
        }
        result = c.openHandle;
    }
    remember(c, {EPICIO_OPEN_DEVICE, device, 0, {0, 0, 0, 0}, result});
    readLogVariable(c);
    logLine(c, "OpenDevice %d -> %d", static_cast<int>(device), static_cast<int>(result));
    return result;
}

int32_t SendPH(int32_t handle, int32_t pigeonhole, int32_t b0, int32_t b1, int32_t b2, int32_t b3)
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    const std::array<std::uint8_t, 4> bytes{lowByte(b0), lowByte(b1), lowByte(b2), lowByte(b3)};
    const bool open = handle > 0 && handle == c.openHandle;
    const std::int32_t result = open ? kOk : kNotOpen;
    if (open) store(c, pigeonhole, bytes);
    remember(c, {EPICIO_SEND_PH, handle, pigeonhole, {bytes[0], bytes[1], bytes[2], bytes[3]}, result});
    logLine(c, "SendPH %d %d %u %u %u %u -> %d", static_cast<int>(handle), static_cast<int>(pigeonhole),
            unsigned{bytes[0]}, unsigned{bytes[1]}, unsigned{bytes[2]}, unsigned{bytes[3]},
            static_cast<int>(result));
    return result;
}

int32_t CloseDevice(int32_t handle)
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    const bool open = handle > 0 && handle == c.openHandle;
    const std::int32_t result = open ? kOk : kNotOpen;
    remember(c, {EPICIO_CLOSE_DEVICE, handle, 0, {0, 0, 0, 0}, result});
    // Logged while still open: the close goes to the file the card opened with.
    logLine(c, "CloseDevice %d", static_cast<int>(handle));
    if (open) c.openHandle = 0;
    return result;
}

size_t epicio_test_call_count(void)
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    return c.count;
}

int epicio_test_call(size_t index, epicio_call* out)
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    if (!out || index >= c.count) return 0;
    *out = c.record[(c.first + index) & kRecordMask];
    return 1;
}

uint64_t epicio_test_dropped(void)
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    return c.dropped;
}

void epicio_test_reset(void)
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    c.openHandle = 0;
    c.lastHandle = 0;
    c.first = 0;
    c.count = 0;
    c.dropped = 0;
    c.pigeonholes.clear();
    c.directSent.reset();
}

int32_t epicio_card_handle(void)
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    return c.openHandle;
}

int epicio_pigeonhole(int32_t pigeonhole, uint8_t out[4])
{
    Card& c = card();
    std::lock_guard lock(c.mutex);
    const std::array<std::uint8_t, 4>* bytes = stored(c, pigeonhole);
    if (!bytes || !out) return 0;
    std::memcpy(out, bytes->data(), 4);
    return 1;
}

}  // extern "C"
