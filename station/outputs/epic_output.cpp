#include "epic_output.h"

#include "station/core/cell_number.h"
#include "station/core/number_text.h"
#include "station/core/text_encoding.h"

#include <cmath>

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
std::vector<LibraryCall> valueFirst(std::string_view channel, std::vector<std::string_view> extraSends = {})
{
    const std::string c(channel);
    std::vector<LibraryCall> calls{{c + "CallRet", Arg::Value}, {c + "PHCallRet", Arg::Pigeonhole},
                                   {"Send" + c + "PH", Arg::None}};
    for (std::string_view send : extraSends)
        calls.push_back({std::string(send), Arg::None});
    return calls;
}

// <C>PHCallRet(p), <C>CallRet(v), Send<C>PH(): the engine speed channels.
std::vector<LibraryCall> pigeonholeFirst(std::string_view channel)
{
    const std::string c(channel);
    return {{c + "PHCallRet", Arg::Pigeonhole}, {c + "CallRet", Arg::Value}, {"Send" + c + "PH", Arg::None}};
}

// <C>PHCallRet(p), Send<C>PH(word).
std::vector<LibraryCall> lightWord(std::string_view channel)
{
    const std::string c(channel);
    return {{c + "PHCallRet", Arg::Pigeonhole}, {"Send" + c + "PH", Arg::Word}};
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

const std::vector<EpicKeyword>& keywordTable()
{
    static const std::vector<EpicKeyword> table{
        {"LIGHTBITS", integer<&R::LightBits>, TextKind::LightWord, 0, {}, lightWord("LB")},
        {"LIGHTBITS2", integer<&R::LightBits2>, TextKind::LightWord, 0, {}, lightWord("LB2")},
        {"LIGHTBITS3", integer<&R::LightBits3>, TextKind::LightWord, 0, {}, lightWord("LB3")},
        {"RPM", single<&R::RPM>, TextKind::Places, 0, {}, pigeonholeFirst("RPM")},
        {"RPM2", single<&R::RPM2>, TextKind::Places, 0, {}, pigeonholeFirst("RPM2")},
        {"OILPRESSURE", single<&R::OilPressure>, TextKind::Places, 0, {}, valueFirst("OIL")},
        {"OILPRESSURE2", single<&R::OilPressure2>, TextKind::Places, 0, {}, valueFirst("OIL2")},
        {"CHAFFCOUNT", single<&R::ChaffCount>, TextKind::Unrounded, 0, {}, valueFirst("CHAFF")},
        {"FLARECOUNT", single<&R::FlareCount>, TextKind::Unrounded, 0, {}, valueFirst("FLARE")},
        {"PITCH", degrees<&R::Pitch>, TextKind::NegatedPlaces, 4, {}, valueFirst("PITCH")},
        {"ROLL", degrees<&R::Roll>, TextKind::NegatedPlaces, 4, {}, valueFirst("ROLL")},
        {"TOTAL", totalFuel, TextKind::Places, 0, {}, valueFirst("TOTAL", {"SendFUELRESPH"})},
        {"INTERNALFUEL", single<&R::InternalFuel>, TextKind::Places, 0, {}, valueFirst("INTERNAL", {"SendINTWINGPH"})},
        {"EXTERNALFUEL", single<&R::ExternalFuel>, TextKind::Places, 0, {}, valueFirst("EXTERNAL")},
        {"INTWINGFUEL", nullptr, TextKind::Fixed, 0, "1100", {{"INTWINGPHCallRet", Arg::Pigeonhole}}},
        {"INTRESFUEL", nullptr, TextKind::Fixed, 0, "900", {{"INTRESPHCallRet", Arg::Pigeonhole}}},
        {"MACH", single<&R::Mach>, TextKind::Places, 1, {}, valueFirst("MACH")},
        {"KIAS", single<&R::KIAS>, TextKind::Places, 0, {}, valueFirst("KIAS")},
        {"GS", single<&R::GS>, TextKind::Places, 2, {}, valueFirst("GS")},
        {"NOZZLE", single<&R::NozzlePos>, TextKind::Places, 0, {}, valueFirst("NOZZLE")},
        // Three Z: the keyword the configuration files have always used for the second nozzle.
        {"NOZZZLE2", single<&R::NozzlePos2>, TextKind::Places, 0, {}, valueFirst("NOZZLE2")},
        {"FTIT", single<&R::FTIT>, TextKind::Places, 0, {}, valueFirst("FTIT")},
        {"FTIT2", single<&R::FTIT2>, TextKind::Places, 0, {}, valueFirst("FTIT2")},
        {"SPEEDBRAKE", single<&R::SpeedBrake>, TextKind::Places, 2, {}, valueFirst("SPEEDBRAKE")},
        {"EPUFUEL", single<&R::EPUFuel>, TextKind::Places, 0, {}, valueFirst("EPUFUEL")},
        {"FUELFLOW", single<&R::FuelFlow>, TextKind::Places, 0, {}, valueFirst("FUELFLOW")},
        {"UFC", integer<&R::UFCTChan>, TextKind::Integer, 0, {}, valueFirst("UFC")},
        {"AUX", integer<&R::AUXTChan>, TextKind::Integer, 0, {}, valueFirst("AUX")},
    };
    return table;
}

// The cell may be written in any case.
const EpicKeyword* findKeyword(std::string_view cell)
{
    for (const EpicKeyword& k : keywordTable())
        if (sameIgnoringAsciiCase(cell, k.keyword))
            return &k;
    return nullptr;
}

double roundedValue(const FlightValue& v, int places)
{
    return v.single ? roundDecimalsHalfEven(static_cast<float>(v.number), places)
                    : roundDecimalsHalfEven(v.number, places);
}

// The row's value text; empty when the value is no number (an overflowed sum, say), which skips
// the statement and leaves the cell as it was.
std::optional<std::string> valueText(const EpicKeyword& k, const std::optional<FlightValue>& v)
{
    if (k.text == TextKind::Fixed)
        return std::string(k.fixed);
    if (!v || !std::isfinite(v->number))
        return std::nullopt;
    switch (k.text) {
    case TextKind::Places:
        return doubleText(roundedValue(*v, k.places));
    case TextKind::NegatedPlaces:
        return doubleText(roundDecimalsHalfEven(0 - v->number, k.places));
    case TextKind::Unrounded:
        return singleText(static_cast<float>(v->number));
    case TextKind::Integer:
        return integerText(static_cast<std::int64_t>(v->number));
    case TextKind::LightWord:
        return std::string(v->number != 0 ? "Sending" : "InActive");
    case TextKind::Fixed:
        break;
    }
    return std::nullopt;
}

void makeCalls(const EpicKeyword& k, std::string_view pigeonholeCell, const std::optional<FlightValue>& v,
               NestwireBinding& nestwire)
{
    const std::optional<double> pigeonhole = wholeCellNumber(pigeonholeCell);
    const std::optional<std::int32_t> p = pigeonhole ? toInteger32(*pigeonhole) : std::nullopt;
    const std::optional<std::int32_t> value = v ? toInteger32(v->number) : std::nullopt;
    for (const LibraryCall& c : k.calls) {
        // A missing argument skips the call; the library keeps what it had, and the send that
        // follows still goes out.
        switch (c.arg) {
        case Arg::None:
            nestwire.call(c.name);
            break;
        case Arg::Pigeonhole:
            if (p)
                nestwire.call(c.name, *p);
            break;
        case Arg::Value:
        case Arg::Word:
            if (value)
                nestwire.call(c.name, *value);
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

void UpdateEpicGauges(StationState& state, NestwireBinding& nestwire, const OutputHooks& hooks)
{
    auto& epic = state.table(ConfigTableId::EPICAnalogs);
    for (std::size_t i = 0; epic && i < epic->size(); ++i) {
        ConfigRow& row = (*epic)[i];
        if (const EpicKeyword* k = findKeyword(row[2])) {
            const std::optional<FlightValue> v = k->value ? std::optional(k->value(state.record)) : std::nullopt;
            if (auto text = valueText(*k, v))
                row[3] = std::move(*text);
            if (state.flags.epicOpen)
                makeCalls(*k, row[0], v, nestwire);
        }
        if (state.flags.screenUpdate)
            state.grid(GridId::Epic).setText(static_cast<int>(i) + 1, 3, row[3]);
    }
    hooks.letEventsRun();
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
