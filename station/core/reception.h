// The handler of the station socket's data-arrival event: reads what arrives as the Boolean answer
// to "X" or as full replies to "Y", fills the reception record and copies it onto the station
// record in one move. Pure: the caller reads the socket and supplies the yield.
#pragma once

#include "station_state.h"

#include "flightdata/flight_data.h"
#include "flightdata/reply.h"

#include <functional>
#include <string_view>

namespace station {

class Reception {
public:
    struct Hooks {
        std::function<void()> yield;          // let pending events run, after a stored reply
        std::function<void()> activeCleared;  // a full reply turned the simulator-active flag off
    };

    // What one arrival did.
    struct Outcome {
        bool activityAnswered = false;  // the answer to "X" was read
        int repliesStored = 0;          // whole replies taken into the reception record
        bool discarded = false;         // bytes that were no reply were dropped
    };

    // One data-arrival event with every byte read from the socket. A reply split by the network
    // waits in the buffer for its rest; bytes that are not a reply are dropped and never reach the
    // record. While an answer to "X" is awaited, an arrival that begins with a carriage return is
    // a reply to an earlier "Y" still on its way and is stored as one; anything else is the answer.
    Outcome onArrival(StationState& state, std::string_view bytes, const Hooks& hooks);

    // A new connection: bytes left from the old one belong to no reply on the new one.
    void resetStream() { m_assembler.clear(); }

    const fd::FlightData& record() const { return m_record; }
    std::size_t buffered() const { return m_assembler.buffered(); }

private:
    fd::ReplyAssembler m_assembler;
    bool m_replyOpen = false;  // the buffer holds the start of a reply
    fd::FlightData m_record;   // the reception record, kept from reply to reply
};

}  // namespace station
