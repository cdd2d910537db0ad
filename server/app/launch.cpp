#include "server/app/launch.h"

#include "platform/x11_display.h"
#include "server/automation/registration.h"

#include <QStringList>

namespace server {

namespace {

std::string line(std::string_view text) { return "tarvex: " + std::string(text) + '\n'; }

std::string badBindText(const std::string& bind) { return line("--bind: \"" + bind + "\" is not an IP address"); }

}  // namespace

Launch prepareLaunch(const std::vector<std::string>& args, std::string_view version, bool display)
{
    Launch l;
    QStringList qargs;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        qargs << QString::fromLocal8Bit(a.c_str());
        if (a != automation::kRegServerOption && a != automation::kUnregServerOption) rest.push_back(a);
    }
    if (rest.size() != args.size()) {
        if (const ParsedCommandLine check = parseCommandLine(rest); !check.error.empty()) {
            l.err = line(check.error);
            l.exitCode = 2;
            return l;
        } else if (!check.options.bind.empty() && !QHostAddress().setAddress(QString::fromStdString(check.options.bind))) {
            // The bus would start a tarvex that ends at once on this address: nothing is registered.
            l.err = badBindText(check.options.bind);
            l.exitCode = 2;
            return l;
        }
        QString message;
        if (const std::optional<int> code =
                automation::handleRegistrationOptions(qargs, automation::currentExecutable(), &message)) {
            (*code == 0 ? l.out : l.err) = line(message.toStdString());
            l.exitCode = code;
            return l;
        }
    }

    const ParsedCommandLine cl = parseCommandLine(args);
    if (!cl.error.empty()) {
        l.err = line(cl.error);
        l.exitCode = 2;
        return l;
    }
    l.options = cl.options;
    if (l.options.help) {
        l.out = usageText();
        l.exitCode = 0;
        return l;
    }
    if (l.options.version) {
        l.out = "tarvex " + std::string(version) + '\n';
        l.exitCode = 0;
        return l;
    }
    if (!l.options.bind.empty() && !l.bind.setAddress(QString::fromStdString(l.options.bind))) {
        l.err = badBindText(l.options.bind);
        l.exitCode = 2;
        return l;
    }
    if (!l.options.headless && !display) {
        l.err = line("no display available, running headless");
        l.options.headless = true;
    }
    return l;
}

bool displayAvailable()
{
    // Qt's X platform aborts the process when it cannot connect (a stale $DISPLAY): asked first.
    return platform::windowDisplayProblem().empty();
}

}  // namespace server
