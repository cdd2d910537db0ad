// The built libraries' dynamic symbol tables: libnestwire.so offers exactly the adapter's names,
// undecorated and unversioned, and finds libepicio.so next to itself; libepicio.so offers the vendor
// interface and its test interface only.
#include "nestwire/elf_symbols.h"
#include "nestwire/export_names.h"

#include "testing/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using suitetest::libDir;

// Every export, spelled out by hand rather than taken from the library's own table.
std::vector<std::string> handListedExports()
{
    std::vector<std::string> names = {
        "OpenEpic", "CloseEpic",
        "INTWINGPHCallRet", "INTRESPHCallRet", "SendINTWINGPH", "SendFUELRESPH",
        "LBPHCallRet", "LB2PHCallRet", "LB3PHCallRet", "SendLBPH", "SendLB2PH", "SendLB3PH",
        "SendNoseGear", "SendLeftGear", "SendRightGear", "SendGearTrans",
    };
    const char* channels[] = {"RPM",  "RPM2",    "OIL",      "OIL2",     "CHAFF",    "FLARE",      "ROLL",    "PITCH",
                              "TOTAL", "INTERNAL", "EXTERNAL", "MACH",     "KIAS",     "GS",         "NOZZLE",  "NOZZLE2",
                              "FTIT",  "FTIT2",    "SPEEDBRAKE", "EPUFUEL", "FUELFLOW", "UFC",       "AUX"};
    for (const std::string c : channels) {
        names.push_back(c + "CallRet");
        names.push_back(c + "PHCallRet");
        names.push_back("Send" + c + "PH");
    }
    std::sort(names.begin(), names.end());
    return names;
}

nwtest::DynamicInfo infoOf(const std::string& file)
{
    std::string error;
    const auto info = nwtest::readDynamicInfo(libDir() + "/" + file, &error);
    if (!info) ADD_FAILURE() << error;
    return info.value_or(nwtest::DynamicInfo{});
}

TEST(NestwireExports, TheHandListHasEightyFiveExports)
{
    const auto names = handListedExports();
    EXPECT_EQ(names.size(), 85u);
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "no name twice";
}

TEST(NestwireExports, TheLibraryDefinesExactlyTheHandListedNames)
{
    const auto info = infoOf("libnestwire.so");
    EXPECT_EQ(info.definedSymbols, handListedExports());
    EXPECT_FALSE(info.hasVersionDefinitions) << "exports carry no symbol version";
}

// The names callers take from export_names.h are the library's own, three for every channel.
TEST(NestwireExports, TheCallersNamesAreAllDefinedByTheLibrary)
{
    const auto defined = infoOf("libnestwire.so").definedSymbols;
    EXPECT_EQ(nestwire::kChannelExportCount, 23u);
    for (const nestwire::ChannelExports& c : nestwire::kChannelExports)
        for (std::string_view name : {c.value, c.pigeonhole, c.send})
            EXPECT_TRUE(std::binary_search(defined.begin(), defined.end(), std::string(name))) << name;
}

TEST(NestwireExports, TheLibraryIsBoundByItsFileNameAndFindsEpicioBesideIt)
{
    const auto info = infoOf("libnestwire.so");
    EXPECT_EQ(info.soname, "libnestwire.so");
    EXPECT_NE(std::find(info.needed.begin(), info.needed.end(), "libepicio.so"), info.needed.end());
    EXPECT_EQ(info.runpath, "$ORIGIN");
}

TEST(NestwireExports, NmListsThePlainNamesOnly)
{
    // The user's view of the same table. Skipped where binutils is not installed.
    const std::string command = "nm -D --defined-only --format=posix '" + libDir() + "/libnestwire.so' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::vector<std::string> names;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe.get())) {
        std::string l = line.data();
        names.push_back(l.substr(0, l.find(' ')));
    }
    const int status = ::pclose(pipe.release());
    if (status != 0 && names.empty()) GTEST_SKIP() << "nm is not available";
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, handListedExports());
}

TEST(NestwireExports, EpicioDefinesTheVendorInterfaceAndItsTestInterfaceOnly)
{
    const auto info = infoOf("libepicio.so");
    std::vector<std::string> expected = {
        "CloseDevice",         "OpenDevice",       "SendPH",         "epicio_card_handle",
        "epicio_pigeonhole",   "epicio_test_call", "epicio_test_call_count", "epicio_test_dropped",
        "epicio_test_reset",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(info.definedSymbols, expected);
    EXPECT_EQ(info.soname, "libepicio.so");
}

}  // namespace
