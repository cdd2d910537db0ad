// A vendor library opened at run time (dlopen) and its exports resolved by name, keeping the first
// one it lacks: a backend gets every call it needs, or a clear error and no library at all.
#pragma once

#include <string>
#include <string_view>
#include <utility>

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

// A vendor library opened with every call resolved; `error` names the file or the missing call.
template <typename Api>
struct LoadedLibrary {
    void* handle = nullptr;
    Api api;
    std::string error;
};

// Opens `file` and lets `resolveAll(library, api)` resolve every call: the library with its calls,
// or no library, empty calls and the error.
template <typename Api, typename ResolveAll>
LoadedLibrary<Api> loadVendorLibrary(std::string file, std::string_view kind, ResolveAll&& resolveAll)
{
    LoadedLibrary<Api> out;
    LibraryLoad library(std::move(file));
    if (!library.opened()) {
        out.error = library.error();
        return out;
    }
    resolveAll(library, out.api);
    out.handle = library.finish(kind);
    if (!out.handle) {
        out.error = library.error();
        out.api = Api{};
    }
    return out;
}

// The library's text for `code` from its description call, or "error N" when it has none.
std::string describeVendorError(int (*getErrorDescription)(int, const char**), int code);

}  // namespace devices
