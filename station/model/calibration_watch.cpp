#include "station/model/calibration_watch.h"

#include <QFile>
#include <QFileInfo>

namespace station {

namespace {
constexpr int kSettleMs = 100;
}

CalibrationWatch::CalibrationWatch(StationModel& model, std::string path, QObject* parent)
    : QObject(parent), m_model(model), m_path(std::move(path))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &CalibrationWatch::reload);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    // What start-up read is the starting point: only a change after it is news.
    QFile file(QString::fromStdString(m_path));
    if (file.open(QIODevice::ReadOnly)) {
        m_lastBytes = file.readAll();
        const ConfigParseResult parsed = parseConfigFile(std::string_view(m_lastBytes.constData(), m_lastBytes.size()));
        if (!parsed.error)
            m_rows = calibrationRows(parsed.config);
    }
    watch();
}

void CalibrationWatch::watch()
{
    const QString file = QString::fromStdString(m_path);
    const QString folder = QFileInfo(file).absolutePath();
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    // A file replaced by a rename is no longer watched: watch the new one.
    if (!m_watcher.files().contains(file) && QFileInfo::exists(file))
        m_watcher.addPath(file);
}

void CalibrationWatch::reload()
{
    watch();
    QFile file(QString::fromStdString(m_path));
    if (!file.open(QIODevice::ReadOnly))
        return;  // between an editor's delete and its new file: the next change reads it
    const QByteArray bytes = file.readAll();
    if (bytes == m_lastBytes)
        return;
    m_lastBytes = bytes;
    CalibrationReload r = reloadCalibrations(std::string_view(bytes.constData(), bytes.size()), m_rows);
    m_rows = std::move(r.rows);
    const std::string name = QFileInfo(QString::fromStdString(m_path)).fileName().toStdString();
    switch (r.outcome) {
    case CalibrationReload::Outcome::Unchanged: return;
    case CalibrationReload::Outcome::Kept: break;
    case CalibrationReload::Outcome::Replaced:
        m_model.state().calibrations = std::move(r.calibrations);
        break;
    }
    m_model.sayNotice(name + ": " + r.message);
}

}  // namespace station
