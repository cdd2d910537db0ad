// A vendor library opened at run time (dlopen) and its exports resolved by name, keeping the first
// one it lacks: a backend gets every call it needs, or a clear error and no library at all.
#pragma once

#include <string>
#include <string_view>

namespace devices {

class LibraryLoad {
public:
    // Opens `file` the way the system finds libraries, every symbol bound now.
    explicit LibraryLoad(std::string file);
    LibraryLoad(const LibraryLoad&) = delete;
    LibraryLoad& operator=(const LibraryLoad&) = delete;
    ~LibraryLoad();  // closes the library unless finish() handed it out

    bool opened() const { return m_handle != nullptr; }
    // "cannot load FILE: why", or after a failed finish() "FILE lacks NAME: not a KIND library ...".
    const std::string& error() const { return m_error; }

    // Sets `slot` to the export `name`, or to null (and remembers the first such name).
    template <typename F>
    void resolve(const char* name, F& slot)
    {
        slot = reinterpret_cast<F>(symbol(name));
    }

    // The library's handle, now the caller's, when every export was found; else nullptr with the
    // error naming the first missing export and `kind` ("Phidget22"), the library closed.
    void* finish(std::string_view kind);

private:
    void* symbol(const char* name);

    std::string m_file;
    void* m_handle = nullptr;
    std::string m_missing;
    std::string m_error;
};

}  // namespace devices
