/*
 * Drives boards through a real BoardWriter thread into a port that records each write instead of
 * touching USB, then checks which writes came out and in what order. The test thread makes the
 * calls and waits for the writer to go idle or finish before it counts the recorded jobs, since
 * the two run side by side. The port can also stop the writer inside a write or make it fail, so a
 * waiting queue or a failure can be set up without relying on timing.
 */
#include "devices/queued_board.h"

#include <gtest/gtest.h>

#include <limits>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devices {
namespace {

// Records what the writer thread carries out; can hold the writer inside a write, and fail.
class RecordingPort final : public BoardPort {
public:
    // Runs on the writer thread. The job is recorded after any hold has ended and also when the
    // write fails, so jobs() counts attempts, not successes.
    std::int32_t perform(const WriteJob& job, std::string& description) override
    {
        std::unique_lock lock(m_mutex);
        m_inside = true;
        m_changed.notify_all();
        // Waiting gives up the mutex; otherwise release() could never lock it to clear the hold.
        m_changed.wait(lock, [this] { return !m_hold; });
        m_inside = false;
        m_jobs.push_back(job);
        m_threads.push_back(std::this_thread::get_id());
        if (m_failWith != 0)
            description = "Not Attached";
        return m_failWith;
    }
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    // Needs hold() before the write: with no hold, m_inside rises and falls under one lock, so
    // this would wait forever.
    void waitInside()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_inside; });
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_changed.notify_all();
    }
    void failWith(std::int32_t code)
    {
        std::lock_guard lock(m_mutex);
        m_failWith = code;
    }
    std::vector<WriteJob> jobs()
    {
        std::lock_guard lock(m_mutex);
        return m_jobs;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_inside = false;
    std::int32_t m_failWith = 0;
    std::vector<WriteJob> m_jobs;
    std::vector<std::thread::id> m_threads;
};

// Members are destroyed in reverse order, so the writer ends its thread before the counter its
// wake-up increments goes away. Tests declare their boards after the fixture because a board keeps
// a reference to the writer.
struct Fixture {
    std::atomic<int> wakes{0};
    BoardWriter writer{[this] { ++wakes; }};
    std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>();

    std::shared_ptr<QueuedBoard> board(std::string className, int outputs = 0, int lines = 0, int motors = 0)
    {
        BoardShape shape{std::move(className), 101, 1.0f, outputs, lines, motors};
        auto b = std::make_shared<QueuedBoard>(std::move(shape), writer, port);
        // A new board starts unattached and would refuse the writes.
        b->setAttached(true);
        return b;
    }
};

TEST(QueuedBoard, OnlyChangesReachTheBoardAndAReturnedBoardIsWrittenAfresh)
{
    Fixture f;
    auto led = f.board("PhidgetLED", 64);
    EXPECT_TRUE(led->setDiscreteLED(3, 75));
    EXPECT_TRUE(led->setDiscreteLED(3, 75));  // unchanged: done without a call
    EXPECT_TRUE(led->setDiscreteLED(4, 75));
    ASSERT_TRUE(f.writer.waitIdle(2000));  // else the change to LED 3 would replace the queued 75
    EXPECT_TRUE(led->setDiscreteLED(3, 0));
    ASSERT_TRUE(f.writer.waitIdle(2000));
    ASSERT_EQ(f.port->jobs().size(), 3u);

    led->setAttached(false);
    EXPECT_FALSE(led->setDiscreteLED(3, 0));  // unplugged: refused, nothing queued
    led->setAttached(true);
    EXPECT_TRUE(led->setDiscreteLED(3, 0));  // same value, but the board came back
    ASSERT_TRUE(f.writer.waitIdle(2000));
    const std::vector<WriteJob> jobs = f.port->jobs();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[3].index, 3);
    EXPECT_EQ(jobs[3].number, 0);
    for (const std::thread::id id : f.port->threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(QueuedBoard, WritesOutsideTheBoardAreRefusedAtTheCall)
{
    Fixture f;
    auto led = f.board("PhidgetLED", 64);
    auto kit = f.board("PhidgetInterfaceKit", 16);
    auto lcd = f.board("PhidgetTextLCD", 0, 2);
    auto servo = f.board("PhidgetServo", 0, 0, 4);
    // The calls run while this array is built; the loop below only reports the results by label.
    // Indexes count from 0, so 64 LEDs end at 63. NaN has its own case because it compares false
    // with both ends of a range.
    struct Case {
        const char* what;
        bool ok;
    } const cases[] = {
        {"LED 63 at 100", led->setDiscreteLED(63, 100)},
        {"LED 64", !led->setDiscreteLED(64, 1)},
        {"LED -1", !led->setDiscreteLED(-1, 1)},
        {"brightness 101", !led->setDiscreteLED(0, 101)},
        {"brightness -1", !led->setDiscreteLED(0, -1)},
        {"output on an LED-64", !led->setOutputState(0, true)},
        {"output 15", kit->setOutputState(15, true)},
        {"output 16", !kit->setOutputState(16, true)},
        {"line 1", lcd->setDisplayString(1, "HELLO")},
        {"line 2", !lcd->setDisplayString(2, "X")},
        {"display brightness 256", !lcd->setBrightness(256)},
        {"backlight on a servo", !servo->setBacklight(true)},
        {"motor 3 at 233", servo->setMotorPosition(3, 233.0f)},
        {"motor 4", !servo->setMotorPosition(4, 0.0f)},
        {"position 233.5", !servo->setMotorPosition(0, 233.5f)},
        {"position NaN", !servo->setMotorPosition(0, std::numeric_limits<float>::quiet_NaN())},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.ok) << c.what;
    ASSERT_TRUE(f.writer.waitIdle(2000));
    // Each accepted write went to a different board, so none could replace another in the queue
    // and lower the count.
    EXPECT_EQ(f.port->jobs().size(), 4u);  // the four accepted writes, nothing else
    EXPECT_EQ(servo->numMotors(), 4);
    EXPECT_EQ(kit->numOutputs(), 16);
    EXPECT_EQ(led->numOutputs(), std::nullopt);
}

TEST(QueuedBoard, AnOutputWaitingForTheWriterKeepsOnlyItsNewestValue)
{
    Fixture f;
    auto led = f.board("PhidgetLED", 64);
    f.port->hold();
    led->setDiscreteLED(0, 10);  // the writer takes it and waits inside the call
    // Makes sure 10 has left the queue. If it were still pending, 40 would replace it and only two
    // writes would come out.
    f.port->waitInside();
    led->setDiscreteLED(1, 50);
    // 20 queues LED 0 behind LED 1; 30 and 40 then change the value but keep that place, so the
    // order is 0, 1, 0.
    led->setDiscreteLED(0, 20);
    led->setDiscreteLED(0, 30);
    led->setDiscreteLED(0, 40);
    f.port->release();
    ASSERT_TRUE(f.writer.waitIdle(2000));
    const std::vector<WriteJob> jobs = f.port->jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].index, 0);
    EXPECT_EQ(jobs[0].number, 10);
    EXPECT_EQ(jobs[1].index, 1);
    EXPECT_EQ(jobs[1].number, 50);
    EXPECT_EQ(jobs[2].index, 0);  // three values waited for LED 0: only the newest went out
    EXPECT_EQ(jobs[2].number, 40);
}

TEST(QueuedBoard, AFailedWriteComesBackAndIsSentAgainOnceForgotten)
{
    Fixture f;
    auto kit = f.board("PhidgetInterfaceKit", 16);
    f.port->failWith(0x34);
    kit->setOutputState(2, true);
    ASSERT_TRUE(f.writer.waitIdle(2000));
    std::vector<BoardWriter::Failure> failures = f.writer.takeFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, 0x34);
    EXPECT_EQ(failures[0].description, "Not Attached");
    EXPECT_EQ(failures[0].job.index, 2);
    EXPECT_GE(f.wakes.load(), 1);
    EXPECT_TRUE(f.writer.takeFailures().empty());

    f.port->failWith(0);
    kit->setOutputState(2, true);  // still counted as sent until the failure is handed over
    ASSERT_TRUE(f.writer.waitIdle(2000));
    // The value equals the one last sent, so no second attempt was made even though the first
    // failed.
    EXPECT_EQ(f.port->jobs().size(), 1u);
    // Does by hand what the backend's reportFailures() does for a failure whose board still
    // exists.
    failures[0].board.lock()->forget(failures[0].key);
    kit->setOutputState(2, true);
    ASSERT_TRUE(f.writer.waitIdle(2000));
    EXPECT_EQ(f.port->jobs().size(), 2u);
}

TEST(QueuedBoard, FinishWritesWhatIsQueuedAndThenRefusesNothingButDropsIt)
{
    Fixture f;
    auto led = f.board("PhidgetLED", 64);
    // Nothing has been sent to a fresh board yet, so even 0 counts as a change; 64 different LEDs
    // give 64 jobs.
    for (int i = 0; i < 64; ++i)
        led->setDiscreteLED(i, 0);
    f.writer.finish(2000);
    EXPECT_EQ(f.port->jobs().size(), 64u);
    led->setDiscreteLED(0, 100);  // after the end: dropped, no thread to carry it
    EXPECT_EQ(f.port->jobs().size(), 64u);
}

}  // namespace
}  // namespace devices
