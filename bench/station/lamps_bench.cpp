// Cost of one poll's lamp and text work (steps 1, 2, 5, 6, 7 and 8) over full tables on virtual
// boards: 2 x 64 LED-64 rows, 2 x 16 InterfaceKit rows, two four-line TextLEDs, two TextLCDs in
// fault-list mode, the DED and PFD labels, grids marked. The baseline, measured in the same run,
// is the same 160 lamp writes sent straight to the same boards. Also counts the allocations of
// the lamp passes in the steady state, which must be none.
#include "station/outputs/lamps.h"
#include "station/outputs/text_displays.h"

#include "devices/virtual_device.h"
#include "testing/allocation_counter.h"
#include "testing/bench_args.h"
#include "testing/bench_timing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace station;

constexpr int kIterations = 2000;

ConfigTable lampTable(int rows)
{
    ConfigTable t;
    for (int i = 0; i < rows; ++i) {
        const int word = 1 + i % 4;
        t.push_back({std::to_string(i), "Caution - Lamp " + std::to_string(i), std::to_string(1u << (i % 31)),
                     std::to_string(word)});
    }
    t[3] = {"3", std::string(kOuterMarker), "0", "0"};
    t[4] = {"4", std::string(kLeftGearLamp), "0", "0"};
    t.push_back({});
    return t;
}

std::unique_ptr<devices::VirtualDevice> board(std::string_view cls, int serial)
{
    auto b = std::make_unique<devices::VirtualDevice>(devices::BoardSpec{std::string(cls), serial}, nullptr);
    b->setAttached(true);
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    const suitetest::BenchArgs args = suitetest::benchArgs(
        argc, argv,
        "Usage: bench_lamps\n"
        "One poll's lamp and text steps over full tables on virtual boards against the same lamp\n"
        "writes sent straight to the boards, as a share of the 1 ms shortest poll interval; and the\n"
        "allocations of a steady-state lamp step. Takes no arguments.\n");
    if (args.exitCode) return *args.exitCode;
    StationState state;
    state.table(ConfigTableId::PLED64_1) = lampTable(64);
    state.table(ConfigTableId::PLED64_2) = lampTable(64);
    state.table(ConfigTableId::P01616_1) = lampTable(16);
    state.table(ConfigTableId::P01616_2) = lampTable(16);
    const ConfigTable textLed{{"0", "Fuel Flow", "FUELFLOW", ""}, {"1", "Totalizer", "TOTALIZER", ""},
                              {"2", "UFC", "UFCTCHAN", ""},       {"3", "CMDS", "CMDS2", ""},
                              {}};
    const ConfigTable textLcd{{"1", "PFL 1", "PFD", ""}, {"2", "PFL 2", "", ""}, {}};
    state.table(ConfigTableId::PTLED_1) = textLed;
    state.table(ConfigTableId::PTLED_2) = textLed;
    state.table(ConfigTableId::PTLCD_1) = textLcd;
    state.table(ConfigTableId::PTLCD_2) = textLcd;
    for (GridId g : {GridId::Led64_1, GridId::Led64_2, GridId::Kit_1, GridId::Kit_2})
        state.grid(g).setRows(66);
    state.record.DEDLines.assign(" UHF  242.00  STPT  5      VHF  1", ' ');
    state.record.PFLLines.assign("  ENG FIRE                 HYD PRESS", ' ');

    auto led1 = board(devices::kClassLed, 101), led2 = board(devices::kClassLed, 102);
    auto kit1 = board(devices::kClassInterfaceKit, 201), kit2 = board(devices::kClassInterfaceKit, 202);
    auto tl1 = board(devices::kClassTextLed, 301), tl2 = board(devices::kClassTextLed, 302);
    auto lcd1 = board(devices::kClassTextLcd, 401), lcd2 = board(devices::kClassTextLcd, 402);
    devices::Device* lamps[4] = {led1.get(), led2.get(), kit1.get(), kit2.get()};
    devices::Device* leds[2] = {tl1.get(), tl2.get()};
    devices::Device* lcds[2] = {lcd1.get(), lcd2.get()};
    const OutputHooks hooks{[] {}, [] {}, {}};

    std::array<LampRules, kLampPasses.size()> rules;
    const auto lampPasses = [&] {
        for (std::size_t p = 0; p < kLampPasses.size(); ++p)
            UpdateLamps(state, kLampPasses[p].grid, state.table(kLampPasses[p].table), lamps[p], hooks, &rules[p]);
    };
    const auto poll = [&](int i) {
        state.record.LightBits = i & 1 ? 0x55555555 : 0x2AAAAAAA;
        state.record.LightBits2 = ~state.record.LightBits;
        state.record.FuelFlow = static_cast<float>(3000 + i % 100);
        BuildTextLedValues(state.table(ConfigTableId::PTLED_1), state.record);
        BuildTextLedValues(state.table(ConfigTableId::PTLED_2), state.record);
        BuildTextLcdValues(state.table(ConfigTableId::PTLCD_1), state.record, hooks);
        BuildTextLcdValues(state.table(ConfigTableId::PTLCD_2), state.record, hooks);
        lampPasses();
        for (std::size_t p = 0; p < 2; ++p) {
            WriteTextLed(state, kTextLedPasses[p].grid, state.table(kTextLedPasses[p].table), leds[p], hooks);
            WriteTextLcd(state, kTextLcdPasses[p].grid, state.table(kTextLcdPasses[p].table), lcds[p], hooks);
        }
        ShowDedLines(state, hooks);
        ShowPflLines(state, hooks);
    };
    // The baseline: the lamp writes alone, straight to the boards.
    const auto plainWrites = [&](int i) {
        const bool odd = i & 1;
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 64; ++k)
                lamps[b]->setDiscreteLED(k, (k % 2 == 0) == odd ? 75 : 0);
        for (int b = 2; b < 4; ++b)
            for (int k = 0; k < 16; ++k)
                lamps[b]->setOutputState(k, (k % 2 == 0) == odd);
    };

    poll(0);
    poll(1);
    state.record.LightBits = 0x55555555;
    lampPasses();
    const long before = suitetest::allocations.load();
    lampPasses();
    const long lampAllocations = suitetest::allocations.load() - before;

    const double base = suitetest::nsPerCall(plainWrites, kIterations);
    const double lampsOnly = suitetest::nsPerCall([&](int i) {
        state.record.LightBits = i & 1 ? 0x55555555 : 0x2AAAAAAA;
        lampPasses();
    }, kIterations);
    const double full = suitetest::nsPerCall(poll, kIterations);
    std::printf("baseline: 160 lamp writes straight to the boards   %9.1f us\n", base / 1000);
    std::printf("lamp passes (160 rows, marks)                      %9.1f us   ratio %.2f\n", lampsOnly / 1000,
                lampsOnly / base);
    std::printf("lamp and text steps of one poll                    %9.1f us   ratio %.2f\n", full / 1000,
                full / base);
    std::printf("share of the 1 ms shortest poll interval           %9.1f %%\n", full / 1e6 * 100);
    std::printf("allocations of a steady-state lamp step            %9ld\n", lampAllocations);
    return lampAllocations == 0 ? 0 : 1;
}
