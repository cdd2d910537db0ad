// The synthetic flight of `f4sim fly`: start-up, taxi, take-off, climb, an RWR engagement with
// countermeasures, descent, an approach over the three marker beacons, landing and shut-down.
// Every value is a function of the frame number, the frame rate and the seed only: the seed draws
// the flight's parameters once, and each frame is computed in closed form from its time, so frame
// N is the same whichever frames came before it and whether or not the flight loops.
#pragma once

#include "flightdata/flight_data.h"

#include <cstdint>
#include <vector>

namespace sim {

class SyntheticFlight {
public:
    // Nominal length of one flight, in seconds of flight time.
    static constexpr double kLength = 240.0;

    SyntheticFlight(std::uint32_t seed, double rateHz);

    // Frames in one flight at this rate.
    std::uint64_t framesPerFlight() const { return m_framesPerFlight; }
    // The record of frame `frame`; frames past the end of the flight repeat it from the start.
    fd::FlightData frame(std::uint64_t frame) const;
    // The record at flight time `t` seconds (0 <= t < kLength).
    fd::FlightData at(double t) const;

private:
    struct Contact {
        double appear, vanish;  // flight time window
        std::int32_t symbol;
        double bearing0, bearingRate;
        double lethality;
        double launchAt;  // flight time of the missile launch, within the window
    };

    double m_rate;
    std::uint64_t m_framesPerFlight;
    double m_cruiseAltitude;
    double m_heading0;
    std::int32_t m_tacanDeparture, m_tacanEnroute, m_tacanArrival, m_auxChannel;
    float m_chaff0, m_flare0;
    std::vector<double> m_chaffTimes, m_flareTimes;
    std::vector<Contact> m_contacts;
    std::array<double, 6> m_phase{};  // phases of the small perturbations
    // Cumulative values integrated on a fixed internal step: fuel burnt, north and east positions.
    std::vector<double> m_burnt, m_north, m_east;
};

}  // namespace sim
