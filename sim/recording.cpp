#include "recording.h"

#include "flightdata/byte_order.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace sim {

namespace {

namespace L = recording_layout;
using fd::bytes::loadLe;
using fd::bytes::storeLe;

constexpr std::array<std::uint8_t, L::kMagicSize> kMagic = {'F', '4', 'S', 'I', 'M', 'R', 'E', 'C'};
constexpr std::uint8_t kFrameTag = 'F';
constexpr std::uint8_t kEndTag = 'E';
constexpr std::uint8_t kRaw = 0;
constexpr std::uint8_t kZstdDelta = 1;
constexpr int kLevel = 3;

// The named offsets follow one another as the description lists them.
static_assert(L::kVersion == L::kMagic + L::kMagicSize && L::kFlags == L::kVersion + 2 &&
              L::kModel == L::kFlags + 2 && L::kFrameSize == L::kModel + L::kModelSize &&
              L::kHeaderSize == L::kFrameSize + 4);
static_assert(L::kTimestamp == L::kTag + 1 && L::kEncoding == L::kTimestamp + 8 && L::kLength == L::kEncoding + 1 &&
              L::kCrc == L::kLength + 4 && L::kFrameHeaderSize == L::kCrc + 4);
static_assert(L::kFrameCount == L::kTag + 1 && L::kEndSize == L::kFrameCount + 8);

// The checksum covers the stored record (timestamp, encoding, length and payload), so any change
// to the file is caught, also one that a decompressor would pass over.
std::uint32_t frameCrc(const std::uint8_t* fields, const std::uint8_t* payload, std::size_t payloadSize)
{
    return crc32({payload, payloadSize}, crc32({fields, L::kCheckedFieldsSize}));
}

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}


// Decodes one payload into `bytes` (holding the previous frame). False when the payload is not a
// zstd frame of exactly `bytes.size()` bytes.
bool decodePayload(ZSTD_DCtx* ctx, std::uint8_t encoding, const std::uint8_t* payload, std::size_t size,
                   std::vector<std::uint8_t>& bytes)
{
    if (encoding == kRaw) {
        if (size != bytes.size()) return false;
        std::memcpy(bytes.data(), payload, size);
        return true;
    }
    std::vector<std::uint8_t> delta(bytes.size());
    const std::size_t n = ZSTD_decompressDCtx(ctx, delta.data(), delta.size(), payload, size);
    if (ZSTD_isError(n) || n != delta.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= delta[i];
    return true;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc)
{
    const auto& table = crcTable();
    crc = ~crc;
    for (const std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

struct Recording::Decoder {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    ~Decoder() { ZSTD_freeDCtx(ctx); }
};

Recording::Recording() : m_decoder(std::make_unique<Decoder>()) {}
Recording::~Recording() = default;

struct RecordingWriter::Context {
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    ~Context() { ZSTD_freeCCtx(ctx); }
};

RecordingWriter::RecordingWriter(fd::MemoryModel model)
    : m_model(model), m_size(fd::modelInfo(model).areaSize), m_previous(m_size, 0),
      m_context(std::make_unique<Context>())
{
}

RecordingWriter::~RecordingWriter() = default;

std::vector<std::uint8_t> RecordingWriter::header() const
{
    std::vector<std::uint8_t> h(L::kHeaderSize, 0);
    std::memcpy(h.data() + L::kMagic, kMagic.data(), kMagic.size());
    storeLe(h.data() + L::kVersion, kRecordingVersion);
    storeLe(h.data() + L::kFlags, std::uint16_t{0});
    const std::string_view code = fd::modelInfo(m_model).code;
    std::memcpy(h.data() + L::kModel, code.data(), std::min(code.size(), L::kModelSize));  // NUL-padded
    storeLe(h.data() + L::kFrameSize, static_cast<std::uint32_t>(m_size));
    return h;
}

bool RecordingWriter::frame(std::uint64_t timestampUs, std::span<const std::uint8_t> bytes,
                            std::vector<std::uint8_t>& out)
{
    if (bytes.size() != m_size) return false;
    std::vector<std::uint8_t> delta(m_size);
    for (std::size_t i = 0; i < m_size; ++i) delta[i] = bytes[i] ^ m_previous[i];
    std::vector<std::uint8_t> packed(ZSTD_compressBound(m_size));
    std::size_t packedSize = ZSTD_compressCCtx(m_context->ctx, packed.data(), packed.size(),
                                               delta.data(), delta.size(), kLevel);
    const bool compress = !ZSTD_isError(packedSize) && packedSize < m_size;
    if (!compress) packedSize = m_size;

    const std::uint8_t* payload = compress ? packed.data() : bytes.data();
    const std::size_t at = out.size();
    out.resize(at + L::kFrameHeaderSize);
    std::uint8_t* record = out.data() + at;
    record[L::kTag] = kFrameTag;
    storeLe(record + L::kTimestamp, timestampUs);
    record[L::kEncoding] = compress ? kZstdDelta : kRaw;
    storeLe(record + L::kLength, static_cast<std::uint32_t>(packedSize));
    storeLe(record + L::kCrc, frameCrc(record + L::kTimestamp, payload, packedSize));
    out.insert(out.end(), payload, payload + packedSize);
    std::memcpy(m_previous.data(), bytes.data(), m_size);
    ++m_frames;
    return true;
}

std::vector<std::uint8_t> RecordingWriter::end() const
{
    std::vector<std::uint8_t> e(L::kEndSize);
    e[L::kTag] = kEndTag;
    storeLe(e.data() + L::kFrameCount, m_frames);
    return e;
}

struct RecordingReader::Decoder {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    ~Decoder() { ZSTD_freeDCtx(ctx); }
};

RecordingReader::RecordingReader(std::istream& in, fd::MemoryModel model)
    : m_in(in), m_decoder(std::make_unique<Decoder>()), m_model(model),
      m_frameSize(fd::modelInfo(model).areaSize), m_pos(kRecordingHeaderSize)
{
}

RecordingReader::~RecordingReader() = default;

namespace {

// Reads up to `n` bytes; the count read.
std::size_t readSome(std::istream& in, std::uint8_t* to, std::size_t n)
{
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount());
}

}  // namespace

std::unique_ptr<RecordingReader> RecordingReader::open(std::istream& in, std::string& error)
{
    auto fail = [&](std::size_t offset, const std::string& what) {
        error = what + " at byte " + std::to_string(offset);
        return nullptr;
    };
    std::array<std::uint8_t, L::kHeaderSize> h{};
    const std::uint8_t* p = h.data();
    if (readSome(in, h.data(), h.size()) < h.size() || std::memcmp(p + L::kMagic, kMagic.data(), kMagic.size()) != 0)
        return fail(0, "not an f4sim recording (no F4SIMREC header)");
    if (const auto version = loadLe<std::uint16_t>(p + L::kVersion); version != kRecordingVersion)
        return fail(L::kVersion, "unsupported recording version " + std::to_string(version));
    if (loadLe<std::uint16_t>(p + L::kFlags) != 0) return fail(L::kFlags, "unknown recording flags");
    std::string code(reinterpret_cast<const char*>(p + L::kModel), L::kModelSize);
    code.resize(std::strlen(code.c_str()));
    const auto model = fd::modelFromCode(code);
    if (!model) return fail(L::kModel, "unknown memory model in recording");
    const std::size_t frameSize = fd::modelInfo(*model).areaSize;
    if (const auto stored = loadLe<std::uint32_t>(p + L::kFrameSize); stored != frameSize)
        return fail(L::kFrameSize, "frame size " + std::to_string(stored) + " does not match the " + code + " layout");
    return std::unique_ptr<RecordingReader>(new RecordingReader(in, *model));
}

RecordingReader::Next RecordingReader::next(std::vector<std::uint8_t>& bytes, Frame& fr, std::string& error)
{
    auto fail = [&](std::size_t offset, const std::string& what) {
        error = what + " at byte " + std::to_string(offset);
        return Next::Fault;
    };
    const std::size_t pos = m_pos;
    std::array<std::uint8_t, L::kFrameHeaderSize> h{};
    const std::size_t got = readSome(m_in, h.data(), 1);
    if (got == 0) return fail(pos, m_in.bad() ? "cannot read the recording" : "recording is truncated (no end record)");
    const std::uint8_t tag = h[L::kTag];
    if (tag == kEndTag) {
        if (readSome(m_in, h.data() + 1, L::kEndSize - 1) < L::kEndSize - 1)
            return fail(pos, "recording is truncated (short end record)");
        if (const auto count = loadLe<std::uint64_t>(h.data() + L::kFrameCount); count != m_count)
            return fail(pos, "end record counts " + std::to_string(count) + " frames, the file holds " +
                                 std::to_string(m_count));
        if (m_in.peek() != std::istream::traits_type::eof()) return fail(pos + L::kEndSize, "data after the end record");
        if (m_count == 0) return fail(kRecordingHeaderSize, "recording holds no frames");
        m_in.clear();
        return Next::End;
    }
    if (tag != kFrameTag) return fail(pos, "bad record tag");
    if (readSome(m_in, h.data() + 1, L::kFrameHeaderSize - 1) < L::kFrameHeaderSize - 1)
        return fail(pos, "recording is truncated (short frame header)");
    fr.timestampUs = loadLe<std::uint64_t>(h.data() + L::kTimestamp);
    fr.encoding = h[L::kEncoding];
    fr.payloadSize = loadLe<std::uint32_t>(h.data() + L::kLength);
    fr.crc = loadLe<std::uint32_t>(h.data() + L::kCrc);
    fr.payloadOffset = pos + L::kFrameHeaderSize;
    if (fr.encoding != kRaw && fr.encoding != kZstdDelta) return fail(pos + L::kEncoding, "unknown frame encoding");
    if ((fr.encoding == kRaw && fr.payloadSize != m_frameSize) || fr.payloadSize > ZSTD_compressBound(m_frameSize))
        return fail(pos + L::kLength, "bad frame length " + std::to_string(fr.payloadSize));
    m_payload.resize(fr.payloadSize);
    if (readSome(m_in, m_payload.data(), fr.payloadSize) < fr.payloadSize)
        return fail(pos, "recording is truncated (short frame)");
    if (frameCrc(h.data() + L::kTimestamp, m_payload.data(), fr.payloadSize) != fr.crc)
        return fail(pos, "frame checksum mismatch");
    if (m_count > 0 && fr.timestampUs < m_lastTime) return fail(pos + L::kTimestamp, "timestamp goes backwards");
    if (bytes.size() != m_frameSize ||
        !decodePayload(m_decoder->ctx, fr.encoding, m_payload.data(), fr.payloadSize, bytes))
        return fail(fr.payloadOffset, "frame does not decompress to " + std::to_string(m_frameSize) + " bytes");
    m_lastTime = fr.timestampUs;
    ++m_count;
    m_pos = fr.payloadOffset + fr.payloadSize;
    return Next::Frame;
}

bool RecordingReader::rewind()
{
    m_in.clear();
    m_in.seekg(static_cast<std::streamoff>(kRecordingHeaderSize));
    if (!m_in) return false;
    m_pos = kRecordingHeaderSize;
    m_count = 0;
    m_lastTime = 0;
    return true;
}

namespace {

// The bytes of a file already in memory, as a stream for the reader.
class MemoryBuffer final : public std::streambuf {
public:
    explicit MemoryBuffer(std::vector<std::uint8_t>& bytes)
    {
        char* begin = reinterpret_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

}  // namespace

std::unique_ptr<Recording> Recording::parse(std::vector<std::uint8_t> file, std::string& error)
{
    MemoryBuffer buffer(file);
    std::istream in(&buffer);
    const auto reader = RecordingReader::open(in, error);
    if (!reader) return nullptr;
    std::unique_ptr<Recording> rec(new Recording);
    rec->m_model = reader->model();
    rec->m_frameSize = reader->frameSize();
    std::vector<std::uint8_t> bytes(rec->m_frameSize, 0);
    for (;;) {
        Frame fr{};
        const auto next = reader->next(bytes, fr, error);
        if (next == RecordingReader::Next::Fault) return nullptr;
        if (next == RecordingReader::Next::End) break;
        rec->m_frames.push_back(fr);
    }
    rec->m_file = std::move(file);
    return rec;
}

bool Recording::decode(std::size_t index, std::vector<std::uint8_t>& bytes) const
{
    if (index >= m_frames.size() || bytes.size() != m_frameSize) return false;
    const Frame& fr = m_frames[index];
    return decodePayload(m_decoder->ctx, fr.encoding, m_file.data() + fr.payloadOffset, fr.payloadSize, bytes);
}

}  // namespace sim
