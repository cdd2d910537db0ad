#include "epic_output.h"

#include "station/core/cell_number.h"
#include "station/core/number_text.h"
#include "station/core/text_encoding.h"

#include "flightdata/numbers.h"
#include "nestwire/export_names.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace station {

namespace {

constexpr std::string_view kOpenEpic = "OpenEpic";
constexpr std::string_view kCloseEpic = "CloseEpic";
constexpr double kRadiansToDegrees = 57.29577951;

// What a library call takes.
enum class Arg { None, Pigeonhole, Value, Word };
struct LibraryCall {
    std::string name;
    Arg arg;
    std::size_t id = 0;  // its place in nestwireExports(), given when the keyword table is made
};

// The row's flight value: a number, and whether it is a Single field's own value (its text is
// then rounded as the Single it is).
struct FlightValue {
    double number;
    bool single;
};
using ValueOf = FlightValue (*)(const fd::FlightData&);

enum class TextKind {
    Places,         // the value to `places` decimals
    NegatedPlaces,  // (0 - the value) to `places` decimals
    Unrounded,      // the Single as it is
    Integer,        // the Long as it is
    LightWord,      // "Sending" or "InActive"
    Fixed,          // `fixed`
};

struct EpicKeyword {
    std::string_view keyword;
    ValueOf value;  // nullptr for the rows without a flight value
    TextKind text;
    int places;
    std::string_view fixed;
    std::vector<LibraryCall> calls;
};

// <C>CallRet(v), <C>PHCallRet(p), Send<C>PH(), then any extra sends: the order of most channels.
std::vector<LibraryCall> valueFirst(const nestwire::ChannelExports& c, std::vector<std::string_view> extraSends = {})
{
    std::vector<LibraryCall> calls{{std::string(c.value), Arg::Value},
                                   {std::string(c.pigeonhole), Arg::Pigeonhole},
                                   {std::string(c.send), Arg::None}};
    for (std::string_view send : extraSends)
        calls.push_back({std::string(send), Arg::None});
    return calls;
}

// <C>PHCallRet(p), <C>CallRet(v), Send<C>PH(): the engine speed channels.
std::vector<LibraryCall> pigeonholeFirst(const nestwire::ChannelExports& c)
{
    return {{std::string(c.pigeonhole), Arg::Pigeonhole},
            {std::string(c.value), Arg::Value},
            {std::string(c.send), Arg::None}};
}

// A light word's <C>PHCallRet(p), Send<C>PH(word).
std::vector<LibraryCall> lightWord(std::string_view pigeonhole, std::string_view send)
{
    return {{std::string(pigeonhole), Arg::Pigeonhole}, {std::string(send), Arg::Word}};
}

template <float fd::FlightData::*Field>
FlightValue single(const fd::FlightData& r)
{
    return {r.*Field, true};
}
template <std::int32_t fd::FlightData::*Field>
FlightValue integer(const fd::FlightData& r)
{
    return {static_cast<double>(r.*Field), false};
}
template <float fd::FlightData::*Field>
FlightValue degrees(const fd::FlightData& r)
{
    return {static_cast<double>(r.*Field) * kRadiansToDegrees, false};
}
FlightValue totalFuel(const fd::FlightData& r)
{
    const float total = r.InternalFuel + r.ExternalFuel;  // summed as Singles
    return {total, true};
}

using R = fd::FlightData;

std::vector<EpicKeyword> makeKeywordTable()
{
    using nestwire::channelExports;
    std::vector<EpicKeyword> table{
        {"LIGHTBITS", integer<&R::LightBits>, TextKind::LightWord, 0, {}, lightWord("LBPHCallRet", "SendLBPH")},
        {"LIGHTBITS2", integer<&R::LightBits2>, TextKind::LightWord, 0, {}, lightWord("LB2PHCallRet", "SendLB2PH")},
        {"LIGHTBITS3", integer<&R::LightBits3>, TextKind::LightWord, 0, {}, lightWord("LB3PHCallRet", "SendLB3PH")},
        {"RPM", single<&R::RPM>, TextKind::Places, 0, {}, pigeonholeFirst(channelExports("RPM"))},
        {"RPM2", single<&R::RPM2>, TextKind::Places, 0, {}, pigeonholeFirst(channelExports("RPM2"))},
        {"OILPRESSURE", single<&R::OilPressure>, TextKind::Places, 0, {}, valueFirst(channelExports("OIL"))},
        {"OILPRESSURE2", single<&R::OilPressure2>, TextKind::Places, 0, {}, valueFirst(channelExports("OIL2"))},
        {"CHAFFCOUNT", single<&R::ChaffCount>, TextKind::Unrounded, 0, {}, valueFirst(channelExports("CHAFF"))},
        {"FLARECOUNT", single<&R::FlareCount>, TextKind::Unrounded, 0, {}, valueFirst(channelExports("FLARE"))},
        {"PITCH", degrees<&R::Pitch>, TextKind::NegatedPlaces, 4, {}, valueFirst(channelExports("PITCH"))},
        {"ROLL", degrees<&R::Roll>, TextKind::NegatedPlaces, 4, {}, valueFirst(channelExports("ROLL"))},
        {"TOTAL", totalFuel, TextKind::Places, 0, {}, valueFirst(channelExports("TOTAL"), {"SendFUELRESPH"})},
        {"INTERNALFUEL", single<&R::InternalFuel>, TextKind::Places, 0, {}, valueFirst(channelExports("INTERNAL"), {"SendINTWINGPH"})},
        {"EXTERNALFUEL", single<&R::ExternalFuel>, TextKind::Places, 0, {}, valueFirst(channelExports("EXTERNAL"))},
        {"INTWINGFUEL", nullptr, TextKind::Fixed, 0, "1100", {{"INTWINGPHCallRet", Arg::Pigeonhole}}},
        {"INTRESFUEL", nullptr, TextKind::Fixed, 0, "900", {{"INTRESPHCallRet", Arg::Pigeonhole}}},
        {"MACH", single<&R::Mach>, TextKind::Places, 1, {}, valueFirst(channelExports("MACH"))},
        {"KIAS", single<&R::KIAS>, TextKind::Places, 0, {}, valueFirst(channelExports("KIAS"))},
        {"GS", single<&R::GS>, TextKind::Places, 2, {}, valueFirst(channelExports("GS"))},
        {"NOZZLE", single<&R::NozzlePos>, TextKind::Places, 0, {}, valueFirst(channelExports("NOZZLE"))},
        // Three Z: the keyword the configuration files have always used for the second nozzle.
        {"NOZZZLE2", single<&R::NozzlePos2>, TextKind::Places, 0, {}, valueFirst(channelExports("NOZZLE2"))},
        {"FTIT", single<&R::FTIT>, TextKind::Places, 0, {}, valueFirst(channelExports("FTIT"))},
        {"FTIT2", single<&R::FTIT2>, TextKind::Places, 0, {}, valueFirst(channelExports("FTIT2"))},
        {"SPEEDBRAKE", single<&R::SpeedBrake>, TextKind::Places, 2, {}, valueFirst(channelExports("SPEEDBRAKE"))},
        {"EPUFUEL", single<&R::EPUFuel>, TextKind::Places, 0, {}, valueFirst(channelExports("EPUFUEL"))},
        {"FUELFLOW", single<&R::FuelFlow>, TextKind::Places, 0, {}, valueFirst(channelExports("FUELFLOW"))},
        {"UFC", integer<&R::UFCTChan>, TextKind::Integer, 0, {}, valueFirst(channelExports("UFC"))},
        {"AUX", integer<&R::AUXTChan>, TextKind::Integer, 0, {}, valueFirst(channelExports("AUX"))},
    };
    // OpenEpic and CloseEpic come first, then every keyword's calls in table order.
    std::size_t id = 2;
    for (EpicKeyword& k : table)
        for (LibraryCall& c : k.calls)
            c.id = id++;
    return table;
}

const std::vector<EpicKeyword>& keywordTable()
{
    static const std::vector<EpicKeyword> table = makeKeywordTable();
    return table;
}

// The cell may be written in any case.
std::optional<std::uint8_t> findKeyword(std::string_view cell)
{
    const std::vector<EpicKeyword>& table = keywordTable();
    for (std::size_t k = 0; k < table.size(); ++k)
        if (sameIgnoringAsciiCase(cell, table[k].keyword))
            return static_cast<std::uint8_t>(k);
    return std::nullopt;
}

void put(NumberText& out, std::string_view text)
{
    out.size = std::min(text.size(), sizeof out.data);
    std::copy_n(text.data(), out.size, out.data);
}

// The row's value text; none when the value is no number (an overflowed sum, say), which skips
// the statement and leaves the cell as it was.
bool valueText(const EpicKeyword& k, const std::optional<FlightValue>& v, NumberText& out)
{
    if (k.text == TextKind::Fixed) {
        put(out, k.fixed);
        return true;
    }
    if (!v || !std::isfinite(v->number))
        return false;
    switch (k.text) {
    case TextKind::Places:
        out = v->single ? roundedText(static_cast<float>(v->number), k.places) : roundedText(v->number, k.places);
        return true;
    case TextKind::NegatedPlaces:
        out = roundedText(0 - v->number, k.places);
        return true;
    case TextKind::Unrounded:
        out.size = fd::formatSingle(static_cast<float>(v->number), out.data);
        return true;
    case TextKind::Integer: {
        const auto [end, ec] = std::to_chars(out.data, out.data + sizeof out.data, static_cast<std::int64_t>(v->number));
        (void)ec;
        out.size = static_cast<std::size_t>(end - out.data);
        return true;
    }
    case TextKind::LightWord:
        put(out, v->number != 0 ? "Sending" : "InActive");
        return true;
    case TextKind::Fixed:
        break;
    }
    return false;
}

// `value`: the row's flight value as the nearest Long, none when it has none or that does not fit.
void makeCalls(const EpicKeyword& k, std::optional<std::int32_t> p, std::optional<std::int32_t> value,
               NestwireBinding& nestwire)
{
    for (const LibraryCall& c : k.calls) {
        // A missing argument skips the call; the library keeps what it had, and the send that
        // follows still goes out.
        switch (c.arg) {
        case Arg::None:
            nestwire.invokeExport(c.id, c.name, std::nullopt);
            break;
        case Arg::Pigeonhole:
            if (p)
                nestwire.invokeExport(c.id, c.name, *p);
            break;
        case Arg::Value:
        case Arg::Word:
            if (value)
                nestwire.invokeExport(c.id, c.name, *value);
            break;
        }
    }
}

}  // namespace

namespace {

// The list shows a row green when its device is there; a card that did not open is not, so its
// row turns red as an unplugged board's does. The card's row is the one without a serial.
void markEpicRowAbsent(Grid& list)
{
    for (int r = 1; r < list.rows(); ++r) {
        if (list.textOr(r, kDeviceListNameCol) == kEpicRowName && list.textOr(r, kDeviceListSerialCol).empty()) {
            list.setColour(r, kDeviceListNameCol, kColourRed);
            return;
        }
    }
}

}  // namespace

void OpenEpicCard(StationState& state, NestwireBinding& nestwire, const OutputHooks& hooks,
                  const AddDeviceRowFn& addDeviceRow)
{
    const std::optional<std::int32_t> result = nestwire.call(kOpenEpic);
    state.flags.epicOpen = result && *result >= 1;
    if (!state.flags.epicOpen)
        hooks.showMessage(kEpicMessageTitle, kEpicNotDetected);
    if (addDeviceRow)
        addDeviceRow(kEpicRowNumber, kEpicRowName, "", "");
    if (!state.flags.epicOpen)
        markEpicRowAbsent(state.grid(GridId::Devices));
}

void CloseEpicCard(StationState& state, NestwireBinding& nestwire)
{
    const std::optional<std::int32_t> result = nestwire.call(kCloseEpic);
    // A library that cannot be called has no card open that the station could use.
    state.flags.epicOpen = result && *result < 1;
}

std::vector<EpicRows::Row>& EpicRows::resolve(const ConfigTable* table, std::uint64_t revision)
{
    return m_rows.compiled(table, revision, table ? table->size() : 0, [](const ConfigRow& cells) {
        Row row;
        row.keyword = findKeyword(cells[2]);
        if (const std::optional<double> pigeonhole = wholeCellNumber(cells[0]))
            row.pigeonhole = toInteger32(*pigeonhole);
        return row;
    });
}

void UpdateEpicGauges(StationState& state, NestwireBinding& nestwire, const OutputHooks& hooks, EpicRows& rows)
{
    auto& epic = state.valueColumns(ConfigTableId::EPICAnalogs);
    std::vector<EpicRows::Row>& kept = rows.resolve(epic ? &*epic : nullptr, state.revision(ConfigTableId::EPICAnalogs));
    const std::vector<EpicKeyword>& keywords = keywordTable();
    for (std::size_t i = 0; epic && i < epic->size(); ++i) {
        ConfigRow& row = (*epic)[i];
        EpicRows::Row& resolved = kept[i];
        if (resolved.keyword) {
            const EpicKeyword& k = keywords[*resolved.keyword];
            const std::optional<FlightValue> v = k.value ? std::optional(k.value(state.record)) : std::nullopt;
            // The same value as at the last cycle makes the same text: only the cell is checked.
            const bool same = resolved.hasText && v && resolved.valueSingle == v->single &&
                              std::memcmp(&resolved.value, &v->number, sizeof(double)) == 0;
            if (same || valueText(k, v, resolved.text)) {
                if (!same && v) {
                    resolved.value = v->number;
                    resolved.valueSingle = v->single;
                    resolved.hasText = true;
                }
                if (row[3] != resolved.text.view())
                    row[3].assign(resolved.text.view());
            }
            if (state.flags.epicOpen) {
                // The same value as at the last cycle converts to the same Long.
                if (v && !(resolved.hasInteger && std::memcmp(&resolved.integerFrom, &v->number, sizeof(double)) == 0)) {
                    resolved.integer = toInteger32(v->number);
                    resolved.integerFrom = v->number;
                    resolved.hasInteger = true;
                }
                makeCalls(k, resolved.pigeonhole, v ? resolved.integer : std::nullopt, nestwire);
            }
        }
        if (state.flags.screenUpdate)
            state.grid(GridId::Epic).setText(static_cast<int>(i) + 1, 3, row[3]);
    }
    hooks.letEventsRun();
}

void UpdateEpicGauges(StationState& state, NestwireBinding& nestwire, const OutputHooks& hooks)
{
    EpicRows rows;
    UpdateEpicGauges(state, nestwire, hooks, rows);
}

std::vector<std::string_view> epicKeywords()
{
    std::vector<std::string_view> keywords;
    for (const EpicKeyword& k : keywordTable())
        keywords.push_back(k.keyword);
    return keywords;
}

const std::vector<std::string>& nestwireExports()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{std::string(kOpenEpic), std::string(kCloseEpic)};
        for (const EpicKeyword& k : keywordTable())
            for (const LibraryCall& c : k.calls)
                n.push_back(c.name);
        return n;
    }();
    return names;
}

}  // namespace station
