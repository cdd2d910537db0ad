// The f4sim recording format, version 1. All numbers are little-endian.
//
//   header, 20 bytes:
//     0  8  magic "F4SIMREC"
//     8  2  format version, 1
//    10  2  flags, 0 (reserved)
//    12  4  memory model code, ASCII padded with NUL: "OF", "BMS2" or "AF"
//    16  4  frame size in bytes: the model's area size (1948 for OF and AF, 1320 for BMS2)
//   then any number of frame records:
//     0  1  tag 'F'
//     1  8  timestamp, microseconds since the recording started, never decreasing
//     9  1  encoding: 0 = the frame's bytes as they are; 1 = a zstd frame holding the bytes XORed
//           with the previous frame's (all zeros before the first frame)
//    10  4  payload length in bytes (exactly the frame size for encoding 0)
//    14  4  CRC-32 (IEEE, as zlib computes it) of bytes 1 to 13 of this record followed by the payload
//    18  n  payload
//   and one end record, after which the file ends:
//     0  1  tag 'E'
//     1  8  number of frame records
//
// A writer picks per frame whichever encoding is smaller, so a recording compresses where frames
// repeat and costs at most the raw size where they do not. A file without its end record was cut
// short. The reader checks the header before anything else, then every length, the model, the
// checksum and the order of timestamps, and reports the first fault it finds with its byte offset.
#pragma once

#include "flightdata/memory_model.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::uint16_t kRecordingVersion = 1;

// The offsets of the description above, in the order it lists them.
namespace recording_layout {
// header
inline constexpr std::size_t kMagic = 0, kMagicSize = 8;
inline constexpr std::size_t kVersion = 8;     // 2 bytes
inline constexpr std::size_t kFlags = 10;      // 2 bytes
inline constexpr std::size_t kModel = 12, kModelSize = 4;
inline constexpr std::size_t kFrameSize = 16;  // 4 bytes
inline constexpr std::size_t kHeaderSize = 20;
// frame record, from its tag
inline constexpr std::size_t kTag = 0;
inline constexpr std::size_t kTimestamp = 1;   // 8 bytes
inline constexpr std::size_t kEncoding = 9;    // 1 byte
inline constexpr std::size_t kLength = 10;     // 4 bytes
inline constexpr std::size_t kCrc = 14;        // 4 bytes, over kTimestamp up to kCrc and the payload
inline constexpr std::size_t kFrameHeaderSize = 18;
inline constexpr std::size_t kCheckedFieldsSize = kCrc - kTimestamp;
// end record, from its tag
inline constexpr std::size_t kFrameCount = 1;  // 8 bytes
inline constexpr std::size_t kEndSize = 9;
}  // namespace recording_layout

inline constexpr std::size_t kRecordingHeaderSize = recording_layout::kHeaderSize;

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

class RecordingWriter {
public:
    explicit RecordingWriter(fd::MemoryModel model);
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    std::vector<std::uint8_t> header() const;
    // The record of one frame of exactly the model's area size (false otherwise, nothing written).
    bool frame(std::uint64_t timestampUs, std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
    std::vector<std::uint8_t> end() const;
    std::uint64_t frames() const { return m_frames; }

private:
    struct Context;
    fd::MemoryModel m_model;
    std::size_t m_size;
    std::vector<std::uint8_t> m_previous;
    std::uint64_t m_frames = 0;
    std::unique_ptr<Context> m_context;
};

// Reads a recording from a stream record by record, checking each as it comes: the header first,
// then every frame's length, checksum, timestamp order and payload, then the end record. It holds
// one frame at a time, so a file of any size costs the same memory, and a file that is not a
// recording is refused after its first 20 bytes.
class RecordingReader {
public:
    struct Frame {
        std::uint64_t timestampUs;
        std::uint8_t encoding;
        std::size_t payloadOffset, payloadSize;
        std::uint32_t crc;
    };
    enum class Next : std::uint8_t { Frame, End, Fault };

    // Reads and checks the header; on failure returns null and sets `error` (one line, no file
    // name). The stream must stay alive as long as the reader.
    static std::unique_ptr<RecordingReader> open(std::istream& in, std::string& error);
    ~RecordingReader();

    fd::MemoryModel model() const { return m_model; }
    std::size_t frameSize() const { return m_frameSize; }
    std::uint64_t framesRead() const { return m_count; }

    // The next record. Frame: `bytes` (the previous frame's bytes, zeros before the first) now
    // holds the frame and `frame` describes it. End: the end record was read, its count matches
    // and nothing follows it. Fault: `error` says what, with the byte offset.
    Next next(std::vector<std::uint8_t>& bytes, Frame& frame, std::string& error);
    // Back to the first frame, for another pass; false when the stream cannot seek.
    bool rewind();

private:
    struct Decoder;
    RecordingReader(std::istream& in, fd::MemoryModel model);
    std::istream& m_in;
    std::unique_ptr<Decoder> m_decoder;
    fd::MemoryModel m_model;
    std::size_t m_frameSize;
    std::size_t m_pos = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_lastTime = 0;
    std::vector<std::uint8_t> m_payload;
};

// A validated recording: the frames' positions in the file, decoded one after another.
class Recording {
public:
    using Frame = RecordingReader::Frame;

    // Checks the whole file; on failure returns null and sets `error` (one line, no file name).
    static std::unique_ptr<Recording> parse(std::vector<std::uint8_t> file, std::string& error);

    fd::MemoryModel model() const { return m_model; }
    std::size_t frameSize() const { return m_frameSize; }
    const std::vector<Frame>& frames() const { return m_frames; }

    // Decodes frame `index` given the bytes of frame index - 1 in `bytes` (zeros for frame 0); the
    // result replaces `bytes`. Frames were checked by parse, so this only fails on a misuse.
    bool decode(std::size_t index, std::vector<std::uint8_t>& bytes) const;

    ~Recording();

private:
    struct Decoder;
    Recording();
    std::vector<std::uint8_t> m_file;
    std::unique_ptr<Decoder> m_decoder;
    fd::MemoryModel m_model{};
    std::size_t m_frameSize = 0;
    std::vector<Frame> m_frames;
};

}  // namespace sim
