// libnestwire through the eyes of the station: the library is loaded by file name at run time and
// every export is resolved by its plain name, and what it does is read back from what the
// virtual card (libepicio) recorded. Each test runs in a child process that loads the library
// afresh, so every test starts from the initial registers.
#include "epicio/virtual_card.h"

#include "testing/paths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using epicio::Call;
using epicio::CallKind;
using Bytes = std::array<std::uint8_t, 4>;

std::string libraryPath()
{
    return suitetest::libraryPath("libnestwire.so");
}

// libnestwire.so loaded with dlopen, its exports called by name.
class Nestwire {
public:
    explicit Nestwire(const std::string& path) : m_handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle) ADD_FAILURE() << "dlopen " << path << ": " << ::dlerror();
    }
    ~Nestwire() { unload(); }
    Nestwire(const Nestwire&) = delete;
    Nestwire& operator=(const Nestwire&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    void unload()
    {
        if (m_handle) ::dlclose(m_handle);
        m_handle = nullptr;
    }

    std::int32_t operator()(const char* name) { return call<std::int32_t()>(name); }
    std::int32_t operator()(const char* name, std::int32_t v) { return call<std::int32_t(std::int32_t)>(name, v); }
    std::int32_t gear(const char* name, float x) { return call<std::int32_t(float)>(name, x); }

private:
    template <typename F, typename... A>
    std::int32_t call(const char* name, A... args)
    {
        void* symbol = m_handle ? ::dlsym(m_handle, name) : nullptr;
        if (!symbol) {
            ADD_FAILURE() << "no export named " << name;
            return INT32_MIN;
        }
        return reinterpret_cast<F*>(symbol)(args...);
    }

    void* m_handle;
};

// Runs `body` in a child process with a fresh card and a freshly loaded library; the child's
// failures are printed by the child and make the test fail here.
void inFreshProcess(const std::function<void(Nestwire&)>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) {
        ::unsetenv("EPICIO_CARD");
        ::unsetenv("EPICIO_LOG");
        epicio::reset();
        {
            Nestwire nw(libraryPath());
            if (nw.loaded()) body(nw);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the child process died of signal " << WTERMSIG(status);
    } else {
        const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(passed) << "the child process failed (its failures are printed above)";
    }
}

std::vector<Call> calls() { return epicio::recordedCalls(); }
std::vector<Call> sends() { return epicio::recordedCalls(CallKind::SendPH); }
std::size_t count(CallKind kind) { return epicio::recordedCalls(kind).size(); }

// The one SendPH made since the record was last cleared.
Call onlySend()
{
    const auto s = sends();
    EXPECT_EQ(s.size(), 1u);
    return s.empty() ? Call{} : s.back();
}

// Opens the card through the library; returns the card's handle.
std::int32_t openCard(Nestwire& nw)
{
    EXPECT_EQ(nw("OpenEpic"), 1);
    const std::int32_t h = epicio_card_handle();
    EXPECT_GT(h, 0);
    return h;
}

// The SendPH calls after the first `skip` calls of the record.
std::vector<Call> sendsAfter(std::size_t skip)
{
    const auto all = calls();
    std::vector<Call> s;
    for (std::size_t i = skip; i < all.size(); ++i)
        if (all[i].kind == CallKind::SendPH) s.push_back(all[i]);
    return s;
}

// ---- Loading ---------------------------------------------------------------------------------------

TEST(Nestwire, LoadingCallsNothingOnTheCard)
{
    inFreshProcess([](Nestwire&) { EXPECT_TRUE(calls().empty()); });
}

TEST(Nestwire, UnloadingDoesNotCloseAnOpenCard)
{
    inFreshProcess([](Nestwire& nw) {
        ASSERT_EQ(nw("OpenEpic"), 1);
        nw.unload();
        EXPECT_EQ(count(CallKind::CloseDevice), 0u);
        EXPECT_GT(epicio_card_handle(), 0);
    });
}

// ---- Card open and close ---------------------------------------------------------------------------

TEST(Nestwire, OpenTwiceCallsOpenDeviceOnceAndReturnsOneBothTimes)
{
    inFreshProcess([](Nestwire& nw) {
        EXPECT_EQ(nw("OpenEpic"), 1);
        EXPECT_EQ(nw("OpenEpic"), 1);
        const auto c = calls();
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].kind, CallKind::OpenDevice);
        EXPECT_EQ(c[0].argument, 1) << "OpenEpic always opens device 1";
    });
}

TEST(Nestwire, OpenCloseOpenOpensTwiceAndClosesOnce)
{
    inFreshProcess([](Nestwire& nw) {
        EXPECT_EQ(nw("OpenEpic"), 1);
        const std::int32_t first = epicio_card_handle();
        EXPECT_EQ(nw("CloseEpic"), 1);
        EXPECT_EQ(nw("OpenEpic"), 1);
        const std::int32_t second = epicio_card_handle();
        const auto c = calls();
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(c[0], epicio::openDevice(1, first));
        EXPECT_EQ(c[1], epicio::closeDevice(first, 0));
        EXPECT_EQ(c[2], epicio::openDevice(1, second));
        EXPECT_EQ(nw("SendRPMPH"), 0) << "sends go to the new handle";
        EXPECT_EQ(sends().back().argument, second);
    });
}

TEST(Nestwire, CloseWithoutACardCallsNothingAndReturnsOne)
{
    inFreshProcess([](Nestwire& nw) {
        EXPECT_EQ(nw("CloseEpic"), 1);
        EXPECT_TRUE(calls().empty());
        ASSERT_EQ(nw("OpenEpic"), 1);
        EXPECT_EQ(nw("CloseEpic"), 1);
        EXPECT_EQ(nw("CloseEpic"), 1) << "a second close has nothing to close";
        EXPECT_EQ(count(CallKind::CloseDevice), 1u);
    });
}

TEST(Nestwire, AnAbsentCardFailsTheOpenAndTheNextOpenTriesAgain)
{
    inFreshProcess([](Nestwire& nw) {
        ::setenv("EPICIO_CARD", "absent", 1);
        EXPECT_EQ(nw("OpenEpic"), 0);
        EXPECT_EQ(nw("OpenEpic"), 0);
        EXPECT_EQ(count(CallKind::OpenDevice), 2u) << "an open after a failed one tries again";
        // No card: close calls nothing; sends pass the failed handle (0) and the card's refusal back.
        EXPECT_EQ(nw("CloseEpic"), 1);
        EXPECT_EQ(count(CallKind::CloseDevice), 0u);
        EXPECT_LT(nw("SendKIASPH"), 0);
        EXPECT_EQ(sends().back().argument, 0);
        // The card is plugged in: the next open succeeds.
        ::unsetenv("EPICIO_CARD");
        EXPECT_EQ(nw("OpenEpic"), 1);
        EXPECT_EQ(count(CallKind::OpenDevice), 3u);
        EXPECT_EQ(nw("SendKIASPH"), 0);
    });
}

TEST(Nestwire, SendsWithoutAnOpenCardPassHandleMinusOneAndReturnTheVendorResult)
{
    inFreshProcess([](Nestwire& nw) {
        EXPECT_EQ(nw("SendRPMPH"), -1);
        EXPECT_EQ(nw("SendGearTrans"), -1);
        EXPECT_EQ(nw("SendINTWINGPH"), -1);
        EXPECT_EQ(nw("SendFUELRESPH"), -1);
        ASSERT_EQ(nw("OpenEpic"), 1);
        ASSERT_EQ(nw("CloseEpic"), 1);
        EXPECT_EQ(nw("SendRPMPH"), -1);
        const auto s = sends();
        ASSERT_EQ(s.size(), 5u);
        for (const Call& c : s) EXPECT_EQ(c.argument, -1);
    });
}

// ---- Plain channels --------------------------------------------------------------------------------

TEST(Nestwire, ASendBeforeAnySetterWritesByteZeroToPigeonholeZero)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        EXPECT_EQ(nw("SendRPMPH"), 0);
        EXPECT_EQ(onlySend(), epicio::sendPH(h, 0, Bytes{0, 0, 0, 0}, 0));
    });
}

TEST(Nestwire, KiasThreeHundredFiftySendsNinetyFour)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        EXPECT_EQ(nw("KIASPHCallRet", 12), 12);
        EXPECT_EQ(nw("KIASCallRet", 350), 350);
        EXPECT_EQ(nw("SendKIASPH"), 0);
        EXPECT_EQ(onlySend(), epicio::sendPH(h, 12, Bytes{94, 0, 0, 0}, 0));
    });
}

TEST(Nestwire, OnlyTheLowEightBitsOfTheValueAreSent)
{
    inFreshProcess([](Nestwire& nw) {
        openCard(nw);
        const std::pair<std::int32_t, std::uint8_t> cases[] = {
            {300, 44}, {-1, 255}, {256, 0}, {255, 255}, {INT32_MIN, 0}, {INT32_MAX, 255}, {-256, 0}};
        for (const auto& [v, byte] : cases) {
            const std::size_t before = calls().size();
            EXPECT_EQ(nw("FTITCallRet", v), v);
            nw("SendFTITPH");
            const auto s = sendsAfter(before);
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].bytes, (Bytes{byte, 0, 0, 0})) << "value " << v;
        }
    });
}

TEST(Nestwire, ASenderRepeatsWhateverTheRegistersHold)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        nw("GSPHCallRet", 3);
        nw("GSCallRet", 7);
        nw("SendGSPH");
        nw("SendGSPH");
        EXPECT_EQ(sends(), (std::vector<Call>{epicio::sendPH(h, 3, Bytes{7, 0, 0, 0}, 0),
                                              epicio::sendPH(h, 3, Bytes{7, 0, 0, 0}, 0)}));
    });
}

TEST(Nestwire, PigeonholeNumbersPassAsFull32BitValues)
{
    inFreshProcess([](Nestwire& nw) {
        openCard(nw);
        EXPECT_EQ(nw("AUXPHCallRet", 70000), 70000);
        nw("SendAUXPH");
        EXPECT_EQ(sends().back().pigeonhole, 70000);
        EXPECT_EQ(nw("AUXPHCallRet", -3), -3);
        nw("SendAUXPH");
        EXPECT_EQ(sends().back().pigeonhole, -3);
    });
}

enum class Scaling { Plain, Hundredfold, Hundreds };
struct ChannelCase {
    const char* name;
    Scaling scaling;
};
// The plain channels, written out here independently of the library's own table.
constexpr ChannelCase kChannels[] = {
    {"RPM", Scaling::Plain},        {"RPM2", Scaling::Plain},         {"OIL", Scaling::Plain},
    {"OIL2", Scaling::Plain},       {"CHAFF", Scaling::Plain},        {"FLARE", Scaling::Plain},
    {"ROLL", Scaling::Hundredfold}, {"PITCH", Scaling::Hundredfold},  {"TOTAL", Scaling::Hundreds},
    {"INTERNAL", Scaling::Hundreds}, {"EXTERNAL", Scaling::Hundreds}, {"MACH", Scaling::Plain},
    {"KIAS", Scaling::Plain},       {"GS", Scaling::Plain},           {"NOZZLE", Scaling::Plain},
    {"NOZZLE2", Scaling::Plain},    {"FTIT", Scaling::Plain},         {"FTIT2", Scaling::Plain},
    {"SPEEDBRAKE", Scaling::Plain}, {"EPUFUEL", Scaling::Plain},      {"FUELFLOW", Scaling::Plain},
    {"UFC", Scaling::Plain},        {"AUX", Scaling::Plain},
};
static_assert(std::size(kChannels) == 23);

TEST(Nestwire, EveryPlainChannelHasItsOwnRegistersAndScaling)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        auto valueOf = [](std::size_t i) { return static_cast<std::int32_t>(1234 + 101 * i); };
        for (std::size_t i = 0; i < std::size(kChannels); ++i) {
            const std::string c = kChannels[i].name;
            const auto p = static_cast<std::int32_t>(40 + i);
            EXPECT_EQ(nw((c + "PHCallRet").c_str(), p), p) << c;
            EXPECT_EQ(nw((c + "CallRet").c_str(), valueOf(i)), valueOf(i)) << c << ": setters return their argument";
        }
        EXPECT_TRUE(sends().empty()) << "setters only store";
        for (std::size_t i = 0; i < std::size(kChannels); ++i) {
            const std::string c = kChannels[i].name;
            const std::int32_t v = valueOf(i);
            std::int32_t stored = v;
            if (kChannels[i].scaling == Scaling::Hundredfold) stored = v * 100;
            if (kChannels[i].scaling == Scaling::Hundreds) stored = v / 100;  // v > 0: its whole hundreds
            const auto byte = static_cast<std::uint8_t>(stored & 0xFF);
            const std::size_t before = calls().size();
            EXPECT_EQ(nw(("Send" + c + "PH").c_str()), 0) << c;
            const auto s = sendsAfter(before);
            ASSERT_EQ(s.size(), 1u) << c;
            EXPECT_EQ(s[0], epicio::sendPH(h, static_cast<std::int32_t>(40 + i), Bytes{byte, 0, 0, 0}, 0)) << c;
        }
    });
}

TEST(Nestwire, ScaledSettersReturnTheirUnscaledArgument)
{
    inFreshProcess([](Nestwire& nw) {
        openCard(nw);
        auto sent = [&](const char* setter, std::int32_t v, const char* sender) {
            EXPECT_EQ(nw(setter, v), v) << setter << "(" << v << ")";
            nw(sender);
            return sends().back().bytes[0];
        };
        EXPECT_EQ(sent("ROLLCallRet", 3, "SendROLLPH"), 300 & 0xFF);          // stores 300
        EXPECT_EQ(sent("PITCHCallRet", -2, "SendPITCHPH"), -200 & 0xFF);      // stores -200
        EXPECT_EQ(sent("PITCHCallRet", 6, "SendPITCHPH"), 88);                // 600: pitch 6 degrees
        EXPECT_EQ(sent("TOTALCallRet", 4999, "SendTOTALPH"), 49);
        EXPECT_EQ(sent("TOTALCallRet", 5000, "SendTOTALPH"), 50);
        EXPECT_EQ(sent("INTERNALCallRet", 99, "SendINTERNALPH"), 0);
        EXPECT_EQ(sent("EXTERNALCallRet", 1234, "SendEXTERNALPH"), 12);
        EXPECT_EQ(sent("EXTERNALCallRet", INT32_MAX, "SendEXTERNALPH"), 21474836 & 0xFF);
    });
}

TEST(Nestwire, HundredfoldBeyondThe32BitRangeWrapsInsteadOfFailing)
{
    inFreshProcess([](Nestwire& nw) {
        openCard(nw);
        EXPECT_EQ(nw("ROLLCallRet", INT32_MAX), INT32_MAX);
        nw("SendROLLPH");
        // INT32_MAX * 100 modulo 2^32 ends in the byte 0x9C.
        EXPECT_EQ(sends().back().bytes[0], static_cast<std::uint8_t>((std::uint64_t{INT32_MAX} * 100u) & 0xFF));
    });
}

TEST(Nestwire, NegativeFuelTruncatesTowardZero)
{
    inFreshProcess([](Nestwire& nw) {
        openCard(nw);
        EXPECT_EQ(nw("TOTALCallRet", -100), -100);
        nw("SendTOTALPH");
        EXPECT_EQ(sends().back().bytes[0], 0) << "-100 stores 0";
        EXPECT_EQ(nw("TOTALCallRet", -101), -101);
        nw("SendTOTALPH");
        EXPECT_EQ(sends().back().bytes[0], 255) << "-101 stores -1";
        nw("SendFUELRESPH");
        EXPECT_EQ(sends().back().bytes[0], 255) << "the reservoir has no lower bound";
        EXPECT_EQ(nw("TOTALCallRet", -5000), -5000);
        nw("SendFUELRESPH");
        EXPECT_EQ(sends().back().bytes[0], static_cast<std::uint8_t>(-49 & 0xFF));
        EXPECT_EQ(nw("INTERNALCallRet", -5000), -5000);
        nw("SendINTWINGPH");
        EXPECT_EQ(sends().back().bytes[0], 0) << "no wing fuel below 4900";
    });
}

// ---- Derived channels ------------------------------------------------------------------------------

TEST(Nestwire, TotalFuelGivesTheReservoirValueAndItsHundreds)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        EXPECT_EQ(nw("INTRESPHCallRet", 21), 21);
        EXPECT_EQ(nw("TOTALPHCallRet", 20), 20);
        auto reservoir = [&](std::int32_t total) {
            nw("TOTALCallRet", total);
            EXPECT_EQ(nw("SendFUELRESPH"), 0);
            const Call c = sends().back();
            EXPECT_EQ(c.pigeonhole, 21);
            EXPECT_EQ(c.argument, h);
            EXPECT_EQ(c.bytes, (Bytes{c.bytes[0], 0, 0, 0}));
            return c.bytes[0];
        };
        EXPECT_EQ(reservoir(950), 9);
        EXPECT_EQ(reservoir(850), 8);
        EXPECT_EQ(reservoir(899), 8);
        EXPECT_EQ(reservoir(900), 9);
        EXPECT_EQ(reservoir(123456), 9);
        EXPECT_EQ(reservoir(0), 0);
        nw("TOTALCallRet", 1234);
        EXPECT_EQ(nw("SendTOTALPH"), 0);
        EXPECT_EQ(sends().back(), epicio::sendPH(h, 20, Bytes{12, 0, 0, 0}, 0));
    });
}

TEST(Nestwire, InternalFuelGivesTheWingFuelStep)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        EXPECT_EQ(nw("INTWINGPHCallRet", 31), 31);
        auto step = [&](std::int32_t internal) {
            nw("INTERNALCallRet", internal);
            EXPECT_EQ(nw("SendINTWINGPH"), 0);
            const Call c = sends().back();
            EXPECT_EQ(c.pigeonhole, 31);
            EXPECT_EQ(c.argument, h);
            EXPECT_EQ(c.bytes, (Bytes{c.bytes[0], 0, 0, 0}));
            return c.bytes[0];
        };
        EXPECT_EQ(step(4899), 0);
        EXPECT_EQ(step(4900), 1);
        EXPECT_EQ(step(5000), 2);
        EXPECT_EQ(step(5850), 10);
        EXPECT_EQ(step(5899), 10);
        EXPECT_EQ(step(5900), 11);
        EXPECT_EQ(step(100000), 11);
        EXPECT_EQ(step(0), 0);
    });
}

TEST(Nestwire, DerivedSendsReadOnlyTheStoredRegisters)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        // Never set: pigeonhole 0, value 0.
        nw("SendINTWINGPH");
        nw("SendFUELRESPH");
        EXPECT_EQ(sends(), (std::vector<Call>{epicio::sendPH(h, 0, Bytes{0, 0, 0, 0}, 0),
                                              epicio::sendPH(h, 0, Bytes{0, 0, 0, 0}, 0)}));
        // The derived pigeonholes are their own registers, not those of INTERNAL or TOTAL.
        nw("INTERNALPHCallRet", 7);
        nw("TOTALPHCallRet", 8);
        nw("SendINTWINGPH");
        nw("SendFUELRESPH");
        EXPECT_EQ(sends().back().pigeonhole, 0);
        EXPECT_EQ(sends()[sends().size() - 2].pigeonhole, 0);
    });
}

// ---- Light words -----------------------------------------------------------------------------------

TEST(Nestwire, LightWordMinusOneSendsFourBytes255AndReturnsMinusOne)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        EXPECT_EQ(nw("LBPHCallRet", 9), 9);
        EXPECT_EQ(nw("SendLBPH", -1), -1);
        EXPECT_EQ(onlySend(), epicio::sendPH(h, 9, Bytes{255, 255, 255, 255}, 0));
    });
}

TEST(Nestwire, LightWordsGoOutLittleEndianToTheirOwnPigeonholes)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        EXPECT_EQ(nw("LBPHCallRet", 1), 1);
        EXPECT_EQ(nw("LB2PHCallRet", 2), 2);
        EXPECT_EQ(nw("LB3PHCallRet", 3), 3);
        EXPECT_EQ(nw("SendLBPH", 0x12345678), 0x12345678);
        EXPECT_EQ(nw("SendLB2PH", INT32_MIN), INT32_MIN);
        EXPECT_EQ(nw("SendLB3PH", 0), 0);
        EXPECT_EQ(sends(), (std::vector<Call>{epicio::sendPH(h, 1, Bytes{0x78, 0x56, 0x34, 0x12}, 0),
                                              epicio::sendPH(h, 2, Bytes{0, 0, 0, 0x80}, 0),
                                              epicio::sendPH(h, 3, Bytes{0, 0, 0, 0}, 0)}));
    });
}

TEST(Nestwire, LightWordSendersReturnTheWordEvenWithoutACard)
{
    inFreshProcess([](Nestwire& nw) {
        EXPECT_EQ(nw("SendLB2PH", 77), 77);
        ASSERT_EQ(sends().size(), 1u);
        EXPECT_EQ(sends()[0].result, -1) << "the card refused it, the word comes back anyway";
        EXPECT_EQ(sends()[0].pigeonhole, 0);
    });
}

// ---- Gear ------------------------------------------------------------------------------------------

TEST(Nestwire, GearOneHalfOneGivesByteFiveTwice)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        EXPECT_EQ(nw.gear("SendNoseGear", 1.0f), 0);
        EXPECT_EQ(nw.gear("SendLeftGear", 0.5f), 0);
        EXPECT_EQ(nw.gear("SendRightGear", 1.0f), 0);
        EXPECT_TRUE(sends().empty()) << "the gear setters only store";
        EXPECT_EQ(nw("SendGearTrans"), 0);
        EXPECT_EQ(nw("SendGearTrans"), 0);
        EXPECT_EQ(sends(), (std::vector<Call>{epicio::sendPH(h, 5, Bytes{5, 0, 0, 0}, 0),
                                              epicio::sendPH(h, 5, Bytes{5, 0, 0, 0}, 0)}));
    });
}

TEST(Nestwire, GearStatesAreTruncatedAndOnlyExactlyOneCounts)
{
    inFreshProcess([](Nestwire& nw) {
        openCard(nw);
        auto byteFor = [&](float nose, float left, float right) {
            nw.gear("SendNoseGear", nose);
            nw.gear("SendLeftGear", left);
            nw.gear("SendRightGear", right);
            nw("SendGearTrans");
            EXPECT_EQ(sends().back().pigeonhole, 5);
            return sends().back().bytes[0];
        };
        EXPECT_EQ(byteFor(0, 0, 0), 0);
        EXPECT_EQ(nw("SendGearTrans"), 0) << "before any setter the gear byte is 0";
        EXPECT_EQ(byteFor(1.7f, 1.0f, 1.99f), 7);
        EXPECT_EQ(byteFor(0.99f, 1.0f, 0.0f), 2);
        EXPECT_EQ(byteFor(2.0f, -1.0f, -0.5f), 0);
        EXPECT_EQ(byteFor(-1.5f, 0.0f, 1.0f), 4);
        EXPECT_EQ(byteFor(1.0f, 0.0f, 0.0f), 1);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        EXPECT_EQ(byteFor(nan, inf, -inf), 0);
        EXPECT_EQ(byteFor(1e20f, -1e20f, 1.0f), 4);
    });
}

TEST(Nestwire, GearBeforeAnySetterSendsZeroToPigeonholeFive)
{
    inFreshProcess([](Nestwire& nw) {
        const std::int32_t h = openCard(nw);
        EXPECT_EQ(nw("SendGearTrans"), 0);
        EXPECT_EQ(onlySend(), epicio::sendPH(h, 5, Bytes{0, 0, 0, 0}, 0));
    });
}

// ---- Lifecycle ----------------------------------------------------------------------------------------

TEST(Nestwire, RegistersKeepTheirContentsAcrossCloseAndOpen)
{
    inFreshProcess([](Nestwire& nw) {
        ASSERT_EQ(nw("OpenEpic"), 1);
        nw("MACHPHCallRet", 14);
        nw("MACHCallRet", 2);
        nw("LB3PHCallRet", 15);
        nw("INTWINGPHCallRet", 16);
        nw("INTERNALCallRet", 5000);
        nw.gear("SendRightGear", 1.0f);
        ASSERT_EQ(nw("CloseEpic"), 1);
        ASSERT_EQ(nw("OpenEpic"), 1);
        const std::int32_t h = epicio_card_handle();
        nw("SendMACHPH");
        nw("SendLB3PH", 0x0102);
        nw("SendINTWINGPH");
        nw("SendGearTrans");
        EXPECT_EQ(sends(), (std::vector<Call>{epicio::sendPH(h, 14, Bytes{2, 0, 0, 0}, 0),
                                              epicio::sendPH(h, 15, Bytes{2, 1, 0, 0}, 0),
                                              epicio::sendPH(h, 16, Bytes{2, 0, 0, 0}, 0),
                                              epicio::sendPH(h, 5, Bytes{4, 0, 0, 0}, 0)}));
    });
}

TEST(Nestwire, ReloadingTheLibraryStartsFromTheInitialRegisters)
{
    inFreshProcess([](Nestwire& nw) {
        ASSERT_EQ(nw("OpenEpic"), 1);
        const std::int32_t h = epicio_card_handle();
        nw("KIASPHCallRet", 12);
        nw("KIASCallRet", 77);
        nw("LBPHCallRet", 9);
        nw("INTWINGPHCallRet", 3);
        nw("INTERNALCallRet", 5000);
        nw.gear("SendNoseGear", 1.0f);
        nw.unload();

        Nestwire again(libraryPath());
        ASSERT_TRUE(again.loaded());
        const std::size_t before = calls().size();
        EXPECT_EQ(before, 1u) << "loading and unloading called nothing on the card";
        again("SendKIASPH");
        again("SendLBPH", 0);
        again("SendINTWINGPH");
        again("SendGearTrans");
        // Every register is 0 again and the handle -1, although the card itself is still open.
        EXPECT_EQ(sendsAfter(before), (std::vector<Call>{epicio::sendPH(-1, 0, Bytes{0, 0, 0, 0}, -1),
                                                         epicio::sendPH(-1, 0, Bytes{0, 0, 0, 0}, -1),
                                                         epicio::sendPH(-1, 0, Bytes{0, 0, 0, 0}, -1),
                                                         epicio::sendPH(-1, 5, Bytes{0, 0, 0, 0}, -1)}));
        EXPECT_EQ(epicio_card_handle(), h);
        EXPECT_EQ(again("OpenEpic"), 1) << "the fresh library opens the card again";
        EXPECT_EQ(count(CallKind::OpenDevice), 2u);
    });
}

TEST(Nestwire, TheStationsSetSetSendCycleReachesTheCard)
{
    // The station's "TOTAL" case: internal 3000.4 + external 2000.3 is passed as 5001; its own
    // pigeonhole gets 50 and the reservoir pigeonhole 9. "INTERNALFUEL" 3000 gives wing step 0.
    inFreshProcess([](Nestwire& nw) {
        ASSERT_EQ(nw("OpenEpic"), 1);
        nw("INTRESPHCallRet", 61);
        nw("INTWINGPHCallRet", 62);
        nw("TOTALCallRet", 5001);
        nw("TOTALPHCallRet", 63);
        nw("SendTOTALPH");
        nw("SendFUELRESPH");
        nw("INTERNALCallRet", 3000);
        nw("INTERNALPHCallRet", 64);
        nw("SendINTERNALPH");
        nw("SendINTWINGPH");
        EXPECT_EQ(epicio::pigeonhole(63), (Bytes{50, 0, 0, 0}));
        EXPECT_EQ(epicio::pigeonhole(61), (Bytes{9, 0, 0, 0}));
        EXPECT_EQ(epicio::pigeonhole(64), (Bytes{30, 0, 0, 0}));
        EXPECT_EQ(epicio::pigeonhole(62), (Bytes{0, 0, 0, 0}));
        ASSERT_EQ(nw("CloseEpic"), 1);
    });
}

}  // namespace
