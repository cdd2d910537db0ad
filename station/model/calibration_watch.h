// Live calibration: the station watches Mondrel.cfg and reads its [CALIBRATION] section again
// whenever the file is saved, so a needle follows an edit of its breakpoints at the next poll.
// A file that fails the check keeps the table in use and says why; the rest of the file is read
// at start-up only. Editors that save by writing a new file and renaming it over the old one are
// followed too (the folder is watched as well as the file).
#pragma once

#include "station/core/calibration.h"
#include "station/model/station_model.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <optional>
#include <string>

namespace station {

class CalibrationWatch : public QObject {
    Q_OBJECT
public:
    // `path` is the file the station loaded at start-up, as it was named.
    CalibrationWatch(StationModel& model, std::string path, QObject* parent = nullptr);

    // Reads the file now (the watcher calls it a moment after each change).
    void reload();

private:
    void watch();

    StationModel& m_model;
    std::string m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;  // an editor's save is often several writes: read once they are done
    std::optional<CalibrationRows> m_rows;
    QByteArray m_lastBytes;
};

}  // namespace station
