/*
 * Turns the rows of the [BOARDS] section into a list of slot and serial pairs, and that list into
 * a table indexed by slot. readBoardBindings tests a row against the bindings accepted before it,
 * so the list holds no slot and no serial twice; a refused row leaves a problem text instead.
 * bySlot relies on that when it spreads the list over the slots.
 */
#include "station/core/board_bindings.h"

#include "common/error_text.h"
#include "common/whole_number.h"

namespace station {

std::array<std::optional<std::int32_t>, kBoardSlotCount> BoardBindings::bySlot() const
{
    std::array<std::optional<std::int32_t>, kBoardSlotCount> out{};
    for (const BoardBinding& b : bindings)
        out[b.slot] = b.serial;
    return out;
}

BoardBindings readBoardBindings(const StationConfig& config)
{
    BoardBindings out;
    const ConfigSection* boards = nullptr;
    // No break on a match: the loop runs on so that the last such section wins.
    for (const ConfigSection& section : config.sections)
        if (section.name == kBoardsSection && !section.isValue)
            boards = &section;
    if (!boards)
        return out;
    out.present = true;
    for (std::size_t i = 0; i < boards->rows.size(); ++i) {
        const ConfigRow& fields = boards->rows[i];
        // Rows and rowLines run in parallel; should a row have no line number, the header's stands
        // in.
        const std::size_t line = i < boards->rowLines.size() ? boards->rowLines[i] : boards->headerLine;
        const std::string at = "[BOARDS] line " + std::to_string(line) + ": ";
        const std::string_view keyword = fields[0];
        std::optional<std::size_t> slot;
        for (std::size_t i = 0; i < kBoardSlots.size(); ++i)
            if (kBoardSlots[i].keyword == keyword)
                slot = i;
        if (!slot) {
            std::string slots;
            for (const BoardSlotInfo& s : kBoardSlots)
                slots += (slots.empty() ? "" : ", ") + std::string(s.keyword);
            out.problems.push_back(at + common::quoted(keyword) + " is no board slot (" + slots + ")");
            continue;
        }
        const std::optional<std::int32_t> serial = common::parseWholeNumber<std::int32_t>(fields[1]);
        // 0 is a valid serial. 2147483648 does not fit the 32-bit type, gives no value and is
        // refused here too.
        if (!serial || *serial < 0) {
            out.problems.push_back(at + common::quoted(fields[1]) + " is not a serial number (0 to 2147483647)");
            continue;
        }
        bool taken = false;
        // Within one binding the serial is compared before the slot, so a row that repeats an
        // earlier one in full, such as IK-1,12 twice, is reported and counted as a serial bound
        // twice.
        for (const BoardBinding& b : out.bindings) {
            if (b.serial == *serial) {
                out.problems.push_back(at + "serial " + std::to_string(*serial) + " is bound twice (to " +
                                       std::string(kBoardSlots[b.slot].keyword) + " on line " +
                                       std::to_string(b.line) + ")");
                ++out.serialsBoundTwice;
                taken = true;
                break;
            }
            if (b.slot == *slot) {
                out.problems.push_back(at + std::string(keyword) + " is bound twice (to serial " +
                                       std::to_string(b.serial) + " on line " + std::to_string(b.line) + ")");
                taken = true;
                break;
            }
        }
        if (!taken)
            out.bindings.push_back({*slot, *serial, line});
    }
    return out;
}

}  // namespace station
