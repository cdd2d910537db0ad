// Test helper: what a shared library offers the dynamic linker, read from its ELF file (the same
// view as `nm -D --defined-only` and `readelf -d`), without running external tools.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nwtest {

struct DynamicInfo {
    std::vector<std::string> definedSymbols;  // names in .dynsym with a defining section, sorted
    std::vector<std::string> needed;          // DT_NEEDED, in file order
    std::string soname;                       // DT_SONAME
    std::string runpath;                      // DT_RUNPATH, else DT_RPATH
    bool hasVersionDefinitions = false;       // a .gnu.version_d section: names carry versions
};

// The dynamic information of the 64-bit little-endian ELF file at `path`; nullopt with *error set
// when the file cannot be read or is not such a file.
std::optional<DynamicInfo> readDynamicInfo(const std::string& path, std::string* error);

}  // namespace nwtest
