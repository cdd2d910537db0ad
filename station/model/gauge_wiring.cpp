#include "gauge_wiring.h"

#include "nestwire_library.h"
#include "station_model.h"

#include <cstdio>
#include <string>

namespace station {

void installGauges(StationModel& model, GaugeDevices devices, std::shared_ptr<NestwireBinding> nestwire)
{
    if (!nestwire)
        nestwire = std::make_shared<NestwireLibrary>(NestwireLibrary::defaultCandidates(), nestwireExports());
    const auto boards = std::make_shared<ServoBoardsSource>(std::move(devices.boards));
    StationState& state = model.state();
    // A card that cannot be found because the library cannot be used also says why, once per run,
    // to whoever reads the program's output.
    auto message = [&model, nestwire, reported = std::make_shared<bool>(false)](std::string_view title,
                                                                               std::string_view text) {
        if (const std::string why = nestwire->diagnostic(); !why.empty() && !*reported) {
            *reported = true;
            std::fprintf(stderr, "mondrel: %s\n", why.c_str());
        }
        model.showMessage(title, text);
    };
    // Grids tell the window of their own changes; the read-outs and flags are window state.
    const OutputHooks hooks{[&model] { model.yield(); }, [&model] { model.notifyWindowChanged(); }, std::move(message),
                            [&model](std::string_view text) { model.sayNotice(text); }};

    OutputSteps& steps = model.outputSteps();
    // Each row's rule found once, its cells made again only when its record fields change.
    steps.set(OutputStep::GaugeValues, [&state, hooks, rows = std::make_shared<GaugeRows>()] {
        ComputeGaugeValues(state, hooks, *rows);
    });
    // Each motor and position cell converted again only when its text changes.
    steps.set(OutputStep::GaugeServos, [&state, boards, hooks, cells = std::make_shared<GaugeServoCells>()] {
        DriveGaugeServos(state, *boards, hooks, *cells);
    });
    // The EPIC rows read once, again only when the table changes.
    steps.set(OutputStep::Epic, [&state, nestwire, hooks, rows = std::make_shared<EpicRows>()] {
        UpdateEpicGauges(state, *nestwire, hooks, *rows);
    });
    steps.set(OutputStep::GSuit, [&state, boards, hooks] { DriveGSuitServo(state, *boards, hooks); });

    model.shutdownSteps().set(ShutdownStep::CloseEpic, [&state, nestwire] {
        if (state.flags.epicOpen)
            CloseEpicCard(state, *nestwire);
    });

    model.setControlHandler(Control::BtnOpenEpic,
                            [&state, nestwire, hooks, addRow = std::move(devices.addDeviceRow)](bool) {
                                OpenEpicCard(state, *nestwire, hooks, addRow);
                                hooks.notifyWindow();
                            });
    model.setControlHandler(Control::BtnCloseEpic, [&state, nestwire, hooks](bool) {
        CloseEpicCard(state, *nestwire);
        hooks.notifyWindow();
    });
    model.setControlHandler(Control::ChkUpdateEpicAnyway,
                            [&state](bool checked) { state.flags.updateEpicAnyway = checked; });
}

void installGauges(StationModel& model, DeviceManagement& management, std::shared_ptr<NestwireBinding> nestwire)
{
    GaugeDevices devices{
        [&management] {
            return ServoBoards{management.slot(BoardSlot::FourServo_1), management.slot(BoardSlot::FourServo_2),
                               management.slot(BoardSlot::Servo_1),     management.slot(BoardSlot::Servo_2),
                               management.fourServoFlag(),              management.singleServoFlag()};
        },
        [&management](std::int16_t number, std::string_view name, std::string_view version, std::string_view serial) {
            management.addDeviceRow(number, name, version, serial);
        }};
    installGauges(model, std::move(devices), std::move(nestwire));
}

}  // namespace station
