/*
 * Carries out the options that act on a running station: the model is changed or clicked at once,
 * while the summary and the shutdown wait for timers. The timer callbacks hold references to the
 * model and this object, so the model has to outlive the timers.
 */
#include "station/app/run_requests.h"

#include "station/core/live_summary.h"
#include "station/outputs/test_mode.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace station {

RunRequests::RunRequests(StationModel& model, const MondrelOptions& opt)
{
    if (opt.switches) {
        model.state().window.tabEnabled[kTabSwitches] = true;
        model.notifyWindowChanged();
    }
    m_sinceStart.start();
    if (opt.summary) {
        QObject::connect(&m_summary, &QTimer::timeout, [&model, this] {
            const std::string line = liveSummary(model.state(), m_sinceStart.elapsed() / 1000.0);
            std::printf("%s\n", line.c_str());
            // Flushed per line, since stdout into a pipe is otherwise held back in blocks.
            std::fflush(stdout);
        });
        m_summary.start(500);
    }
    if (opt.openEpic) model.click(Control::BtnOpenEpic);
    if (!opt.testOutput.empty()) {
        // Checked when parsed; a row the file lacks is said by the test itself.
        const TestTargetParse test = parseTestTarget(opt.testOutput);
        model.testOutput(test.target->grid, test.target->row);
    }
    if (opt.duration) {
        m_duration.setSingleShot(true);
        m_duration.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_duration, &QTimer::timeout, [&model] { model.click(Control::MnuExit); });
        // Rounded to whole milliseconds, 2.5 s giving 2500; parseOptions' upper limit makes the
        // cast fit.
        m_duration.start(static_cast<int>(std::llround(*opt.duration * 1000.0)));
    }
}

}  // namespace station
