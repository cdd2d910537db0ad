#include "lamps.h"
#include "refused_writes.h"

#include "station/core/cell_number.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace station {

namespace {

// Marker-beacon bands: strict, in double precision against the decimal constants, so a Single
// distance equal to a bound lies outside whenever its binary value is on the bound's far side.
constexpr bool inBand(const fd::FlightData& record, double low, double high)
{
    const double distance = record.DistanceToBeacon;
    return distance > low && distance < high;
}

// Selector 0: the seven lamps with a rule of their own.
struct DerivedLamp {
    std::string_view description;
    bool (*lit)(const fd::FlightData& record, const StationFlags& flags);
};
constexpr std::array<DerivedLamp, 7> kDerivedLamps{{
    {kOuterMarker, [](const fd::FlightData& r, const StationFlags&) { return inBand(r, 4.0, 4.4); }},
    {kMiddleMarker, [](const fd::FlightData& r, const StationFlags&) { return inBand(r, 1.0, 1.6); }},
    {kInnerMarker, [](const fd::FlightData& r, const StationFlags&) { return inBand(r, 0.1, 0.3); }},
    {kSpeedBrakeLamp, [](const fd::FlightData&, const StationFlags& f) { return f.speedBrakeOpen; }},
    {kLeftGearLamp, [](const fd::FlightData& r, const StationFlags&) { return r.LeftGearPos > 0; }},
    {kRightGearLamp, [](const fd::FlightData& r, const StationFlags&) { return r.RightGearPos > 0; }},
    {kNoseGearLamp, [](const fd::FlightData& r, const StationFlags&) { return r.NoseGearPos > 0; }},
}};

const DerivedLamp* derivedLamp(std::string_view description)
{
    for (const DerivedLamp& lamp : kDerivedLamps)
        if (description == lamp.description)
            return &lamp;
    return nullptr;
}

// Field 2: a decimal number held as a Single, then the nearest signed 32-bit integer.
std::optional<std::int32_t> lampMask(std::string_view cell)
{
    const std::optional<double> number = leadingCellNumber(cell);
    // Beyond a Single's range it fits no Long either (and the conversion would be undefined).
    if (!number || !(std::fabs(*number) <= std::numeric_limits<float>::max()))
        return std::nullopt;
    const float single = static_cast<float>(*number);
    return toInteger32(static_cast<double>(single));
}

std::int32_t bitWord(int selector, const fd::FlightData& record)
{
    switch (selector) {
    case 1: return record.LightBits;
    case 2: return record.LightBits2;
    case 3: return record.LightBits3;
    default: return record.HSIBits;
    }
}

}  // namespace

LampRule lampRule(const ConfigRow& row)
{
    using Kind = LampRule::Kind;
    LampRule rule;
    if (const std::optional<double> output = leadingCellNumber(row[kLampOutputField]))
        rule.output = toInteger16(*output);

    const std::optional<double> number = wholeCellNumber(row[kLampSelectorField]);
    const std::optional<std::int16_t> selector = number ? toInteger16(*number) : std::nullopt;
    if (!selector)
        return rule;  // no selector: dark
    if (*selector < 0 || *selector > 4) {
        rule.kind = Kind::EndOfPass;
        return rule;
    }
    if (*selector == 0) {
        if (const DerivedLamp* derived = derivedLamp(row[kLampDescriptionField])) {
            rule.kind = Kind::Derived;
            rule.derived = derived->lit;
        }
    } else if (const std::optional<std::int32_t> mask = lampMask(row[kLampMaskField])) {
        rule.kind = Kind::Bits;
        rule.selector = *selector;
        rule.mask = *mask;
    }
    return rule;
}

namespace {

// Whether a rule that does not end the pass lights its lamp; small enough to be inlined into the pass.
inline bool ruleLit(const LampRule& rule, const fd::FlightData& record, const StationFlags& flags)
{
    switch (rule.kind) {
    case LampRule::Kind::Bits: return (bitWord(rule.selector, record) & rule.mask) != 0;
    case LampRule::Kind::Derived: return rule.derived(record, flags);
    default: return false;
    }
}

}  // namespace

LampRowState lampRowState(const LampRule& rule, const fd::FlightData& record, const StationFlags& flags)
{
    using Verdict = LampRowState::Verdict;
    LampRowState state;
    state.output = rule.output;
    if (rule.kind == LampRule::Kind::EndOfPass) {
        state.verdict = Verdict::EndOfPass;
        return state;
    }
    state.verdict = ruleLit(rule, record, flags) ? Verdict::Lit : Verdict::Dark;
    return state;
}

const LampRule& LampRules::rule(std::size_t index, const ConfigRow& row)
{
    if (index >= m_rows.size())
        m_rows.resize(index + 1);
    Kept& kept = m_rows[index];
    if (!kept.read || kept.cells != row) {
        kept.cells = row;
        kept.rule = lampRule(row);
        kept.read = true;
    }
    return kept.rule;
}

const std::vector<LampRule>& LampRules::compiled(const std::optional<ConfigTable>& table, std::uint64_t revision)
{
    const ConfigTable* t = table ? &*table : nullptr;
    return m_compiled.compiled(t, revision, dataRowsOf(t), [](const ConfigRow& row) { return lampRule(row); });
}

namespace {

// One row's writes: its board output and its grid mark.
void writeLamp(StationState& state, GridId grid, Grid& marks, devices::BoardKind kind, devices::Device* board,
               std::size_t i, const LampRowState& lamp, const OutputHooks& hooks)
{
    if (lamp.output && !state.underTest(grid, i)) {
        // The slider's value at the moment of the write; a refused write is skipped (and said once).
        const int output = *lamp.output;
        if (kind == devices::BoardKind::Led) {
            const std::int32_t value = lamp.lit() ? state.window.brightness : 0;
            noteWrite(board->setDiscreteLED(output, value), *board, devices::Operation::DiscreteLED, output, state,
                      hooks, [&] { return std::to_string(value) + rangeHint(board->ledCount(), output, "LEDs"); });
        } else if (kind == devices::BoardKind::InterfaceKit) {
            const bool on = lamp.lit();
            noteWrite(board->setOutputState(output, on), *board, devices::Operation::OutputState, output, state, hooks,
                      [&] {
                          return std::string(on ? "on" : "off") + rangeHint(board->numOutputs(), output, "outputs");
                      });
        }
    }
    if (state.flags.screenUpdate)
        marks.setText(static_cast<int>(i) + 1, kLampMarkColumn, lamp.lit() ? kLitMark : std::string_view());
}

}  // namespace

void UpdateLamps(StationState& state, GridId grid, const std::optional<ConfigTable>& table,
                 devices::Device* board, const OutputHooks& hooks, LampRules* rules)
{
    if (table && table->size() > 1) {
        const devices::BoardKind kind = board ? devices::kindOf(*board) : devices::BoardKind::Other;
        Grid& marks = state.grid(grid);
        const std::size_t dataRows = table->size() - 1;
        for (std::size_t i = 0; i < dataRows; ++i) {
            const ConfigRow& row = (*table)[i];
            const LampRowState lamp = rules ? lampRowState(rules->rule(i, row), state.record, state.flags)
                                            : lampRowState(row, state.record, state.flags);
            if (lamp.verdict == LampRowState::Verdict::EndOfPass)
                break;
            writeLamp(state, grid, marks, kind, board, i, lamp, hooks);
        }
    }
    hooks.letEventsRun();
}

void UpdateLamps(StationState& state, GridId grid, const std::optional<ConfigTable>& table, std::uint64_t revision,
                 devices::Device* board, const OutputHooks& hooks, LampRules& rules)
{
    const std::vector<LampRule>& compiled = rules.compiled(table, revision);
    const devices::BoardKind kind = board ? devices::kindOf(*board) : devices::BoardKind::Other;
    Grid& marks = state.grid(grid);
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        const LampRule& rule = compiled[i];
        if (rule.kind == LampRule::Kind::EndOfPass)
            break;
        LampRowState lamp;
        lamp.output = rule.output;
        lamp.verdict = ruleLit(rule, state.record, state.flags) ? LampRowState::Verdict::Lit : LampRowState::Verdict::Dark;
        writeLamp(state, grid, marks, kind, board, i, lamp, hooks);
    }
    hooks.letEventsRun();
}

LampTestDevices lampTestDevices(const DeviceManagement& management)
{
    return {management.slot(BoardSlot::Led64_1),   management.slot(BoardSlot::Led64_2),
            management.slot(BoardSlot::Kit_1),     management.slot(BoardSlot::Kit_2),
            management.slot(BoardSlot::TextLcd_1), management.slot(BoardSlot::TextLcd_2),
            management.slot(BoardSlot::TextLed_1), management.slot(BoardSlot::TextLed_2)};
}

namespace {

constexpr std::array<std::array<std::string_view, 2>, 2> kTextLcdTestLines{{
    {"TextLCD-1 1", "TextLCD-1 2"},
    {"TextLCD-2 1", "TextLCD-2 2"},
}};

void testKit(devices::Device* kit, bool on)
{
    if (!kit)
        return;
    const int outputs = kit->numOutputs().value_or(0);
    for (int k = 0; k < outputs; ++k)
        kit->setOutputState(k, on);
}

void testLed64(devices::Device* led, std::int32_t value)
{
    if (!led)
        return;
    const int count = led->ledCount().value_or(0);
    for (int k = 0; k < count; ++k)
        led->setDiscreteLED(k, value);
}

void testTextLcd(devices::Device* lcd, const std::array<std::string_view, 2>& lines, bool on)
{
    if (!lcd)
        return;
    for (int k = 0; k < 2; ++k)
        lcd->setDisplayString(k, on ? lines[static_cast<std::size_t>(k)] : std::string_view());
}

// Lines are addressed by the row index, not by field 0: the test shows which rows exist.
void testTextLed(devices::Device* led, const std::optional<ConfigTable>& table, bool on, bool setBrightness,
                 std::int32_t brightness)
{
    if (!led)
        return;
    const std::size_t dataRows = table && !table->empty() ? table->size() - 1 : 0;
    for (std::size_t k = 0; k < dataRows; ++k)
        led->setDisplayString(static_cast<int>(k), on ? kTextLedTestText : std::string_view());
    if (setBrightness)
        led->setBrightness(on ? brightness : 0);
}

}  // namespace

void SetAllLamps(const StationState& state, const LampTestDevices& devices, bool on, bool setBrightness)
{
    const std::int32_t brightness = state.window.brightness;
    testKit(devices.kit1, on);
    testKit(devices.kit2, on);
    testLed64(devices.led1, on ? brightness : 0);
    testLed64(devices.led2, on ? brightness : 0);
    testTextLcd(devices.textLcd1, kTextLcdTestLines[0], on);
    testTextLcd(devices.textLcd2, kTextLcdTestLines[1], on);
    testTextLed(devices.textLed1, state.table(ConfigTableId::PTLED_1), on, setBrightness, brightness);
    testTextLed(devices.textLed2, state.table(ConfigTableId::PTLED_2), on, setBrightness, brightness);
}

}  // namespace station
