#include "key_injection.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(KeyInjection, ScanCodesMapToX11Keycodes)
{
    struct Case {
        std::uint8_t scanCode;
        std::optional<unsigned> keycode;
    };
    for (const Case& c : {Case{0x01, 9u}, Case{0x24, 44u}, Case{0x38, 64u}, Case{0x2A, 50u}, Case{0x30, 56u},
                          Case{0x7F, 135u}, Case{0x9D, 105u}, Case{0xB8, 108u}, Case{0xC8, 111u}, Case{0xD0, 116u},
                          Case{0xCB, 113u}, Case{0xCD, 114u}, Case{0xC7, 110u}, Case{0xCF, 115u}, Case{0xC9, 112u},
                          Case{0xD1, 117u}, Case{0xD2, 118u}, Case{0xD3, 119u}, Case{0x9C, 104u}, Case{0xB5, 106u},
                          Case{0xDB, 133u}, Case{0xDC, 134u}, Case{0x00, std::nullopt}, Case{0x80, std::nullopt},
                          Case{0xB6, std::nullopt}, Case{0xFF, std::nullopt}})
        EXPECT_EQ(x11KeycodeForScanCode(c.scanCode), c.keycode) << int(c.scanCode);
}

TEST(KeyInjection, WithoutADisplayNothingIsAccepted)
{
    std::string problem;
    auto keys = createX11KeyInjector(":no-such-display", problem);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(problem, "no X display");
    const KeyEvent e{0x24, false};
    EXPECT_EQ(keys->inject(&e, 1), 0);
}

// A private X server for the test, on a display number it picks itself.
class PrivateXServer {
public:
    PrivateXServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~PrivateXServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

TEST(KeyInjection, XTestChordReachesAFocusedWindowInOrder)
{
    PrivateXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb could not be started";
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(d, w);
    for (XEvent e;;) {
        XNextEvent(d, &e);
        if (e.type == MapNotify)
            break;
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);

    std::string problem;
    auto keys = createX11KeyInjector(server.display(), problem);
    ASSERT_TRUE(problem.empty()) << problem;
    // The gear-up chord: all presses in one call, then the releases in the same order.
    const std::vector<KeyEvent> presses{{0x38, false}, {0x2A, false}, {0x9D, false}, {0x30, false}};
    const std::vector<KeyEvent> releases{{0x38, true}, {0x2A, true}, {0x9D, true}, {0x30, true}};
    EXPECT_EQ(keys->inject(presses.data(), presses.size()), 4);
    EXPECT_EQ(keys->inject(releases.data(), releases.size()), 4);
    const KeyEvent none{0x80, false};
    EXPECT_EQ(keys->inject(&none, 1), 0);  // a code with no key is not accepted

    std::vector<std::pair<int, unsigned>> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < 8 && std::chrono::steady_clock::now() < deadline) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == KeyPress || e.type == KeyRelease)
                seen.emplace_back(e.type, e.xkey.keycode);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<std::pair<int, unsigned>> expected{{KeyPress, 64},   {KeyPress, 50},   {KeyPress, 105},
                                                         {KeyPress, 56},   {KeyRelease, 64}, {KeyRelease, 50},
                                                         {KeyRelease, 105}, {KeyRelease, 56}};
    EXPECT_EQ(seen, expected);
    keys.reset();
    XCloseDisplay(d);
}

}  // namespace
}  // namespace platform
