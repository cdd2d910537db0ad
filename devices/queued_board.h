// A real board as the station sees it, for backends whose library call takes a USB round trip
// (about a millisecond): the station's write is checked against the board's ranges and compared
// with what was last sent to that output; only a change is queued, and one writer thread carries
// the queue out, so the station's thread never waits on USB.
//
// The queue holds at most one pending write per output: a newer value for an output whose write
// has not started replaces the older one, so a slow board shows the latest value late but the
// queue never grows past the number of outputs. A write the library refuses comes back as a
// failure (on the station's thread, through the backend's deliver()), and the output is written
// again by the next write to it; plugging a board in again forgets everything sent to it.
#pragma once

#include "devices/device.h"
#include "devices/virtual_device.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace devices {

// One write queued for a board.
struct WriteJob : HeldWrite {
    bool sameValue(const WriteJob& other) const;
};

// The job of one write, by the kind of its value; `index` -1 for an operation without one.
inline WriteJob emptyJob(Operation op, int index, WriteValue::Kind kind)
{
    WriteJob job;
    job.op = op;
    job.index = index;
    job.kind = kind;
    return job;
}
inline WriteJob numberJob(Operation op, int index, std::int32_t number)
{
    WriteJob job = emptyJob(op, index, WriteValue::Kind::Number);
    job.number = number;
    return job;
}
inline WriteJob flagJob(Operation op, int index, bool flag)
{
    WriteJob job = emptyJob(op, index, WriteValue::Kind::Flag);
    job.flag = flag;
    return job;
}
inline WriteJob positionJob(Operation op, int index, float position)
{
    WriteJob job = emptyJob(op, index, WriteValue::Kind::Position);
    job.position = position;
    return job;
}
inline WriteJob textJob(Operation op, int index, std::string_view text)
{
    WriteJob job = emptyJob(op, index, WriteValue::Kind::Text);
    job.text.assign(text);
    return job;
}

// The vendor side of one board, called on the writer thread only.
class BoardPort {
public:
    virtual ~BoardPort() = default;
    // Carries out one write; 0 when the library took it, else its error code with `description`
    // set to the library's text for it.
    virtual std::int32_t perform(const WriteJob& job, std::string& description) = 0;
};

class QueuedBoard;

// The one writer thread of a backend.
class BoardWriter {
public:
    // `wake` is called on the writer thread whenever a failure waits for takeFailures().
    explicit BoardWriter(std::function<void()> wake);
    ~BoardWriter();  // finish(0)
    BoardWriter(const BoardWriter&) = delete;
    BoardWriter& operator=(const BoardWriter&) = delete;

    void submit(const std::shared_ptr<QueuedBoard>& board, std::uint32_t key, WriteJob job);

    struct Failure {
        std::weak_ptr<QueuedBoard> board;
        std::uint32_t key = 0;
        WriteJob job;
        std::int32_t code = 0;
        std::string description;
    };
    std::vector<Failure> takeFailures();

    // Waits until the queue is empty and no write runs, or `timeoutMs` has passed; false on a timeout.
    bool waitIdle(int timeoutMs);
    // Writes what is queued (within `timeoutMs`), then stops the thread; later submits are dropped.
    void finish(int timeoutMs);

private:
    struct Queued {
        std::shared_ptr<QueuedBoard> board;
        std::uint32_t key;
    };
    void run();

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    // The outputs in the order their first pending write came; the value waits in m_jobs, where a
    // newer one replaces it.
    std::deque<Queued> m_order;
    std::map<std::pair<const QueuedBoard*, std::uint32_t>, WriteJob> m_jobs;
    std::vector<Failure> m_failures;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

// What a board of the five kinds has, as its library reports it.
struct BoardShape {
    std::string className;
    std::int32_t serial = 0;
    float version = 0.0f;
    int outputs = 0;  // LED-64: its LEDs; InterfaceKit: its digital outputs
    int lines = 0;    // text displays
    int motors = 0;   // servos
};

class QueuedBoard final : public Device, public std::enable_shared_from_this<QueuedBoard> {
public:
    QueuedBoard(BoardShape shape, BoardWriter& writer, std::shared_ptr<BoardPort> port);

    // ---- Device ----
    std::string_view className() const override { return m_shape.className; }
    std::int32_t serialNumber() const override { return m_shape.serial; }
    float version() const override { return m_shape.version; }
    std::optional<int> ledCount() const override;
    std::optional<int> numOutputs() const override;
    std::optional<int> numMotors() const override;
    bool setDiscreteLED(int led, std::int32_t brightness) override;
    bool setOutputState(int output, bool on) override;
    bool setDisplayString(int line, std::string_view text) override;
    bool setBrightness(std::int32_t value) override;
    bool setBacklight(bool on) override;
    bool setCursorOn(bool on) override;
    bool setMotorPosition(int motor, float position) override;

    // ---- For the backend, on the station's thread ----
    const BoardShape& shape() const { return m_shape; }
    BoardPort& port() { return *m_port; }
    bool attached() const { return m_attached; }
    // Plugged in: nothing counts as sent. Unplugged: every write is refused.
    void setAttached(bool attached);
    // What the library says the board has, once it knows: the board grows to it.
    void grow(int outputs, int motors, int lines = 0);
    // The write under `key` failed: the next write to it goes out whatever its value.
    void forget(std::uint32_t key) { m_sent.erase(key); }
    // From now on every write is refused (the backend is closing).
    void close() { m_closed = true; m_attached = false; }

private:
    bool send(WriteJob job);
    BoardKind kind() const { return m_kind; }

    BoardShape m_shape;
    BoardKind m_kind;
    BoardWriter& m_writer;
    std::shared_ptr<BoardPort> m_port;
    bool m_attached = false;
    bool m_closed = false;
    std::unordered_map<std::uint32_t, WriteJob> m_sent;
};

// Key of one output of a board: the operation and the index.
constexpr std::uint32_t writeKey(Operation op, int index)
{
    return (static_cast<std::uint32_t>(op) << 16) | static_cast<std::uint32_t>(index & 0xffff);
}

}  // namespace devices
