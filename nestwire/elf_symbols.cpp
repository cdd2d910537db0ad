#include "nestwire/elf_symbols.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace nwtest {

namespace {

template <typename T>
bool readAt(const std::vector<char>& file, std::size_t offset, T& out)
{
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

std::string stringAt(const std::vector<char>& file, const Elf64_Shdr& table, std::size_t index)
{
    if (index >= table.sh_size || table.sh_offset + table.sh_size > file.size()) return {};
    const char* begin = file.data() + table.sh_offset + index;
    const char* end = file.data() + table.sh_offset + table.sh_size;
    return std::string(begin, std::find(begin, end, '\0'));
}

}  // namespace

std::optional<DynamicInfo> readDynamicInfo(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<DynamicInfo> {
        if (error) *error = path + ": " + why;
        return std::nullopt;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open");
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    Elf64_Ehdr eh{};
    if (!readAt(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return fail("not an ELF file");
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return fail("not a 64-bit little-endian ELF file");
    if (eh.e_shentsize != sizeof(Elf64_Shdr)) return fail("unexpected section header size");

    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!readAt(file, eh.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) return fail("truncated section headers");

    DynamicInfo info;
    bool haveSymbols = false;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[s.sh_link];
        if (s.sh_type == SHT_GNU_verdef) info.hasVersionDefinitions = true;
        if (s.sh_type == SHT_DYNSYM) {
            haveSymbols = true;
            for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym{};
                if (!readAt(file, s.sh_offset + off, sym)) return fail("truncated .dynsym");
                if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
                info.definedSymbols.push_back(stringAt(file, strings, sym.st_name));
            }
        }
        if (s.sh_type == SHT_DYNAMIC) {
            for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= s.sh_size; off += sizeof(Elf64_Dyn)) {
                Elf64_Dyn d{};
                if (!readAt(file, s.sh_offset + off, d)) return fail("truncated .dynamic");
                if (d.d_tag == DT_NULL) break;
                if (d.d_tag == DT_NEEDED) info.needed.push_back(stringAt(file, strings, d.d_un.d_val));
                if (d.d_tag == DT_SONAME) info.soname = stringAt(file, strings, d.d_un.d_val);
                if (d.d_tag == DT_RUNPATH) info.runpath = stringAt(file, strings, d.d_un.d_val);
                if (d.d_tag == DT_RPATH && info.runpath.empty()) info.runpath = stringAt(file, strings, d.d_un.d_val);
            }
        }
    }
    if (!haveSymbols) return fail("no .dynsym section");
    std::sort(info.definedSymbols.begin(), info.definedSymbols.end());
    return info;
}

}  // namespace nwtest
