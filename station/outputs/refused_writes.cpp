#include "refused_writes.h"

namespace station {

int displayLines(const devices::Device& board)
{
    return board.className() == devices::kClassTextLcd ? devices::kLcdLines : devices::kTextLedLines;
}

bool refusalWorthSaying(const devices::Device& board, devices::Operation op, int index)
{
    switch (op) {
    case devices::Operation::DiscreteLED:
        return board.ledCount().has_value();
    case devices::Operation::OutputState:
        return board.numOutputs().has_value();
    case devices::Operation::MotorPosition:
        return board.numMotors().has_value();
    default:
        return index < 0 || index >= displayLines(board);
    }
}

std::string rangeHint(std::optional<int> count, int index, std::string_view what)
{
    if (!count || (index >= 0 && index < *count))
        return {};
    if (*count <= 0)
        return ": the board has no " + std::string(what);
    return ": the board has " + std::string(what) + " 0.." + std::to_string(*count - 1);
}

std::string outputName(const devices::Device& board, devices::Operation op, int index)
{
    const std::string serial = std::to_string(board.serialNumber());
    const std::string number = std::to_string(index);
    switch (op) {
    case devices::Operation::DiscreteLED:
        return "LED-64 " + serial + " LED " + number;
    case devices::Operation::OutputState:
        return "InterfaceKit " + serial + " output " + number;
    case devices::Operation::MotorPosition:
        return "servo " + serial + " motor " + number;
    default:
        return std::string(board.className() == devices::kClassTextLcd ? "TextLCD " : "TextLED ") + serial +
               " line " + number;
    }
}

}  // namespace station
