/*
 * Computes a made-up flight from engine start to shutdown as a function of time, for a given seed.
 * The constructor draws the random choices from one generator and integrates fuel burnt and ground
 * track into tables on a fixed step. After that frame() turns a frame number into flight time and
 * at() fills a whole FlightData from keyframed profiles, the tables and the drawn values. Nothing
 * changes after construction, so frames can be asked for in any order and the same seed, rate and
 * frame number give the same data.
 */
#include "flight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// Also ties the tables to time: entry i belongs to i * 0.05 s, so entry 200 is the state at 10 s.
constexpr double kStep = 0.05;        // internal integration step, seconds of flight time
constexpr double kBurnFactor = 12.0;  // the flight is short: fuel burns faster than real time

struct Key {
    double t, v;
};

// Piecewise interpolation between keyframes, eased (smoothstep) or linear; held beyond the ends.
double track(double t, std::initializer_list<Key> keys, bool eased = true)
{
    // There has to be at least one key, and the keys must be in order of time, since the first
    // segment that ends after t is taken.
    const Key* k = keys.begin();
    if (t <= k->t) return k->v;
    for (; k + 1 != keys.end(); ++k) {
        const Key& a = k[0];
        const Key& b = k[1];
        // A time exactly on a key falls into the segment that starts there, with u at 0, and gives
        // that key's value. Two keys at the same time make a jump: the empty segment between them
        // is never chosen, so there is no division by zero.
        if (t < b.t) {
            double u = (t - a.t) / (b.t - a.t);
            // Flattens the curve at both keys, so the value does not change speed abruptly there.
            // A quarter of the way along, u becomes 0.0625 * 2.5 = 0.15625.
            if (eased) u = u * u * (3 - 2 * u);
            return a.v + (b.v - a.v) * u;
        }
    }
    return k->v;
}

// A straight line between two points that keeps its end values outside them: from 100 at 5 s to 96
// at 15 s, it gives 98 at 10 s and 96 from 15 s on.
double ramp(double t, double t0, double t1, double v0, double v1)
{
    return track(t, {{t0, v0}, {t1, v1}}, false);
}

// Uniform in [lo, hi) from the generator's raw output, so the flight does not depend on how a
// standard library implements its distributions.
double uniform(std::mt19937& gen, double lo, double hi)
{
    // The generator yields 32-bit values, so dividing by 2 to the power 32 stays below 1.
    return lo + (hi - lo) * (static_cast<double>(gen()) / 4294967296.0);
}

std::int32_t uniformInt(std::mt19937& gen, std::int32_t lo, std::int32_t hi)  // inclusive
{
    // The remainder runs from 0 to hi - lo, so for 1 to 126 a raw value of 252 gives 1 and 251
    // gives 126.
    return lo + static_cast<std::int32_t>(gen() % static_cast<std::uint32_t>(hi - lo + 1));
}

// Flight profile channels, each a function of flight time only.
double altitudeAt(double t, double cruise)
{
    // The height is above zero only between 58 and 215 s. at() uses the same two times to decide
    // whether the aircraft is airborne, so they have to change together.
    return track(t, {{58, 0}, {110, cruise}, {150, cruise}, {175, 1500}, {215, 0}});
}

double rpmAt(double t)
{
    // The value of 103 from 50 to 70 s is above the limit of 95 in fuelFlowAt(), which brings in
    // the afterburner flow for the take-off.
    return track(t, {{3, 0}, {20, 66}, {25, 70}, {42, 72}, {45, 75}, {50, 103}, {70, 103}, {75, 88},
                     {150, 85}, {175, 78}, {215, 80}, {228, 70}, {238, 0}});
}

double kiasAt(double t)
{
    return track(t, {{25, 0}, {30, 18}, {40, 15}, {45, 0}, {60, 170}, {110, 340}, {150, 350},
                     {175, 250}, {215, 140}, {228, 15}, {235, 0}});
}

double headingAt(double t, double h0)  // degrees, not wrapped
{
    // Left unwrapped so that a turn through north is interpolated the short way and not back
    // around the circle. Callers wrap the result where a field needs it. The 180 held from 165 to
    // 228 s matches the runway direction in at().
    return h0 + track(t, {{30, 0}, {40, 90}, {112, 90}, {122, 150}, {126, 150}, {134, 60},
                          {145, 60}, {165, 180}, {228, 180}, {234, 270}});
}

double fuelFlowAt(double t)  // pounds per hour
{
    const double rpm = rpmAt(t);
    if (rpm < 1) return 0;
    // At 85 rpm this gives 600 + 7225 * 0.8 = 6380. At 103 it gives 8487.2, and the afterburner
    // adds 8 * 2500 = 20000.
    double flow = 600 + rpm * rpm * 0.8;
    if (rpm > 95) flow += (rpm - 95) * 2500;  // afterburner
    return flow;
}

double wrap360(double deg)
{
    double d = std::fmod(deg, 360.0);
    // fmod keeps the sign of its input, so -30 stays -30 and needs a full turn added to become
    // 330.
    return d < 0 ? d + 360.0 : d;
}

void putLine(fd::Text130& text, std::size_t line, const std::string& s)
{
    char* dst = text.bytes.data() + line * fd::Text130::kLineLength;
    // Writes the full width of the line, padding short text with spaces and cutting long text, and
    // adds no terminating zero. The line number must lie inside the text, since the position is
    // computed from it directly.
    for (std::size_t i = 0; i < fd::Text130::kLineLength; ++i) dst[i] = i < s.size() ? s[i] : ' ';
}

template <typename... A>
std::string format(const char* pattern, A... args)
{
    // The result is cut at 63 characters. The arguments must match the pattern in type and number,
    // as for printf.
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return buf;
}

// One bit walking through the 32 bits of a word, a new bit every quarter second, `offset` bits ahead.
std::uint32_t walkingBit(double t, int offset)
{
    // At 1 s the step is 4, so an offset of 8 lights bit 12. The pattern repeats every 8 s, and t
    // must not be negative.
    const auto step = static_cast<std::uint64_t>(t / 0.25);
    return 1u << ((step + static_cast<std::uint64_t>(offset)) % 32);
}

}  // namespace

SyntheticFlight::SyntheticFlight(std::uint32_t seed, double rateHz) : m_rate(rateHz)
{
    m_framesPerFlight = static_cast<std::uint64_t>(std::ceil(kLength * m_rate));
    // Each random choice below comes from this one generator in a fixed order. Adding, removing or
    // moving a draw changes the later ones, and with them the flight that a seed stands for.
    std::mt19937 gen(seed);
    // Rounded to steps of 500, so a draw of 14230 becomes 14000.
    m_cruiseAltitude = std::round(uniform(gen, 14000, 30000) / 500) * 500;
    m_heading0 = std::round(uniform(gen, 0, 360));
    m_tacanDeparture = uniformInt(gen, 1, 126);
    m_tacanEnroute = uniformInt(gen, 1, 126);
    m_tacanArrival = uniformInt(gen, 1, 126);
    m_auxChannel = uniformInt(gen, 1, 126);
    m_chaff0 = static_cast<float>(uniformInt(gen, 30, 60));
    m_flare0 = static_cast<float>(uniformInt(gen, 15, 30));
    // Dispense until both counts are low, so the low-count bits come on.
    const int chaffShots = static_cast<int>(m_chaff0) - uniformInt(gen, 3, 8);
    // Subtracting the rest that should remain leaves 3 to 8 chaff and 2 to 6 flares at the end,
    // both under the 10 at which at() sets the low-count bits.
    const int flareShots = static_cast<int>(m_flare0) - uniformInt(gen, 2, 6);
    for (int i = 0; i < chaffShots; ++i) m_chaffTimes.push_back(uniform(gen, 118, 145));
    for (int i = 0; i < flareShots; ++i) m_flareTimes.push_back(uniform(gen, 120, 145));
    // Sorted because at() counts the shots fired so far with a binary search.
    std::sort(m_chaffTimes.begin(), m_chaffTimes.end());
    std::sort(m_flareTimes.begin(), m_flareTimes.end());
    const int contacts = uniformInt(gen, 3, 6);
    for (int i = 0; i < contacts; ++i) {
        Contact c;
        c.appear = uniform(gen, 100, 125);
        c.vanish = uniform(gen, 145, 170);
        c.symbol = uniformInt(gen, 1, 60);
        c.bearing0 = uniform(gen, 0, 2 * kPi);
        c.bearingRate = uniform(gen, -0.2, 0.2);
        c.lethality = uniform(gen, 0.2, 1.0);
        // A contact lasts at least 20 s, from 125 to 145 in the tightest case, so this range is
        // never empty. The margins also fit the warning in at(), which runs from 3 s before the
        // launch to 6 s after it, inside the contact's life.
        c.launchAt = uniform(gen, c.appear + 5, c.vanish - 8);
        m_contacts.push_back(c);
    }
    for (double& p : m_phase) p = uniform(gen, 0, 2 * kPi);

    // Fuel burnt and track over ground, integrated once on a fixed step.
    const auto steps = static_cast<std::size_t>(kLength / kStep) + 2;
    // The first entry of each table stays zero. The two extra entries let integrated() read the
    // entry after its position even at the end of the flight.
    m_burnt.resize(steps);
    m_north.resize(steps);
    m_east.resize(steps);
    for (std::size_t i = 1; i < steps; ++i) {
        // Samples the middle of each step, 0.025 s for the first one, which follows a changing
        // rate more closely than either end would.
        const double t = (static_cast<double>(i) - 0.5) * kStep;
        // The flow is per hour, hence the 3600. At full afterburner, 28487.2 an hour becomes about
        // 4.75 pounds per step.
        m_burnt[i] = m_burnt[i - 1] + fuelFlowAt(t) / 3600.0 * kStep * kBurnFactor;
        // at() uses the same formula for VT and the north and east rates. If only one of them
        // changed, the position would no longer move at the speed reported.
        const double groundSpeed = kiasAt(t) * 1.6878 * (1 + altitudeAt(t, m_cruiseAltitude) * 2e-5);
        const double h = headingAt(t, m_heading0) * kDeg;
        m_north[i] = m_north[i - 1] + groundSpeed * std::cos(h) * kStep;
        m_east[i] = m_east[i - 1] + groundSpeed * std::sin(h) * kStep;
    }
}

fd::FlightData SyntheticFlight::frame(std::uint64_t frame) const
{
    // The flight starts over after its last frame, fuel and position included. At 50 Hz, frame 75
    // is 1.5 s into the flight.
    const std::uint64_t inFlight = frame % m_framesPerFlight;
    return at(static_cast<double>(inFlight) / m_rate);
}

fd::FlightData SyntheticFlight::at(double t) const
{
    fd::FlightData d;
    auto f = [](double v) { return static_cast<float>(v); };
    // A slow sine that keeps steady values alive. Its phase comes from the seed, and calls with
    // the same index share a phase even when their periods differ.
    auto wobble = [&](std::size_t i, double period, double amplitude) {
        return amplitude * std::sin(2 * kPi * t / period + m_phase[i % m_phase.size()]);
    };
    auto integrated = [&](const std::vector<double>& table) {
        // Held to the second-last entry so that reading i + 1 stays inside the table. At 1.02 s
        // the position is 20.4, which mixes 60 percent of entry 20 with 40 percent of entry 21.
        const double pos = std::clamp(t / kStep, 0.0, static_cast<double>(table.size() - 2));
        const auto i = static_cast<std::size_t>(pos);
        return table[i] + (table[i + 1] - table[i]) * (pos - static_cast<double>(i));
    };
    const bool airborne = t > 58 && t < 215;

    // Attitude and air data.
    const double alt = altitudeAt(t, m_cruiseAltitude);
    // The slope is taken from the heights 0.05 s before and after t, so the rate follows
    // altitudeAt() without a profile of its own.
    const double climbRate = (altitudeAt(t + 0.05, m_cruiseAltitude) - altitudeAt(t - 0.05, m_cruiseAltitude)) / 0.1;
    const double kias = kiasAt(t);
    // A pulse from 0 to 1 and back during the steep turn. It feeds pitch, angle of attack and load
    // factor together, so the three peak at the same time.
    const double pull = track(t, {{124, 0}, {126, 1}, {130, 1}, {132, 0}});
    const double rollRad = track(t, {{112, 0}, {115, 0.6}, {121, 0.6}, {124, -1.1}, {132, -1.1},
                                     {135, 0.3}, {143, 0.3}, {146, 0}, {163, 0.5}, {166, 0}}) +
                           (airborne ? wobble(0, 7.3, 0.02) : 0.0);
    const double pitchRad = track(t, {{55, 0}, {60, 0.21}, {70, 0.18}, {110, 0.02}, {150, 0.02},
                                      {153, -0.09}, {172, -0.05}, {176, -0.03}, {213, -0.05},
                                      {215, 0.07}, {219, 0}}) +
                            pull * 0.3 + (airborne ? wobble(1, 5.1, 0.01) : 0.0);
    const double alphaDeg = track(t, {{55, 0}, {60, 11}, {70, 6}, {110, 3}, {150, 3}, {175, 8},
                                      {213, 11}, {215, 13}, {219, 0}}) +
                            pull * 12 + (airborne ? wobble(2, 3.7, 0.4) : 0.0);
    const double headingDeg = headingAt(t, m_heading0);
    const double vt = kias * 1.6878 * (1 + alt * 2e-5);
    d.ShipNorth = f(integrated(m_north));
    d.ShipEast = f(integrated(m_east));
    // The axis points down, so height and climb rate are both negated.
    d.ShipDown = f(-alt);
    d.ShipNorthRate = f(vt * std::cos(headingDeg * kDeg));
    d.ShipEastRate = f(vt * std::sin(headingDeg * kDeg));
    d.ShipDownRate = f(-climbRate);
    d.Alpha = f(alphaDeg);
    d.Beta = f(airborne ? wobble(3, 4.3, 0.6) : 0.0);
    // The flight path is the pitch less the part of the angle of attack that lies in the vertical
    // plane: all of it with level wings, less in a bank.
    d.Gamma = f(pitchRad - alphaDeg * kDeg * std::cos(rollRad));
    d.Pitch = f(pitchRad);
    d.Roll = f(rollRad);
    d.Yaw = f(wrap360(headingDeg) * kDeg);
    d.Mach = f(vt / (1116.4 - alt * 0.0045));
    d.KIAS = f(kias);
    d.VT = f(vt);
    // A level turn needs 1 / cos(roll), about 1.21 at a bank of 0.6. The limit of 1.2 keeps the
    // cosine away from zero and this part below 2.8.
    d.GS = f(airborne ? 1.0 / std::cos(std::clamp(rollRad, -1.2, 1.2)) + pull * 4.0 : 1.0);
    d.WindOffset = f(0.1 + wobble(4, 31, 0.05));

    // Engine: the RPM passes the idle, start, cruise and afterburner bands of the FTIT schedule.
    const double rpm = rpmAt(t);
    const double ftit = track(t, {{8, 20}, {25, 520}, {45, 560}, {50, 780}, {70, 790}, {75, 680},
                                  {150, 650}, {228, 560}, {240, 200}}) + wobble(5, 2.9, 3);
    d.RPM = f(rpm);
    d.FTIT = f(ftit);
    d.NozzlePos = f(track(t, {{3, 0}, {10, 100}, {45, 100}, {48, 20}, {70, 25}, {75, 60}, {215, 60}, {238, 0}}));
    d.OilPressure = f(rpm * 0.42 + (rpm > 1 ? wobble(0, 1.7, 0.5) : 0.0));
    d.RPM2 = f(rpm * 0.995);
    d.FTIT2 = f(ftit + 4);
    // The second engine copies or slightly shifts the values of the first, so its lines must come
    // after them.
    d.NozzlePos2 = d.NozzlePos;
    d.OilPressure2 = f(d.OilPressure + 1);
    d.EPUFuel = f(ramp(t, 5, 15, 100, 96));

    // Fuel: the external tanks empty first.
    const double burnt = integrated(m_burnt);
    const double external0 = 2400, internal0 = 7000;
    const double external = std::max(0.0, external0 - burnt);
    // Internal fuel starts to fall only once the 2400 outside is gone. With 3000 burnt, the
    // external tanks hold 0 and the internal ones 7000 - 600 = 6400.
    const double internal = internal0 - std::max(0.0, burnt - external0);
    d.FuelFlow = f(fuelFlowAt(t));
    d.ExternalFuel = f(external);
    d.InternalFuel = f(internal);
    d.FWDFuel = f(internal * 0.55);
    d.AFTFuel = f(internal * 0.45);
    d.Total = f(internal + external);

    // Gear: the handle first, then nose, left and right legs, each travelling through 0..1.
    d.GearPos = f(track(t, {{60, 1}, {61, 0}, {180, 0}, {181, 1}}, false));
    // The legs move in a straight line, unlike the eased profiles: the nose gear is halfway at 62
    // s. The other legs start a little later, so they pass through the in-between states one after
    // another.
    d.NoseGearPos = f(track(t, {{60, 1}, {64, 0}, {180, 0}, {184, 1}}, false));
    d.LeftGearPos = f(track(t, {{60.5, 1}, {64.5, 0}, {180.3, 0}, {184.5, 1}}, false));
    d.RightGearPos = f(track(t, {{61, 1}, {65, 0}, {180.6, 0}, {185, 1}}, false));
    d.SpeedBrake = f(track(t, {{150, 0}, {152, 1}, {170, 1}, {172, 0}, {216, 0}, {217, 0.45},
                               {226, 0.45}, {228, 0}}, false));

    // Navigation: the approach flies over the outer, middle and inner marker beacons.
    // Linear over the approach, so each band lasts a predictable time (the inner one a second).
    d.DistanceToBeacon = f(t < 175 ? track(t, {{60, 30}, {175, 8}}) : ramp(t, 175, 215, 8, 0));
    // The opposite of the first heading, which is also the heading flown from 165 to 228 s.
    const double runway = wrap360(m_heading0 + 180);
    d.BearingToBeacon = f(wrap360(runway + track(t, {{0, 40}, {175, 10}, {205, 0}})));
    d.CurrentHeading = f(wrap360(headingDeg));
    d.DesiredHeading = f(wrap360(t < 150 ? m_heading0 + 90 : runway));
    d.DesiredCourse = f(wrap360(t < 150 ? m_heading0 + 90 : runway));
    d.LocalizerCourse = f(t < 175 ? 0.0 : runway);  // the localizer is tuned for the approach
    d.DeviationLimit = 10;
    d.HalfDeviationLimit = 5;
    // The swing starts at 8, inside the limit of 10 set above, and dies out by 205 s.
    d.CourseDeviation = f(t < 175 ? 0.0 : ramp(t, 175, 205, 8, 0) * std::cos(t * 0.7));
    d.CourseState = t >= 175 ? 1 : 0;
    d.HeadingState = t >= 150 ? 1 : 0;
    d.TotalStates = 2;
    d.TotalValues = 2;
    d.AdiIlsHorPos = f(t > 175 && t < 215 ? ramp(t, 175, 212, 0.8, 0) * std::sin(t * 0.5) : 0.0);
    d.AdiIlsVerPos = f(t > 175 && t < 215 ? ramp(t, 175, 212, -0.6, 0) * std::cos(t * 0.4) : 0.0);
    d.AirBaseX = f(m_phase[0] * 10000);
    d.AirBaseY = f(m_phase[1] * 10000);
    d.TrimPitch = f(airborne ? 0.05 - kias / 340 * 0.08 : 0.0);
    d.TrimRoll = f(airborne ? wobble(1, 60, 0.02) : 0.0);
    d.TrimYaw = f(airborne ? wobble(2, 45, 0.01) : 0.0);
    d.HeadPitch = f(wobble(3, 11, 0.3));
    d.HeadRoll = f(wobble(4, 13, 0.1));
    d.HeadYaw = f(wobble(5, 17, 1.2));

    // TACAN channels: departure, en route and arrival; the auxiliary set changes once.
    d.UFCTChan = t < 60 ? m_tacanDeparture : t < 175 ? m_tacanEnroute : m_tacanArrival;
    // Moves to the next channel and wraps within 1 to 126: 5 becomes 6, and 126 becomes 1.
    d.AUXTChan = t < 100 ? m_auxChannel : (m_auxChannel % 126) + 1;

    // Countermeasures.
    const auto shots = [&](const std::vector<double>& times) {
        // Counts the shots at or before t. The times must be sorted for this.
        return static_cast<float>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    };
    d.ChaffCount = m_chaff0 - shots(m_chaffTimes);
    d.FlareCount = m_flare0 - shots(m_flareTimes);

    // Radar warning: the contacts present at this moment, in the first slots.
    std::size_t slot = 0;
    // Contacts present are packed without gaps, so when one vanishes the later ones move up a
    // slot. At most six are drawn, which bounds the slot number.
    for (const Contact& c : m_contacts) {
        if (t < c.appear || t >= c.vanish) continue;
        d.rwr.RWRSymbol[slot] = c.symbol;
        // A contact that drifts backwards can give a negative bearing, since fmod keeps the sign.
        d.rwr.Bearing[slot] = f(std::fmod(c.bearing0 + c.bearingRate * (t - c.appear), 2 * kPi));
        // For a launch at 130 s, activity shows from 127 to 136 s and the launch itself from 130
        // to 134 s.
        d.rwr.MissileActivity[slot] = t >= c.launchAt - 3 && t < c.launchAt + 6 ? 1.0f : 0.0f;
        d.rwr.MissileLaunch[slot] = t >= c.launchAt && t < c.launchAt + 4 ? 1.0f : 0.0f;
        d.rwr.Selected[slot] = slot == 0 ? 1.0f : 0.0f;
        d.rwr.Lethality[slot] = f(c.lethality);
        ++slot;
    }
    d.RWRObjectCount = static_cast<std::int32_t>(slot);

    // Lamps: all on for the lamp test, then a bit walking through each word, plus the bits the
    // countermeasures displays read (dispenser ready, chaff low, flare low) and a threat caution.
    if (t < 3) {
        // -1 has all 32 bits set.
        d.LightBits = d.LightBits2 = d.LightBits3 = d.HSIBits = -1;
    } else {
        // The offsets 0, 8, 16 and 24 keep the walking bits of the four words in different places:
        // at 3 s they are bits 12, 20, 28 and 4.
        auto word = [&](int offset, std::uint32_t extra) {
            return static_cast<std::int32_t>(walkingBit(t, offset) | extra);
        };
        const std::uint32_t threat = d.RWRObjectCount > 0 ? 0x1u : 0u;
        std::uint32_t cmds = airborne ? 0x40u : 0u;
        // Reads the counts set above, as the threat bit does with the contact count, so the lamps
        // must be worked out after both.
        if (d.ChaffCount < 10) cmds |= 0x400u;
        if (d.FlareCount < 10) cmds |= 0x800u;
        d.LightBits = word(0, threat);
        d.LightBits2 = word(8, cmds);
        d.LightBits3 = word(16, t < 25 ? 0x2u : 0u);
        d.HSIBits = word(24, t < 20 ? 0x80000000u : 0u);
    }
    d.VersionNum = 1;

    // Displays: a data entry page with live values, a fault list during the engagement.
    const char* phase = t < 25 ? "START" : t < 45 ? "TAXI" : t < 60 ? "T/O" : t < 110 ? "CLIMB"
                      : t < 150 ? "FIGHT" : t < 175 ? "DESC" : t < 215 ? "APPR" : "LAND";
    const int seconds = static_cast<int>(t);
    // The steerpoint goes up every 40 s, so it shows 3 at 85 s.
    putLine(d.DEDLines, 0, format("  UHF  251.00  STPT %2d   ", 1 + seconds / 40));
    // The phase is padded to five characters so that the text after it does not shift.
    putLine(d.DEDLines, 1, format("  VHF  1       %-5s      ", phase));
    putLine(d.DEDLines, 2, format("  ALT %6d  KIAS %4d  ", static_cast<int>(alt), static_cast<int>(kias)));
    putLine(d.DEDLines, 3, format("  FUEL %6d  TCN %3dX  ", static_cast<int>(internal + external),
                                  static_cast<int>(d.UFCTChan)));
    // The clock starts at 09:00:00, so 75 s into the flight it reads 09:01:15.
    putLine(d.DEDLines, 4, format(" \x02" "M1 3\x02   %02d:%02d:%02d    ", 9 + seconds / 3600,
                                  (seconds / 60) % 60, seconds % 60));
    // Four blank lines of 26 and then marks in columns 2 to 5 of the fifth, counted from 0. They
    // cover the text M1 3 written there just above and have to move with it.
    d.Invert.assign(std::string(26 * 4, ' ') + "  xxxx", ' ');
    // Blanked first, so that outside the fault period the page holds spaces and not zero bytes.
    std::fill(d.PFLLines.bytes.begin(), d.PFLLines.bytes.end(), ' ');
    if (t >= 125 && t < 190) {
        putLine(d.PFLLines, 0, "         FAULTS           ");
        putLine(d.PFLLines, 1, t < 160 ? " FLCS  BUS  FAIL          " : " FLCS  BUS  FAIL  ACK     ");
        // A single space still clears the whole line, because putLine() pads it.
        putLine(d.PFLLines, 2, d.RWRObjectCount > 0 ? " RWR   THREAT             " : " ");
        putLine(d.PFLLines, 3, d.ChaffCount < 10 ? " CMDS  CHAFF LOW          " : " ");
    }
    d.PFLInvert.assign(std::string(130, ' '));
    return d;
}

}  // namespace sim
