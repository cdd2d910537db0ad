#include "shared_memory_win32.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace platform {

namespace {

AreaError win32Error(AreaError::Kind kind, const std::string& what, DWORD code)
{
    return {kind, static_cast<int>(code), what + ": " + win32ErrorText(code)};
}

class Win32AreaView final : public AreaView {
public:
    Win32AreaView(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    ~Win32AreaView() override { UnmapViewOfFile(m_data); }

    std::span<const std::uint8_t> bytes() const override { return {m_data, m_size}; }

    // A mapping never shrinks: its size is the one it was mapped with for as long as the view lives.
    std::size_t currentSize() const override { return m_size; }

    std::size_t read(std::span<std::uint8_t> out) const override
    {
        const std::size_t n = out.size() < m_size ? out.size() : m_size;
        std::memcpy(out.data(), m_data, n);
        return n;
    }

    // Not known from a view. It holds no handle (a handle would keep the name, and the creator's
    // end could never be seen), and nothing Windows offers ties a fresh handle to a view: handles
    // compare only with handles, a section's size is whole pages, contents can match by chance.
    // A look at the name would tell only whether it is there, which the fresh open tells too.
    Name nameNow() const override { return Name::Unknown; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

class Win32FrameFile final : public FrameTarget {
public:
    Win32FrameFile(std::string path, HANDLE file, bool created)
        : m_path(std::move(path)), m_file(file), m_created(created) {}
    ~Win32FrameFile() override
    {
        CloseHandle(m_file);
        // A file made here that never got a frame would only look like an area not there yet.
        if (m_created && !m_written) DeleteFileA(m_path.c_str());
    }

    AreaError write(std::span<const std::uint8_t> frame) override
    {
        // Back to offset 0, then a plain write: under Wine a write with an OVERLAPPED offset costs
        // a round trip to the wine server (about 30 us), this costs none (about 2 us).
        const LARGE_INTEGER start{};
        if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN))
            return win32Error(AreaError::Kind::OpenFailed, "writing " + m_path, GetLastError());
        DWORD written = 0;
        if (!WriteFile(m_file, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr))
            return win32Error(AreaError::Kind::OpenFailed, "writing " + m_path, GetLastError());
        if (written != frame.size())
            return {AreaError::Kind::SizeFailed, 0,
                    "writing " + m_path + ": " + std::to_string(written) + " of " +
                        std::to_string(frame.size()) + " bytes written"};
        m_written = true;
        return {};
    }

private:
    std::string m_path;
    HANDLE m_file;
    bool m_created;
    bool m_written = false;
};

}  // namespace

std::string win32ErrorText(unsigned long code)
{
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s + " (" + std::to_string(code) + ")";
}

std::unique_ptr<AreaView> Win32AreaSource::open(std::string_view name, AreaError& error)
{
    error = {};
    const std::string object(name);
    if (object.empty() || object.find('\0') != std::string::npos) {
        error = {AreaError::Kind::BadName, 0, "invalid mapping name \"" + object + "\""};
        return nullptr;
    }
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, object.c_str());
    if (!h) {
        const DWORD e = GetLastError();
        error = win32Error(e == ERROR_FILE_NOT_FOUND ? AreaError::Kind::NotFound : AreaError::Kind::OpenFailed,
                           "opening " + object, e);
        return nullptr;
    }
    void* data = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    const DWORD mapError = GetLastError();
    // The view keeps the mapping's content alive; the handle would keep its name alive too, and
    // then the creator's end could never be seen.
    CloseHandle(h);
    if (!data) {
        error = win32Error(AreaError::Kind::MapFailed, "mapping " + object, mapError);
        return nullptr;
    }
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(data, &region, sizeof region) == 0) {
        const DWORD e = GetLastError();
        UnmapViewOfFile(data);
        error = win32Error(AreaError::Kind::SizeFailed, "sizing " + object, e);
        return nullptr;
    }
    return std::make_unique<Win32AreaView>(static_cast<const std::uint8_t*>(data),
                                           static_cast<std::size_t>(region.RegionSize));
}

std::unique_ptr<FrameTarget> openWin32FrameFile(const std::string& path, AreaError& error)
{
    error = {};
    // Readers map the file while it is written; others may also remove it (as an area's owner may).
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = win32Error(AreaError::Kind::OpenFailed, "cannot create " + path, GetLastError());
        return nullptr;
    }
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    return std::make_unique<Win32FrameFile>(path, file, created);
}

}  // namespace platform
