// libnestwire bound by file name at the first call and its exports resolved by their plain names.
// The station calls a fixed set of exports; when the library cannot be loaded, or lacks any of
// them, the binding is unusable as a whole and every call fails, so no half-working card is used.
#pragma once

#include "station/outputs/nestwire_binding.h"

#include <QLibrary>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace station {

inline constexpr std::string_view kNestwireFileName = "libnestwire.so";

class NestwireLibrary : public NestwireBinding {
public:
    // `candidates`: file names tried in order at the first call, the first that loads is bound;
    // `exports`: every name the station will call.
    NestwireLibrary(std::vector<std::string> candidates, std::vector<std::string> exports);
    ~NestwireLibrary() override;  // leaves the library loaded: unloading would not close a card

    // Beside the program (<build>/lib next to <build>/bin, then the program's own folder), then
    // the plain file name, which the dynamic loader looks for on the library path.
    static std::vector<std::string> defaultCandidates();

    std::optional<std::int32_t> invoke(std::string_view name, std::optional<std::int32_t> argument) override;
    std::optional<std::int32_t> invokeExport(std::size_t id, std::string_view name,
                                             std::optional<std::int32_t> argument) override;

    // Whether the first call has bound the library, and if not, why (for a diagnostic line).
    bool bound();
    std::string diagnostic() const override { return m_failure; }
    const std::string& path() const { return m_path; }

private:
    void bind();

    std::vector<std::string> m_candidates;
    std::vector<std::string> m_exportNames;
    bool m_tried = false;
    bool m_bound = false;
    QLibrary m_library;
    // Found by the caller's name without building a key (a poll makes ~80 calls).
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, QFunctionPointer, NameHash, std::equal_to<>> m_exports;
    // The station's exports in the order of nestwireExports(), found once at binding; null where
    // this binding was not asked for one.
    std::vector<QFunctionPointer> m_byId;
    std::string m_failure;
    std::string m_path;
};

}  // namespace station
