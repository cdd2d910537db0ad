#include "station/model/lamp_wiring.h"

#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"

#include <array>
#include <memory>

namespace station {

namespace {

// Runs `run(index, state, pass, board)` for each pass in turn. Each pass takes its board from the
// slot when its turn comes: the yields between passes may have attached or released one. A
// shutdown that ran inside a yield ends the step.
template <std::size_t N, typename Run>
void eachPass(StationModel& model, DeviceManagement& devices, const std::array<OutputPass, N>& passes, Run run)
{
    for (std::size_t p = 0; p < N; ++p) {
        if (model.isEnding())
            return;
        const OutputPass& pass = passes[p];
        run(p, model.state(), pass, devices.slot(pass.slot));
    }
}

}  // namespace

void installLamps(StationModel& model, DeviceManagement& management)
{
    const OutputHooks hooks{[&model] { model.yield(); }, [&model] { model.notifyWindowChanged(); },
                            [&model](std::string_view title, std::string_view text) {
                                model.showMessage(title, text);
                            },
                            [&model](std::string_view text) { model.sayNotice(text); }};

    StationModel* m = &model;
    DeviceManagement* devices = &management;

    // Each table's keywords read once and kept with the step, read again only when its table changes.
    auto ledKeywords = std::make_shared<std::array<TextLedKeywords, 2>>();
    model.outputSteps().set(OutputStep::TextLedValues, [m, ledKeywords] {
        StationState& s = m->state();
        std::size_t n = 0;
        for (ConfigTableId id : {ConfigTableId::PTLED_1, ConfigTableId::PTLED_2}) {
            BuildTextLedValues(s.valueColumns(id), s.revision(id), s.record, (*ledKeywords)[n++]);
        }
    });
    // The fault list converted again only when its bytes change, one conversion kept per table.
    auto lcdConversions = std::make_shared<std::array<DisplayConversion, 2>>();
    model.outputSteps().set(OutputStep::TextLcdValues, [m, hooks, lcdConversions] {
        std::size_t n = 0;
        for (ConfigTableId id : {ConfigTableId::PTLCD_1, ConfigTableId::PTLCD_2}) {
            if (m->isEnding())
                return;
            BuildTextLcdValues(m->state().valueColumns(id), m->state().record, hooks, (*lcdConversions)[n++]);
        }
    });
    // Each pass's rows read once and kept with the step, read again only when its table changes.
    auto rules = std::make_shared<std::array<LampRules, kLampPasses.size()>>();
    model.outputSteps().set(OutputStep::Lamps, [m, devices, hooks, rules] {
        eachPass(*m, *devices, kLampPasses, [&](std::size_t p, StationState& s, const OutputPass& pass,
                                                devices::Device* board) {
            const StationState& read = s;
            UpdateLamps(s, pass.grid, read.table(pass.table), read.revision(pass.table), board, hooks, (*rules)[p]);
        });
    });
    model.outputSteps().set(OutputStep::TextLed, [m, devices, hooks] {
        eachPass(*m, *devices, kTextLedPasses, [&](std::size_t, StationState& s, const OutputPass& pass,
                                                   devices::Device* board) {
            const StationState& read = s;  // read only: the table's revision stays
            WriteTextLed(s, pass.grid, read.table(pass.table), board, hooks);
        });
    });
    model.outputSteps().set(OutputStep::TextLcd, [m, devices, hooks] {
        eachPass(*m, *devices, kTextLcdPasses, [&](std::size_t, StationState& s, const OutputPass& pass,
                                                   devices::Device* board) {
            const StationState& read = s;  // read only: the table's revision stays
            WriteTextLcd(s, pass.grid, read.table(pass.table), board, hooks);
        });
    });
    auto labelConversions = std::make_shared<std::array<DisplayConversion, 2>>();
    model.outputSteps().set(OutputStep::DedPfl, [m, hooks, labelConversions] {
        if (m->isEnding())
            return;
        ShowDedLines(m->state(), hooks, (*labelConversions)[0]);
        if (m->isEnding())
            return;
        ShowPflLines(m->state(), hooks, (*labelConversions)[1]);
    });

    // Every lamp and display dark, the TextLED brightness 0, before the boards are released.
    model.shutdownSteps().set(ShutdownStep::LampsOff, [m, devices] {
        SetAllLamps(m->state(), lampTestDevices(*devices), false, true);
    });
    // chkBrisko(1): the poll leaves the test pattern alone while the box stays ticked.
    model.setControlHandler(Control::ChkAllLampsOn, [m, devices](bool checked) {
        SetAllLamps(m->state(), lampTestDevices(*devices), checked, false);
    });
}

}  // namespace station
