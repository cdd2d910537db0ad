/*
 * Turns the command line's broker options into a ready MqttService or a one-line error.
 * setUpMqtt() fills the link settings step by step and returns at the first fault, with the
 * service still null. loadCredentials() reads, parses and wipes the credentials file, and a file
 * open to other users yields a warning but does not stop the setup.
 */
#include "server/mqtt_link/setup.h"

#include "common/error_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server::mqtt {

namespace {

// The whole of a small regular file; nullopt with `error`.
std::optional<std::string> readSmallFile(const std::string& path, std::string& error, struct stat& st)
{
    // Non-blocking: a FIFO named by mistake is refused instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot read " + common::quoted(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    // Checked on the open descriptor, so type, size and mode belong to the very file that is read
    // below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = common::quoted(path) + " is not a file";
    } else if (st.st_size > 64 * 1024) {
        error = common::quoted(path) + " is too large (over 64 KiB)";
    } else {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
        if (n < 0) error = "cannot read " + common::quoted(path) + ": " + std::strerror(errno);
    }
    ::close(fd);
    // Any text in `error` counts as failure, so callers must pass it in empty. A read that breaks
    // off midway also ends here, and its partial text is dropped.
    if (!error.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<Credentials> loadCredentials(const std::string& path, std::string& error, std::string& warning)
{
    struct stat st{};
    std::optional<std::string> text = readSmallFile(path, error, st);
    if (!text) return std::nullopt;
    CredentialsResult r = parseCredentials(*text);
    // The file's bytes hold a password: gone from memory here, kept only by the client library.
    std::fill(text->begin(), text->end(), '\0');
    if (!r.credentials) {
        error = common::quoted(path) + " " + r.error;
        return std::nullopt;
    }
    // `st` was filled by readSmallFile() through its reference parameter.
    if (readableByOthers(unsigned(st.st_mode))) {
        char mode[8];
        // The mask removes the file type bits: 0100644 is shown as 0644. Four octal digits and the
        // terminator fit the buffer.
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        warning = common::quoted(path) + " holds a password and can be read by other users (mode " + mode +
                  "); chmod 600 it";
    }
    return r.credentials;
}

MqttSetup setUpMqtt(const MqttOptions& o, ServerCore& core)
{
    MqttSetup s;
    // Without a broker both service and error stay empty, which is how the caller tells "not asked
    // for" from "failed".
    if (!o.broker) return s;
    MosquittoLink::Settings settings;
    settings.broker = *o.broker;
    settings.willTopic = o.prefix + "/" + std::string(kServerTopic);
    if (!o.credentialsFile.empty()) {
        std::string error, warning;
        settings.credentials = loadCredentials(o.credentialsFile, error, warning);
        if (!settings.credentials) {
            s.error = "--mqtt-credentials: " + error;
            return s;
        }
        if (!warning.empty()) s.warnings.push_back("--mqtt-credentials: " + warning);
    }
    if (!o.caFile.empty()) {
        struct stat st{};
        // Tested before the stat so that a missing or unreadable file is reported with the
        // system's reason.
        if (::access(o.caFile.c_str(), R_OK) != 0) {
            s.error = "--mqtt-cafile: cannot read " + common::quoted(o.caFile) + ": " + std::strerror(errno);
            return s;
        }
        if (::stat(o.caFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            s.error = "--mqtt-cafile: " + common::quoted(o.caFile) + " is not a file";
            return s;
        }
        settings.caFile = o.caFile;
    }
    // The service observes `core` from here on, but connecting waits for its start(), which is not
    // called here.
    s.service = std::make_unique<MqttService>(core, std::move(settings), o.prefix);
    return s;
}

}  // namespace server::mqtt
