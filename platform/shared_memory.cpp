#include "shared_memory.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr std::size_t kMaxNameLength = 200;

// Built by appending: GCC 12 warns falsely (-Wrestrict) about "literal" + std::string here.
std::string prefixed(std::string_view prefix, std::string_view name)
{
    std::string s(prefix);
    s.append(name);
    return s;
}

std::string objectName(std::string_view name) { return prefixed("/", name); }

AreaError osError(AreaError::Kind kind, const std::string& what, int code)
{
    return {kind, code, what + ": " + std::strerror(code)};
}

// Where the system keeps the object "/NAME".
std::string objectPath(std::string_view name) { return prefixed("/dev/shm/", name); }

class PosixAreaView final : public AreaView {
public:
    PosixAreaView(int fd, const std::uint8_t* data, std::size_t size, std::string path)
        : m_fd(fd), m_data(data), m_size(size), m_path(std::move(path))
    {
        struct stat st {};
        if (fstat(m_fd, &st) == 0) {
            m_device = st.st_dev;
            m_inode = st.st_ino;
        }
    }
    ~PosixAreaView() override
    {
        munmap(const_cast<std::uint8_t*>(m_data), m_size);
        ::close(m_fd);
    }
    std::span<const std::uint8_t> bytes() const override { return {m_data, m_size}; }
    std::size_t currentSize() const override
    {
        struct stat st {};
        if (fstat(m_fd, &st) != 0) return 0;
        return static_cast<std::size_t>(st.st_size);
    }
    std::size_t read(std::span<std::uint8_t> out) const override
    {
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::pread(m_fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }
    Name nameNow() const override
    {
        std::size_t size = 0;
        return nameAndSize(size);
    }
    Name nameAndSize(std::size_t& otherSize) const override
    {
        otherSize = 0;
        struct stat st {};
        if (::stat(m_path.c_str(), &st) != 0) return errno == ENOENT ? Name::Gone : Name::Same;
        if (st.st_dev == m_device && st.st_ino == m_inode) return Name::Same;
        otherSize = static_cast<std::size_t>(st.st_size);
        return Name::Other;
    }

private:
    int m_fd;
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

class PosixWritableArea final : public WritableArea {
public:
    PosixWritableArea(std::string name, int fd, std::uint8_t* data, std::size_t size)
        : m_name(std::move(name)), m_fd(fd), m_data(data), m_size(size)
    {
        // Every writer holds a shared lock while it runs, so the last one out can tell that it
        // is the last one.
        ::flock(m_fd, LOCK_SH);
    }
    ~PosixWritableArea() override
    {
        munmap(m_data, m_size);
        // Another writer still holding the area keeps it: removing it would pull it from under
        // that writer and its readers.
        const bool last = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        if (!m_keep && last) shm_unlink(m_name.c_str());
        ::close(m_fd);
    }
    std::span<std::uint8_t> bytes() override { return {m_data, m_size}; }
    void keepOnExit(bool keep) override { m_keep = keep; }

private:
    std::string m_name;
    int m_fd;
    std::uint8_t* m_data;
    std::size_t m_size;
    bool m_keep = false;
};

}  // namespace

bool isValidAreaName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (char c : name)
        if (c == '/' || c == '\0') return false;
    return name != "." && name != "..";
}

std::unique_ptr<AreaView> PosixAreaSource::open(std::string_view name, AreaError& error)
{
    error = {};
    if (!isValidAreaName(name)) {
        error = {AreaError::Kind::BadName, 0, "invalid area name \"" + std::string(name) + "\""};
        return nullptr;
    }
    const std::string object = objectName(name);
    // Non-blocking: anyone may put a FIFO under the name in /dev/shm, and opening one for reading
    // would wait for a writer forever. Reads and mappings of a real area are not affected.
    const int fd = shm_open(object.c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) {
        const int e = errno;
        const AreaError::Kind kind = e == ENOENT                  ? AreaError::Kind::NotFound
                                     : e == EMFILE || e == ENFILE ? AreaError::Kind::OutOfDescriptors
                                                                  : AreaError::Kind::OpenFailed;
        error = osError(kind, "opening " + object, e);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        error = osError(AreaError::Kind::SizeFailed, "sizing " + object, e);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = size ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (data == MAP_FAILED) {
        const int e = size ? errno : EINVAL;
        ::close(fd);
        error = osError(AreaError::Kind::MapFailed, "mapping " + object, e);
        return nullptr;
    }
    return std::make_unique<PosixAreaView>(fd, static_cast<const std::uint8_t*>(data), size, objectPath(name));
}

std::unique_ptr<WritableArea> createPosixArea(std::string_view name, std::size_t size,
                                              AreaError& error)
{
    error = {};
    if (!isValidAreaName(name) || size == 0) {
        error = {AreaError::Kind::BadName, 0, "invalid area name \"" + std::string(name) + "\""};
        return nullptr;
    }
    std::string object = objectName(name);
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        error = osError(AreaError::Kind::OpenFailed, "creating " + object, errno);
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int e = errno;
        ::close(fd);
        error = osError(AreaError::Kind::SizeFailed, "sizing " + object, e);
        return nullptr;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        const int e = errno;
        ::close(fd);
        error = osError(AreaError::Kind::MapFailed, "mapping " + object, e);
        return nullptr;
    }
    std::memset(data, 0, size);
    return std::make_unique<PosixWritableArea>(std::move(object), fd, static_cast<std::uint8_t*>(data), size);
}

bool removePosixArea(std::string_view name)
{
    if (!isValidAreaName(name)) return false;
    return shm_unlink(objectName(name).c_str()) == 0;
}

}  // namespace platform
