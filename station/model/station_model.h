// The control station without a window: the window-level state, the two timers, the device
// management, the connection to the data server and the start-up and shutdown routines. The window
// (frmMondrel) shows it and forwards the user's actions to it; headless runs use it alone.
//
// Outputs and connection pieces plug in here: each installs its poll step, its shutdown step and
// the handlers of the controls it owns, so the model itself knows the order, not the work.
#pragma once

#include "station/core/message_sink.h"
#include "station/core/station_state.h"
#include "station/core/step_table.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>

namespace station {

// The window's controls that do something when clicked (check boxes report their new state).
enum class Control : int {
    ChkNoScreenUpdate,    // chkBrisko(0) "Update Lights/Gauges - Not Screen"
    ChkAllLampsOn,        // chkBrisko(1) "All Lamps On"
    ChkUpdateEpicAnyway,  // chkBrisko(2) "Update Values Without EPIC Present"
    OptTcpIp,             // optConnectType(0)
    OptDcom,              // optConnectType(1)
    BtnOpenEpic,          // btnOpenEpic
    BtnCloseEpic,         // btnCloseEpic
    CmdGearUp,            // Command1
    CmdGearDown,          // Command2
    ChkTimerEnabled,      // Check1 on the "Switches" tab
    MnuExit,              // "E&xit"
};
inline constexpr std::size_t kControlCount = 11;

class StationModel : public QObject {
    Q_OBJECT
public:
    // Lets pending events run (QCoreApplication::processEvents in the program).
    using YieldHook = std::function<void()>;
    // The system beep (QApplication::beep in the window; counted in tests).
    using BeepHook = std::function<void()>;
    // Ends the process with this status. In the program it does not return.
    using EndHook = std::function<void(int status)>;

    struct Hooks {
        MessageSink* messages = nullptr;
        YieldHook yield;
        BeepHook beep;
        EndHook end;
    };

    explicit StationModel(Hooks hooks, QObject* parent = nullptr);
    ~StationModel() override;

    StationState& state() { return m_state; }
    const StationState& state() const { return m_state; }
    OutputSteps& outputSteps() { return m_outputSteps; }
    ShutdownSteps& shutdownSteps() { return m_shutdownSteps; }

    QTimer& pollTimer() { return m_tmrBrisko; }      // tmrBrisko
    QTimer& activityTimer() { return m_tmrTarvex; }  // tmrTarvex

    void yield();
    void beep();
    void showMessage(std::string_view title, std::string_view text);
    // Something the user should know that needs no answer (a write a board refused, a calibration
    // read again): one line on stderr and in the status bar's first panel.
    void sayNotice(std::string_view text);

    // A control was clicked (for check boxes and options: its new state). A check box's state is
    // stored in state().window.checks first; then the handler the control's owner installed runs;
    // a control without one does nothing.
    using ControlHandler = std::function<void(bool checked)>;
    void setControlHandler(Control control, ControlHandler handler);

    // Test mode: a row of a lamp, text or gauge grid (data row, from 0) is shown on its board for
    // a moment. Returns what stops it, empty when it runs; without a handler nothing can be tested.
    using OutputTestHandler = std::function<std::string(GridId grid, std::size_t row)>;
    void setOutputTestHandler(OutputTestHandler handler) { m_outputTest = std::move(handler); }
    std::string testOutput(GridId grid, std::size_t row)
    {
        return m_outputTest ? m_outputTest(grid, row) : std::string("test mode is not available");
    }
    void click(Control control, bool checked = true);

    // The two sliders. Values outside the slider's range are kept inside it. The polling slider
    // also sets tmrBrisko's interval and lblTimerValue; the brightness slider only its value,
    // which the next lamp pass reads.
    void setBrightness(int value);
    void setPollInterval(int ms);

    // The window's state changed in a way the window shows (labels, message line, status panel,
    // captions, check boxes, sliders). Passes call this after writing the window state.
    void notifyWindowChanged() { emit windowChanged(); }

    // ShutDownStation: every step of the shutdown table once, then the end hook. A second call
    // (from a yield inside the first, say) does nothing.
    void shutDownStation(int status = 0);
    bool isEnding() const { return m_ending; }
    // Ends the process at once, without the shutdown steps: the refused second copy and the
    // configuration's own messages do this. Nothing runs afterwards, as after a shutdown.
    void endProcess(int status);
    // A failure is being reported (start-up's messages): whatever ends the process from now on,
    // a signal or the window's close while the message shows included, ends it with `status`.
    void failing(int status) { m_failureStatus = status; }

signals:
    void windowChanged();

private:
    Hooks m_hooks;
    StationState m_state;
    OutputSteps m_outputSteps;
    ShutdownSteps m_shutdownSteps;
    QTimer m_tmrBrisko;
    QTimer m_tmrTarvex;
    std::array<ControlHandler, kControlCount> m_handlers;
    OutputTestHandler m_outputTest;
    bool m_ending = false;
    int m_failureStatus = 0;
};

}  // namespace station
