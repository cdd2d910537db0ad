// Virtual boards for the output tests, all reporting to one record so a test can see every write,
// accepted or refused, in the order the boards received them.
#pragma once

#include "devices/virtual_device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace station::testing {

class VirtualBoards : public devices::WriteSink {
public:
    struct Write {
        std::int32_t serial;
        devices::Operation op;
        int index;
        std::int32_t number;  // DiscreteLED, Brightness
        bool flag;            // OutputState
        std::string text;     // DisplayString
        bool ok;
    };

    // A board of `className`, plugged in.
    std::unique_ptr<devices::VirtualDevice> make(std::string_view className)
    {
        auto board = std::make_unique<devices::VirtualDevice>(devices::BoardSpec{std::string(className), ++m_serial},
                                                              this);
        board->setAttached(true);
        return board;
    }

    void written(const devices::VirtualDevice& device, devices::Operation op, int index,
                 const devices::WriteValue& value, bool ok, bool) override
    {
        writes.push_back({device.serialNumber(), op, index, value.number, value.flag, std::string(value.text), ok});
    }

    std::vector<Write> of(const devices::VirtualDevice& board) const
    {
        std::vector<Write> out;
        for (const Write& w : writes)
            if (w.serial == board.serialNumber())
                out.push_back(w);
        return out;
    }
    // Positions in `writes` of the board's first and last write; -1 without any.
    long first(const devices::VirtualDevice& board) const
    {
        for (std::size_t i = 0; i < writes.size(); ++i)
            if (writes[i].serial == board.serialNumber())
                return static_cast<long>(i);
        return -1;
    }
    long last(const devices::VirtualDevice& board) const
    {
        for (std::size_t i = writes.size(); i-- > 0;)
            if (writes[i].serial == board.serialNumber())
                return static_cast<long>(i);
        return -1;
    }

    std::vector<Write> writes;

private:
    std::int32_t m_serial = 100;
};

}  // namespace station::testing
