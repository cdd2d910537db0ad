#include "station/model/output_test_runner.h"

namespace station {

namespace {
constexpr int kTestStepMs = 20;
}

OutputTestRunner::OutputTestRunner(StationModel& model, TestBoards boards, QObject* parent)
    : QObject(parent), m_model(model), m_boards(std::move(boards))
{
    m_timer.setInterval(kTestStepMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &OutputTestRunner::step);
}

std::string OutputTestRunner::start(const TestTarget& target)
{
    StationState& state = m_model.state();
    if (std::string problem = testTargetProblem(state, target); !problem.empty()) {
        m_model.sayNotice("test " + problem);
        return problem;
    }
    if (state.outputTest) {
        // The running test's output back to rest before the next one starts.
        driveOutputTest(state, m_boards, testSeconds(state.outputTest->grid));
        m_timer.stop();
    }
    state.outputTest = OutputTest{target.grid, target.row};
    m_name = testTargetName(target);
    m_clock.start();
    m_model.sayNotice("testing " + m_name);
    driveOutputTest(state, m_boards, 0.0);
    m_timer.start();
    return {};
}

void OutputTestRunner::step()
{
    if (driveOutputTest(m_model.state(), m_boards, static_cast<double>(m_clock.elapsed()) / 1000.0))
        return;
    m_timer.stop();
    m_model.sayNotice("test of " + m_name + " done");
}

void installOutputTests(StationModel& model, DeviceManagement& management)
{
    TestBoards boards;
    boards.slot = [&management](BoardSlot slot) { return management.slot(slot); };
    boards.servos = [&management] {
        return ServoBoards{management.slot(BoardSlot::FourServo_1), management.slot(BoardSlot::FourServo_2),
                           management.slot(BoardSlot::Servo_1),     management.slot(BoardSlot::Servo_2),
                           management.fourServoFlag(),              management.singleServoFlag()};
    };
    auto* runner = new OutputTestRunner(model, std::move(boards), &model);
    model.setOutputTestHandler([runner](GridId grid, std::size_t row) { return runner->start({grid, row}); });
}

}  // namespace station
