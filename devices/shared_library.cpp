/*
 * Opens a library with dlopen, looks up its exports one by one and hands the handle over only if
 * none was missing. A failed lookup is just noted, so finish() must come after the last one.
 */
#include "shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace devices {

LibraryLoad::LibraryLoad(std::string file) : m_file(std::move(file))
{
    m_handle = ::dlopen(m_file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = ::dlerror();
        m_error = "cannot load " + m_file + (why ? std::string(": ") + why : std::string());
    }
}

LibraryLoad::~LibraryLoad()
{
    if (m_handle)
        ::dlclose(m_handle);
}

void* LibraryLoad::symbol(const char* name)
{
    void* found = m_handle ? ::dlsym(m_handle, name) : nullptr;
    if (!found && m_missing.empty())
        m_missing = name;
    return found;
}

void* LibraryLoad::finish(std::string_view kind)
{
    if (!m_handle)
        return nullptr;
    if (!m_missing.empty()) {
        // Taking the handle out of m_handle keeps the destructor from closing the library a second
        // time.
        m_error = m_file + " lacks " + m_missing + ": not a " + std::string(kind) + " library this station can use";
        ::dlclose(std::exchange(m_handle, nullptr));
        return nullptr;
    }
    return std::exchange(m_handle, nullptr);
}

std::string describeVendorError(int (*getErrorDescription)(int, const char**), int code)
{
    const char* text = nullptr;
    // A failed call, a null or an empty text falls back to the number, as in "error 5".
    if (getErrorDescription && getErrorDescription(code, &text) == 0 && text && *text)
        return text;
    return "error " + std::to_string(code);
}

}  // namespace devices
