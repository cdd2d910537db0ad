/*
 * Lets the station set outputs without waiting for the device. A QueuedBoard setter checks its
 * arguments, send() drops values equal to the last one accepted, and BoardWriter::submit() queues
 * the rest for one writer thread, which calls BoardPort::perform(). The queue is m_order, which
 * gives the turn, plus m_jobs, which holds the newest value for each board and key; both change
 * together under m_mutex. Failures are collected there until takeFailures() fetches them.
 */
#include "devices/queued_board.h"

#include <chrono>
#include <cmath>

namespace devices {

// Compares only the member that the kind uses; the operation and index are not looked at, because
// callers compare jobs under the same key.
bool WriteJob::sameValue(const WriteJob& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case WriteValue::Kind::Number:
        return number == other.number;
    case WriteValue::Kind::Flag:
        return flag == other.flag;
    case WriteValue::Kind::Position:
        return position == other.position;
    case WriteValue::Kind::Text:
        return text == other.text;
    }
    return false;
}

// ---- BoardWriter ----

BoardWriter::BoardWriter(std::function<void()> wake) : m_wake(std::move(wake)), m_thread([this] { run(); }) {}

// Waits for no queued job, but the join lets a call in progress end.
BoardWriter::~BoardWriter() { finish(0); }

void BoardWriter::submit(const std::shared_ptr<QueuedBoard>& board, std::uint32_t key, WriteJob job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        // try_emplace leaves job untouched when the key exists, so it can still be moved from
        // below.
        const auto [it, added] = m_jobs.try_emplace({board.get(), key}, std::move(job));
        if (!added) {
            it->second = std::move(job);
            return;  // still queued: it goes out with the newer value, in its old place
        }
        // The shared pointer keeps the board alive while queued, so the raw pointer in the m_jobs
        // key cannot come to mean another board.
        m_order.push_back({board, key});
    }
    m_work.notify_one();
}

std::vector<BoardWriter::Failure> BoardWriter::takeFailures()
{
    std::lock_guard lock(m_mutex);
    std::vector<Failure> out;
    out.swap(m_failures);
    return out;
}

bool BoardWriter::waitIdle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough: the last job has left it while its call still runs, which
    // m_busy shows.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return (m_order.empty() && !m_busy) || !m_thread.joinable(); });
}

void BoardWriter::finish(int timeoutMs)
{
    // A positive timeout gives queued jobs a chance to go out; whatever is left after it is
    // dropped.
    if (timeoutMs > 0)
        waitIdle(timeoutMs);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_order.clear();
        m_jobs.clear();
    }
    m_work.notify_one();
    // A thread cannot join itself, so a call from the writer thread only asks it to stop.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    m_idle.notify_all();
}

void BoardWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stop || !m_order.empty(); });
        if (m_stop)
            break;
        Queued next = std::move(m_order.front());
        m_order.pop_front();
        const auto it = m_jobs.find({next.board.get(), next.key});
        WriteJob job = std::move(it->second);
        // Removed before the call, so a newer value submitted meanwhile is queued as a job of its
        // own and not lost.
        m_jobs.erase(it);
        m_busy = true;
        // The device call can be slow, and submit() must not wait for it.
        lock.unlock();

        std::string description;
        const std::int32_t code = next.board->port().perform(job, description);

        lock.lock();
        m_busy = false;
        if (code != 0) {
            m_failures.push_back({next.board, next.key, std::move(job), code, std::move(description)});
            // Released before the wake, so that whatever it runs can call takeFailures() without a
            // deadlock.
            lock.unlock();
            if (m_wake)
                m_wake();
            lock.lock();
        }
        // Checked after the lock is taken again, as new jobs may have come in during the call.
        if (m_order.empty())
            m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

// ---- QueuedBoard ----

namespace {

bool inRange(int index, int count) { return index >= 0 && index < count; }

}  // namespace

QueuedBoard::QueuedBoard(BoardShape shape, BoardWriter& writer, std::shared_ptr<BoardPort> port)
    : m_shape(std::move(shape)),
      m_kind(kindOfClass(m_shape.className).value_or(BoardKind::Other)),
      m_writer(writer),
      m_port(std::move(port))
{
}

void QueuedBoard::setAttached(bool attached)
{
    if (m_closed)
        return;
    // Only a real change from detached to attached forgets the sent values; the board lost them,
    // so equal ones must go out again.
    if (attached && !m_attached)
        m_sent.clear();
    m_attached = attached;
}

void QueuedBoard::grow(int outputs, int motors, int lines)
{
    if (lines > m_shape.lines)
        m_shape.lines = lines;
    if (outputs > m_shape.outputs)
        m_shape.outputs = outputs;
    if (motors > m_shape.motors)
        m_shape.motors = motors;
}

std::optional<int> QueuedBoard::ledCount() const
{
    return m_attached && m_kind == BoardKind::Led ? std::optional<int>(m_shape.outputs) : std::nullopt;
}

std::optional<int> QueuedBoard::numOutputs() const
{
    return m_attached && m_kind == BoardKind::InterfaceKit ? std::optional<int>(m_shape.outputs) : std::nullopt;
}

std::optional<int> QueuedBoard::numMotors() const
{
    return m_attached && m_kind == BoardKind::Servo ? std::optional<int>(m_shape.motors) : std::nullopt;
}

// Unchanged since the last write that was sent (and has not failed): nothing to do, and the
// write counts as done.
bool QueuedBoard::send(WriteJob job)
{
    // The key joins operation and index, so LED 3 and LED 4 are remembered separately.
    const std::uint32_t key = writeKey(job.op, job.index);
    const auto it = m_sent.find(key);
    if (it != m_sent.end() && it->second.sameValue(job))
        return true;
    if (it != m_sent.end())
        it->second = job;
    else
        m_sent.emplace(key, job);
    // Remembered first, as the move empties job.
    m_writer.submit(shared_from_this(), key, std::move(job));
    return true;
}

bool QueuedBoard::setDiscreteLED(int led, std::int32_t brightness)
{
    if (!m_attached || m_kind != BoardKind::Led || !inRange(led, m_shape.outputs) || brightness < 0 ||
        brightness > kLedMaxBrightness)
        return false;
    return send(numberJob(Operation::DiscreteLED, led, brightness));
}

bool QueuedBoard::setOutputState(int output, bool on)
{
    if (!m_attached || m_kind != BoardKind::InterfaceKit || !inRange(output, m_shape.outputs))
        return false;
    return send(flagJob(Operation::OutputState, output, on));
}

bool QueuedBoard::setDisplayString(int line, std::string_view text)
{
    if (!m_attached || (m_kind != BoardKind::TextLcd && m_kind != BoardKind::TextLed) ||
        !inRange(line, m_shape.lines))
        return false;
    return send(textJob(Operation::DisplayString, line, text));
}

bool QueuedBoard::setBrightness(std::int32_t value)
{
    if (!m_attached || (m_kind != BoardKind::TextLcd && m_kind != BoardKind::TextLed) || value < 0 ||
        value > kDisplayMaxBrightness)
        return false;
    // Index -1 marks a setting of the whole board, not of one line or output.
    return send(numberJob(Operation::Brightness, -1, value));
}

bool QueuedBoard::setBacklight(bool on)
{
    if (!m_attached || m_kind != BoardKind::TextLcd)
        return false;
    return send(flagJob(Operation::Backlight, -1, on));
}

bool QueuedBoard::setCursorOn(bool on)
{
    if (!m_attached || m_kind != BoardKind::TextLcd)
        return false;
    return send(flagJob(Operation::CursorOn, -1, on));
}

bool QueuedBoard::setMotorPosition(int motor, float position)
{
    // Written as "not outside" so that NaN is refused too.
    if (!m_attached || m_kind != BoardKind::Servo || !inRange(motor, m_shape.motors) ||
        !(position >= kServoMinPosition && position <= kServoMaxPosition))
        return false;
    return send(positionJob(Operation::MotorPosition, motor, position));
}

}  // namespace devices
