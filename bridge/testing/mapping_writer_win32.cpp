// f4bridge-test-writer.exe: stands in for the simulator under Wine. It creates a named mapping and
// writes known frames into it on commands read line by line from stdin, each answered on stdout:
//   frame MODEL N        write frame N in the model's layout      -> "wrote N"
//   file PATH MODEL N    write frame N straight into the file PATH -> "wrote N"
//   close                close the mapping (the name goes away)   -> "closed"
//   create               create it again, zero-filled              -> "created"
//   quit                 end (also at the end of stdin)
#include "bridge/testing/test_frames.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Mapping {
    HANDLE handle = nullptr;
    std::uint8_t* view = nullptr;
};

bool create(Mapping& m, const std::string& name, std::size_t size)
{
    m.handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size),
                                  name.c_str());
    if (!m.handle) return false;
    m.view = static_cast<std::uint8_t*>(MapViewOfFile(m.handle, FILE_MAP_WRITE, 0, 0, 0));
    return m.view != nullptr;
}

void close(Mapping& m)
{
    if (m.view) UnmapViewOfFile(m.view);
    if (m.handle) CloseHandle(m.handle);
    m = {};
}

void answer(const std::string& text)
{
    std::cout << text << std::endl;  // flushed: the other side waits for it
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: f4bridge-test-writer NAME SIZE\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::size_t size = std::strtoul(argv[2], nullptr, 10);
    Mapping mapping;
    if (size == 0 || !create(mapping, name, size)) {
        std::fprintf(stderr, "f4bridge-test-writer: cannot create %s (%lu)\n", name.c_str(), GetLastError());
        return 1;
    }
    answer("created");
    HANDLE direct = INVALID_HANDLE_VALUE;
    std::string directPath;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::string word, path, code;
        std::uint32_t n = 0;
        in >> word;
        if (word == "quit") break;
        if (word == "close") {
            close(mapping);
            answer("closed");
        } else if (word == "create") {
            if (!mapping.view && !create(mapping, name, size)) answer("error " + std::to_string(GetLastError()));
            else answer("created");
        } else if (word == "frame" && (in >> code >> n) && fd::modelFromCode(code) && mapping.view) {
            const auto frame = bridge::testing::testFrame(*fd::modelFromCode(code), n, size);
            std::memcpy(mapping.view, frame.data(), size);
            answer("wrote " + std::to_string(n));
        } else if (word == "file" && (in >> path >> code >> n) && fd::modelFromCode(code)) {
            const auto frame = bridge::testing::testFrame(*fd::modelFromCode(code), n, size);
            // Kept open, as the bridge keeps its target open: the baseline pays for the write only.
            if (direct == INVALID_HANDLE_VALUE || directPath != path) {
                if (direct != INVALID_HANDLE_VALUE) CloseHandle(direct);
                directPath = path;
                direct = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            }
            OVERLAPPED at{};
            DWORD written = 0;
            const bool ok = direct != INVALID_HANDLE_VALUE &&
                            WriteFile(direct, frame.data(), static_cast<DWORD>(size), &written, &at) && written == size;
            answer(ok ? "wrote " + std::to_string(n) : "error " + std::to_string(GetLastError()));
        } else {
            answer("error bad command: " + line);
        }
    }
    close(mapping);
    if (direct != INVALID_HANDLE_VALUE) CloseHandle(direct);
    return 0;
}
