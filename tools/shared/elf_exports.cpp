#include "tools/shared/elf_exports.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace tools {
namespace {

// No library of this board comes near it; a larger file is not read.
constexpr uint64_t kLargestObject = 256ull << 20;

// The file's bytes with reads that refuse to leave them.
class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t> data) : data_(std::move(data)) {}
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }
  template <class T>
  bool Read(uint64_t offset, T *out) const {
    if (!Has(offset, sizeof(T))) return false;
    std::memcpy(out, data_.data() + offset, sizeof(T));
    return true;
  }
  const uint8_t *At(uint64_t offset) const { return data_.data() + offset; }

 private:
  std::vector<uint8_t> data_;
};

// The dynamic symbol table of one word size: a defined symbol of that name is exported.
template <class Ehdr, class Shdr, class Sym>
std::optional<bool> FindExport(const Bytes &file, const std::string &symbol) {
  Ehdr header;
  if (!file.Read(0, &header) || header.e_shentsize != sizeof(Shdr)) return std::nullopt;
  for (uint32_t i = 0; i < header.e_shnum; ++i) {
    Shdr section;
    if (!file.Read(header.e_shoff + static_cast<uint64_t>(i) * sizeof(Shdr), &section))
      return std::nullopt;
    if (section.sh_type != SHT_DYNSYM || section.sh_entsize != sizeof(Sym)) continue;
    Shdr strings;
    if (section.sh_link >= header.e_shnum ||
        !file.Read(header.e_shoff + static_cast<uint64_t>(section.sh_link) * sizeof(Shdr),
                   &strings) ||
        !file.Has(strings.sh_offset, strings.sh_size) ||
        !file.Has(section.sh_offset, section.sh_size))
      return std::nullopt;
    for (uint64_t at = 0; at + sizeof(Sym) <= section.sh_size; at += sizeof(Sym)) {
      Sym sym;
      file.Read(section.sh_offset + at, &sym);
      if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strings.sh_size) continue;
      const char *name = reinterpret_cast<const char *>(file.At(strings.sh_offset + sym.st_name));
      const size_t room = strings.sh_size - sym.st_name;
      if (strnlen(name, room) == symbol.size() &&
          std::memcmp(name, symbol.data(), symbol.size()) == 0)
        return true;
    }
    return false;
  }
  return false;  // no dynamic symbols: it exports nothing
}

}  // namespace

std::optional<bool> ElfExports(const std::string &path, const std::string &symbol) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < EI_NIDENT || static_cast<uint64_t>(size) > kLargestObject) return std::nullopt;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char *>(data.data()), size)) return std::nullopt;
  if (std::memcmp(data.data(), ELFMAG, SELFMAG) != 0 || data[EI_DATA] != ELFDATA2LSB)
    return std::nullopt;
  const Bytes file(std::move(data));
  uint8_t wordSize;
  file.Read(EI_CLASS, &wordSize);
  if (wordSize == ELFCLASS64) return FindExport<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, symbol);
  if (wordSize == ELFCLASS32) return FindExport<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, symbol);
  return std::nullopt;
}

}  // namespace tools
