/*
 * Runs CalibrationWatch against a real file in a temporary folder, with the event loop pumped so
 * that file signals and the settle timer are delivered. The tests save the file in different ways
 * and look at the outcome in the model: the position for an adjusted 50 and the notice shown.
 * SetUp() writes the file first, because the watch takes what it finds at construction as its
 * starting point.
 */
#include "station/model/calibration_watch.h"

#include "testing/event_pump.h"
#include "testing/qt_app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace station {
namespace {

const QByteArray kHead = "[PTLED-1]\r\n[PTLED-2]\r\n[PTLCD-1]\r\n[PTLCD-2]\r\n[EPICAnalogs]\r\n[CALIBRATION]\r\n";

class Watch : public ::testing::Test {
protected:
    void SetUp() override
    {
        suitetest::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("Mondrel.cfg");
        write(m_path, kHead + "P4SERVO-1,0,0..200,0:0 100:100\r\n");
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The position motor 0 of the first board is sent for an adjusted 50; empty uncalibrated.
    std::optional<double> at50() const
    {
        const MotorCalibration* cal = model.state().calibrations.find(ServoBoardId::FourServo1, 0);
        return cal ? cal->position(50) : std::nullopt;
    }

    // Declared ahead of the model so that the application exists before it is built.
    QCoreApplication& app = suitetest::ensureApplication();
    QTemporaryDir m_dir;
    QString m_path;
    StationModel model{StationModel::Hooks{}};
};

TEST_F(Watch, ASavedEditIsInUseWithinASecondAndAFailingOneKeepsTheOld)
{
    CalibrationWatch watch(model, m_path.toStdString());
    // Halfway between 0:0 and 100:150 lies 75, where the starting table gave 50.
    write(m_path, kHead + "P4SERVO-1,0,0..200,0:0 100:150\r\n");
    ASSERT_TRUE(suitetest::pumpUntil([&] { return at50() == 75.0; }, 1000)) << "within a second of the save";
    EXPECT_EQ(model.state().window.notice, "Mondrel.cfg: [CALIBRATION] read again: 1 motor calibrated");

    write(m_path, kHead + "P4SERVO-1,0,0..200,0:0 100:150 50:20\r\n");
    ASSERT_TRUE(suitetest::pumpUntil([&] { return model.state().window.notice.find("not changed") != std::string::npos; }, 1000));
    EXPECT_EQ(model.state().window.notice,
              "Mondrel.cfg: [CALIBRATION] not changed: line 7: calibration of P4SERVO-1 motor 0: the breakpoints are "
              "not increasing: 50 follows 100");
    EXPECT_EQ(at50(), 75.0) << "the old calibration stays in use";

    // Saved the way many editors save: a new file renamed over the old one. Still followed.
    const QString fresh = m_dir.filePath("Mondrel.cfg.new");
    write(fresh, kHead + "P4SERVO-1,0,0..200,0:0 100:50\r\n");
    // QFile::rename() does not overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(m_path));
    ASSERT_TRUE(QFile::rename(fresh, m_path));
    ASSERT_TRUE(suitetest::pumpUntil([&] { return at50() == 25.0; }, 1000));
    // Written in place, so this tests that the watch was put on the new file after the rename.
    write(m_path, kHead + "P4SERVO-1,0,0..200,0:0 100:200\r\n");
    ASSERT_TRUE(suitetest::pumpUntil([&] { return at50() == 100.0; }, 1000)) << "the renamed file is watched too";
}

TEST_F(Watch, EditsElsewhereInTheFileChangeNothingAndSayNothing)
{
    // A table that differs from the file's: it gives 5 at 50, the file's rows would give 50, so an
    // unwanted reload would show.
    model.state().calibrations.set(ServoBoardId::FourServo1, 0, MotorCalibration{0, 10, {{0, 0}, {100, 10}}});
    CalibrationWatch watch(model, m_path.toStdString());
    write(m_path, "/ a comment\r\n" + kHead + "P4SERVO-1,0,0..200,0:0 100:100\r\n");
    // Well past the watch's 100 ms settle time, so a reload has had its chance to run.
    suitetest::pumpFor(400);
    EXPECT_EQ(at50(), 5.0) << "the table in use is not read again";
    EXPECT_TRUE(model.state().window.notice.empty());
}

}  // namespace
}  // namespace station
