// What the command line asks of a station that has started: the "Switches" tab, the live summary
// on stdout, the EPIC card opened, one output tested, and the run's end after --duration.
#pragma once

#include "station/app/options.h"
#include "station/model/station_model.h"

#include <QElapsedTimer>
#include <QTimer>

namespace station {

class RunRequests {
public:
    // Starts what `options` asks for on `model`; the timers run while this lives.
    RunRequests(StationModel& model, const MondrelOptions& options);
    RunRequests(const RunRequests&) = delete;
    RunRequests& operator=(const RunRequests&) = delete;

private:
    QTimer m_summary;
    QElapsedTimer m_sinceStart;
    QTimer m_duration;
};

}  // namespace station
