// Test mode in the running station: one output test at a time on a 20 ms timer of its own, so it
// shows whether or not the simulator runs and the poll with it. Starting another test ends the
// running one first.
#pragma once

#include "station/model/station_model.h"
#include "station/outputs/test_mode.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <string>

namespace station {

class OutputTestRunner : public QObject {
    Q_OBJECT
public:
    OutputTestRunner(StationModel& model, TestBoards boards, QObject* parent = nullptr);

    // Empty when the test runs; else why it cannot (the row does not exist, say), also said.
    std::string start(const TestTarget& target);
    bool running() const { return m_timer.isActive(); }

private:
    void step();

    StationModel& m_model;
    TestBoards m_boards;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::string m_name;
};

// Installs the runner as the model's test handler; the runner lives as long as the model.
void installOutputTests(StationModel& model, DeviceManagement& management);

}  // namespace station
