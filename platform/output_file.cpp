#include "platform/output_file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string reasonOf(int number)
{
    switch (number) {
    case ENXIO: return "it is a FIFO with no reader";
    case EISDIR: return "it is a folder";
    case EPIPE: return "its reader went away";
    default: return std::strerror(number);
    }
}

// The file a name stands for: a link is followed, so the file it points to is the one replaced.
std::string targetOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Every byte or an errno; EAGAIN waits for the descriptor while `deadline` allows (no deadline:
// never waits).
int writeAll(int fd, const char* data, std::size_t size,
             const std::chrono::steady_clock::time_point* deadline = nullptr)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n >= 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !deadline) return errno;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return EAGAIN;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return errno;
    }
    return 0;
}

// A stream buffer over a descriptor that never waits: what the descriptor does not take at once
// is dropped and the buffer fails from then on.
class DroppingBuffer final : public std::streambuf {
public:
    explicit DroppingBuffer(int fd) : m_fd(fd), m_buffer(64 * 1024) { setp(m_buffer.data(), m_buffer.data() + m_buffer.size()); }
    ~DroppingBuffer() override
    {
        sync();
        ::close(m_fd);
    }

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        if (m_failed) return -1;
        if (size > 0 && writeAll(m_fd, m_buffer.data(), size) != 0) m_failed = true;
        return m_failed ? -1 : 0;
    }

private:
    int m_fd;
    std::vector<char> m_buffer;
    bool m_failed = false;
};

class LogStream final : public std::ostream {
public:
    explicit LogStream(int fd) : std::ostream(nullptr), m_buffer(fd) { rdbuf(&m_buffer); }

private:
    DroppingBuffer m_buffer;
};

}  // namespace

WholeFile::WholeFile(std::string path) : m_path(std::move(path)) {}

WholeFile::~WholeFile() { discard(); }

bool WholeFile::fail(const std::string& what, int number)
{
    m_failed = true;
    m_error = what.empty() ? reasonOf(number) : what + ": " + reasonOf(number);
    discard();
    return false;
}

void WholeFile::discard()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool WholeFile::open()
{
    namespace fs = std::filesystem;
    discard();
    m_failed = false;
    m_path = targetOf(m_path);
    // Only a regular file is replaced: a rename over a FIFO or a device would put a file in its
    // place.
    struct stat existing {};
    if (::stat(m_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        m_failed = true;
        m_error = S_ISDIR(existing.st_mode) ? reasonOf(EISDIR) : "it is not a regular file";
        return false;
    }
    const fs::path target(m_path);
    // Hidden, beside the file: the rename stays inside one file system.
    const std::string stem = "." + target.filename().string() + ".part-" + std::to_string(::getpid()) + "-";
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = (target.parent_path() / (stem + std::to_string(counter++))).string();
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_temporary = name;
            break;
        }
        if (errno != EEXIST) return fail({}, errno);
    }
    if (m_fd < 0) return fail({}, EEXIST);
    // A file that is replaced keeps its permissions.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(m_fd, st.st_mode & 07777);
    return true;
}

bool WholeFile::write(std::span<const std::uint8_t> bytes)
{
    return write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool WholeFile::write(std::string_view bytes)
{
    if (m_failed || m_fd < 0) return false;
    if (const int number = writeAll(m_fd, bytes.data(), bytes.size()); number != 0) return fail({}, number);
    return true;
}

bool WholeFile::commit()
{
    if (m_failed || m_fd < 0) return false;
    if (::fsync(m_fd) != 0) return fail({}, errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return fail({}, errno);
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) return fail({}, errno);
    m_temporary.clear();
    // The rename itself reaches the disk with the folder.
    const std::string folder = std::filesystem::path(m_path).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeWholeFile(const std::string& path, std::string_view bytes, std::string& error, int waitMs)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            error = reasonOf(EISDIR);
            return false;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error = reasonOf(errno);
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        const int number = writeAll(fd, bytes.data(), bytes.size(), &deadline);
        ::close(fd);
        if (number == EAGAIN) error = "its reader took no more for " + std::to_string(waitMs) + " ms";
        else if (number != 0) error = reasonOf(number);
        return number == 0;
    }
    WholeFile file(path);
    if (file.open() && file.write(bytes) && file.commit()) return true;
    error = file.error();
    return false;
}

std::unique_ptr<std::ostream> openLogStream(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = reasonOf(errno);
        return nullptr;
    }
    return std::make_unique<LogStream>(fd);
}

}  // namespace platform
