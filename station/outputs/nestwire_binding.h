// The station's view of libnestwire: its exports called by their plain names. Every call may fail
// (the library or the export is missing); the caller then skips the statement. The program binds
// the real library by file name at the first call (station/model/nestwire_library.h); tests put a
// recorder in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace station {

class NestwireBinding {
public:
    virtual ~NestwireBinding() = default;
    // Calls export `name`, with `argument` when given (every export takes no argument or one 32-bit
    // integer and returns a 32-bit integer). Empty when the export cannot be called.
    virtual std::optional<std::int32_t> invoke(std::string_view name, std::optional<std::int32_t> argument) = 0;

    // Calls the station's export number `id` (its place in nestwireExports()), named `name`. A
    // binding that found those exports once calls it without looking the name up; others by name.
    virtual std::optional<std::int32_t> invokeExport(std::size_t id, std::string_view name,
                                                     std::optional<std::int32_t> argument)
    {
        (void)id;
        return invoke(name, argument);
    }

    std::optional<std::int32_t> call(std::string_view name) { return invoke(name, std::nullopt); }
    std::optional<std::int32_t> call(std::string_view name, std::int32_t argument)
    {
        return invoke(name, argument);
    }

    // Why calls cannot be made (the library or an export is missing), or empty while they can or
    // before the first call has tried.
    virtual std::string diagnostic() const { return {}; }
};

}  // namespace station
