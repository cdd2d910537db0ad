#include "server/app/launch.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<std::string> args;
    bool display;
    std::optional<int> exitCode;
    std::string out, err;
};

TEST(Launch, EndsOrGoesOnAsTheCommandLineSays)
{
    const Case cases[] = {
        {{"--version"}, true, 0, "tarvex 9.8.7\n", ""},
        {{"--bind", "nowhere"}, true, 2, "", "tarvex: --bind: \"nowhere\" is not an IP address\n"},
        {{"--bogus"}, true, 2, "", "tarvex: unknown option \"--bogus\" (see --help)\n"},
        // A typo next to --regserver is reported and nothing is registered.
        {{"--regserver", "--interval", "0"}, true, 2, "",
         "tarvex: --interval: \"0\" is not a whole number of ms from 1 to 500\n"},
        {{"--listen"}, false, std::nullopt, "", "tarvex: no display available, running headless\n"},
        {{"--listen"}, true, std::nullopt, "", ""},
        {{"--headless"}, false, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        const server::Launch l = server::prepareLaunch(c.args, "9.8.7", c.display);
        const std::string shown = c.args.front() + (c.display ? " with a display" : " without");
        EXPECT_EQ(l.exitCode, c.exitCode) << shown;
        EXPECT_EQ(l.out, c.out) << shown;
        EXPECT_EQ(l.err, c.err) << shown;
        if (!c.exitCode) {
            EXPECT_TRUE(l.options.headless || c.display) << shown;
        }
    }
}

TEST(Launch, RegistrationRefusesAnAddressTheServerWouldRefuse)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", tmp.path().toUtf8());
    const server::Launch l = server::prepareLaunch({"--regserver", "--bind", "nowhere"}, "1", true);
    EXPECT_EQ(l.exitCode, 2);
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(l.err, "tarvex: --bind: \"nowhere\" is not an IP address\n");
    EXPECT_FALSE(QFile::exists(tmp.filePath("dbus-1/services/Tarvex.clsFlightData.service")));
    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
}

TEST(Launch, ADisplayThatDoesNotAnswerIsNoDisplay)
{
    // ":65000" names no X server (its TCP port would be past 65535), so nothing can answer there.
    struct Env {
        const char* platform;
        const char* display;
        const char* wayland;
        bool available;
    };
    const Env cases[] = {
        {"offscreen", "", "", true},
        {"", "", "wayland-0", true},
        {"", ":65000", "", false},
        {"xcb", ":65000", "", false},
        {"xcb", "", "", false},
        {"", "", "", false},
    };
    const char* const names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    QByteArray saved[3];
    for (int i = 0; i < 3; ++i) saved[i] = qgetenv(names[i]);
    for (const Env& e : cases) {
        const char* const values[] = {e.platform, e.display, e.wayland};
        for (int i = 0; i < 3; ++i) {
            if (*values[i]) qputenv(names[i], values[i]);
            else qunsetenv(names[i]);
        }
        EXPECT_EQ(server::displayAvailable(), e.available)
            << "QT_QPA_PLATFORM=" << e.platform << " DISPLAY=" << e.display << " WAYLAND_DISPLAY=" << e.wayland;
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i].isNull()) qunsetenv(names[i]);
        else qputenv(names[i], saved[i]);
    }
}

TEST(Launch, HelpIsTheUsageAndTheBindAddressIsParsed)
{
    const server::Launch help = server::prepareLaunch({"--help"}, "1", true);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, server::usageText());

    const server::Launch any = server::prepareLaunch({}, "1", true);
    EXPECT_EQ(any.bind, QHostAddress(QHostAddress::AnyIPv4));
    const server::Launch loopback = server::prepareLaunch({"--bind=127.0.0.1", "--port", "0"}, "1", true);
    EXPECT_FALSE(loopback.exitCode);
    EXPECT_EQ(loopback.bind, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(loopback.options.portText, "0");
}

}  // namespace
