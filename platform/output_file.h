// Files the suite writes for a user: written whole or not at all, and opened so that no file (a
// FIFO without a reader, a reader that stops reading) can stop the program that writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A regular file that appears under its name complete or not at all: the bytes go into a temporary
// file in the same folder, which commit() flushes to disk and renames over the name. Destroyed
// without a commit, or after a failed write, it removes the temporary file and leaves the name
// as it was. A kill at any moment leaves the old file or the complete new one (and, at worst, a
// hidden temporary file beside it).
class WholeFile {
public:
    explicit WholeFile(std::string path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Creates the temporary file; false (with error()) when it cannot be made or the name is
    // something else than a regular file.
    bool open();
    // False once any write failed; later writes do nothing.
    bool write(std::span<const std::uint8_t> bytes);
    bool write(std::string_view bytes);
    // Flushes the bytes to disk and puts the file in place; false when it could not, and then the
    // temporary file is gone and the name left as it was.
    bool commit();
    // One line: what failed and why ("cannot write X: No space left on device").
    const std::string& error() const { return m_error; }
    const std::string& temporaryPath() const { return m_temporary; }

private:
    bool fail(const std::string& what, int number);
    void discard();

    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
    bool m_failed = false;
    std::string m_error;
};

// Writes `bytes` as the whole content of `path`. A regular file (or a new one) is written as a
// WholeFile; anything else that may be written to (a FIFO, a terminal, /dev/null) is written in
// place, opened without waiting for a reader, and given at most `waitMs` milliseconds in all to
// take the bytes. False with `error` set (one line, naming the path) otherwise.
bool writeWholeFile(const std::string& path, std::string_view bytes, std::string& error, int waitMs = 2000);

// A stream for a log that is written while the program runs: truncated when it is a regular
// file, opened without waiting when it is a FIFO (one without a reader is refused), and never
// blocking afterwards: bytes that a full pipe does not take are dropped and the stream fails, so
// the writer can report the log as incomplete. Null with `error` set (one line) when it cannot be
// opened.
std::unique_ptr<std::ostream> openLogStream(const std::string& path, std::string& error);

}  // namespace platform
