/*
 * Loads a shared library once and puts its writable memory back to the load-time state for each
 * restart. The constructor derives byte images and a list of whole zero pages from the ELF file;
 * Restart writes both back and then calls the entry routine if there is one. Coverage counters
 * stay outside the restore, and TallyEdges folds them into flags that EdgeReport sums up. A
 * failure to load, parse or restore aborts the process.
 */
#include "fuzz/support/fresh_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace fuzzing {
namespace {

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "fresh library: %s\n", what.c_str());
  std::abort();
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <class T>
const T &At(const std::vector<uint8_t> &file, uint64_t offset) {
  // The offset is tested first so that the subtraction cannot wrap: in a 100-byte file, offset 98
  // leaves 2 bytes and an 8-byte T is refused. The result points into file and is valid only as
  // long as it.
  if (offset > file.size() || sizeof(T) > file.size() - offset) Fail("truncated ELF file");
  return *reinterpret_cast<const T *>(file.data() + offset);
}

// Writable sections the instrumentation keeps for itself: the fuzzer reads and resets the
// coverage counters, and the sanitizers' bookkeeping must survive between inputs.
bool InstrumentationSection(const std::string &name) {
  // rfind with position 0 is a prefix test.
  return name.rfind("__sancov", 0) == 0 || name.rfind("__llvm_prf", 0) == 0 ||
         name == "asan_globals";
}

// The sanitizers keep redzones between the library's globals; the restore writes those
// too (with the padding the file holds), so it must not be checked itself. Whole words
// where it can: an 8-byte store per word keeps the 4 MiB arena cheap.
__attribute__((no_sanitize("address", "undefined"))) void RawCopy(uintptr_t to, const uint8_t *from,
                                                                  size_t length) {
  // Single bytes up to an 8-byte boundary, then words, then the rest: an address ending in 5 with
  // length 20 takes 3 bytes, two words and 1 byte. The volatile stores keep the compiler from
  // making this a memcpy call, which the sanitizers would check.
  size_t i = 0;
  for (; i < length && ((to + i) & 7) != 0; ++i)
    *reinterpret_cast<volatile uint8_t *>(to + i) = from[i];
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    __builtin_memcpy(&word, from + i, 8);
    *reinterpret_cast<volatile uint64_t *>(to + i) = word;
  }
  for (; i < length; ++i) *reinterpret_cast<volatile uint8_t *>(to + i) = from[i];
}

// Compares redzones as well, so it needs the same exemption as RawCopy.
__attribute__((no_sanitize("address", "undefined"))) bool RawEqual(uintptr_t at,
                                                                   const uint8_t *image,
                                                                   size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (*reinterpret_cast<const volatile uint8_t *>(at + i) != image[i]) return false;
  return true;
}

std::vector<FreshLibrary *> &Reported() {
  static auto *libraries = new std::vector<FreshLibrary *>();  // still there at exit
  return *libraries;
}

}  // namespace

FreshLibrary::FreshLibrary(std::string path) : path_(std::move(path)) {
  // Without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
  name_ = path_.substr(path_.find_last_of('/') + 1);
  // RTLD_NOW binds function symbols at once. With lazy binding, slots copied from the loaded
  // library in ReadLoadImage could still change later.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) Fail(dlerror());
  link_map *map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map) Fail("no link map");
  // The difference between addresses in the file and in memory; the code below adds it to each
  // file address it uses.
  base_ = map->l_addr;
  // Null when the library has no such routine; Restart then only restores memory.
  entry_ = reinterpret_cast<int32_t (*)(void *, uint32_t, void *)>(dlsym(handle_, "DllMain"));
  ReadLoadImage();
}

// Contents come from the file and not from memory, since library code may already have run during
// loading.
void FreshLibrary::ReadLoadImage() {
  const std::vector<uint8_t> file = ReadFile(path_);
  const auto &header = At<Elf64_Ehdr>(file, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    Fail(path_ + " is not a 64-bit ELF file");

  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t relroStart = 0, relroEnd = 0;
  std::vector<std::pair<uint64_t, uint64_t>> anonymous;  // beyond each segment's file pages
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto &ph = At<Elf64_Phdr>(file, header.e_phoff + uint64_t{i} * header.e_phentsize);
    if (ph.p_type == PT_GNU_RELRO) {
      relroStart = ph.p_vaddr;
      relroEnd = ph.p_vaddr + ph.p_memsz;
    }
    // Memory beyond the last file page is anonymous and reads as zero once dropped; a dropped file
    // page would show the file's bytes again. With 4 KiB pages, a segment at 0x5000 with file size
    // 0x1234 and memory size 0x9000 gives 0x7000 to 0xE000.
    if (ph.p_type == PT_LOAD && ph.p_memsz > ph.p_filesz)
      anonymous.emplace_back((ph.p_vaddr + ph.p_filesz + page - 1) & ~(page - 1),
                             ph.p_vaddr + ph.p_memsz);
  }

  std::vector<Elf64_Shdr> sections;
  for (unsigned i = 0; i < header.e_shnum; ++i)
    sections.push_back(At<Elf64_Shdr>(file, header.e_shoff + uint64_t{i} * header.e_shentsize));
  const Elf64_Shdr &names = sections.at(header.e_shstrndx);
  auto nameOf = [&](const Elf64_Shdr &s) {
    return std::string(
        reinterpret_cast<const char *>(&At<char>(file, names.sh_offset + s.sh_name)));
  };

  // vaddr is an address as in the file; the load address is added when the plan becomes writable_.
  struct Planned {
    uint64_t vaddr;
    std::vector<uint8_t> image;
  };
  std::vector<Planned> planned;
  for (const Elf64_Shdr &s : sections) {
    // Sections that are not both loaded and writable need no restore.
    if ((s.sh_flags & (SHF_ALLOC | SHF_WRITE)) != (SHF_ALLOC | SHF_WRITE) || s.sh_size == 0)
      continue;
    const std::string name = nameOf(s);
    if (name == "__sancov_cntrs") {
      counters_ = reinterpret_cast<uint8_t *>(base_ + s.sh_addr);
      counterCount_ = s.sh_size;
      reached_.assign(counterCount_, 0);
    }
    if (name == "__sancov_pcs") pcs_ = reinterpret_cast<const uintptr_t *>(base_ + s.sh_addr);
    if (InstrumentationSection(name)) continue;
    if (s.sh_addr >= relroStart && s.sh_addr + s.sh_size <= relroEnd)
      continue;  // read-only once loaded
    // Part of such a section would be read-only after loading, and writing it back would fault.
    if (s.sh_addr < relroEnd && s.sh_addr + s.sh_size > relroStart) Fail(name + " straddles RELRO");
    uint64_t start = s.sh_addr, end = s.sh_addr + s.sh_size;
    if (s.sh_type == SHT_NOBITS) {
      for (const auto &[from, to] : anonymous) {
        // Only whole pages can be dropped. A section from 0x6234 to 0xD800 over anonymous memory
        // from 0x7000 gives pages 0x7000 to 0xD000; the tail up to 0xD800 is planned here, and the
        // head up to 0x7000 by the code after the loop.
        uint64_t first = std::max((start + page - 1) & ~(page - 1), from);
        uint64_t last = std::min(end, to) & ~(page - 1);
        if (last <= first) continue;
        zeroPages_.push_back(ZeroPages{base_ + first, last - first});
        // The bytes before and after those pages are restored as bytes.
        if (last < end) planned.push_back(Planned{last, std::vector<uint8_t>(end - last, 0)});
        end = first;
      }
      if (start == end) continue;
    }
    Planned p{start, std::vector<uint8_t>(end - start, 0)};
    if (s.sh_type != SHT_NOBITS) {
      if (s.sh_offset + s.sh_size > file.size()) Fail("truncated section " + name);
      std::memcpy(p.image.data(), file.data() + s.sh_offset, s.sh_size);
    }
    planned.push_back(std::move(p));
  }

  // What the loader wrote into those sections: relative relocations are the load address
  // plus the addend; any other kind is taken from the loaded copy (symbols do not move).
  for (const Elf64_Shdr &s : sections) {
    if (s.sh_type != SHT_RELA || (s.sh_flags & SHF_ALLOC) == 0) continue;
    for (uint64_t off = 0; off + sizeof(Elf64_Rela) <= s.sh_size; off += sizeof(Elf64_Rela)) {
      const auto &rela = At<Elf64_Rela>(file, s.sh_offset + off);
      for (Planned &p : planned) {
        // Slots outside the planned ranges, such as those in RELRO, are not restored and need no
        // value.
        if (rela.r_offset < p.vaddr || rela.r_offset + 8 > p.vaddr + p.image.size()) continue;
        uint8_t *slot = p.image.data() + (rela.r_offset - p.vaddr);
        // With load address 0x7F0000000000 and addend 0x4010 the slot holds 0x7F0000004010.
        if (ELF64_R_TYPE(rela.r_info) == R_X86_64_RELATIVE) {
          uint64_t value = base_ + static_cast<uint64_t>(rela.r_addend);
          std::memcpy(slot, &value, 8);
        } else {
          for (int k = 0; k < 8; ++k)
            slot[k] = *reinterpret_cast<const volatile uint8_t *>(base_ + rela.r_offset + k);
        }
      }
    }
  }

  for (Planned &p : planned) writable_.push_back(Range{base_ + p.vaddr, std::move(p.image)});

  // Without an entry routine nothing has run yet, so the loaded bytes must be the image.
  if (!entry_)
    for (const Range &r : writable_)
      if (!RawEqual(r.address, r.image.data(), r.image.size()))
        Fail("load image of " + name_ + " differs from the loaded library");
}

void FreshLibrary::Restart() {
  // Memory goes back first, because the entry routine must find the library as if just loaded.
  // Instrumentation sections are not in either list and keep their contents.
  for (const Range &r : writable_) RawCopy(r.address, r.image.data(), r.image.size());
  for (const ZeroPages &z : zeroPages_)
    if (madvise(reinterpret_cast<void *>(z.address), z.length, MADV_DONTNEED) != 0)
      Fail("cannot zero the static storage of " + name_);
  // Reason 1 is process attach; the load address serves as the module handle.
  if (entry_) entry_(reinterpret_cast<void *>(base_), 1, nullptr);
}

void *FreshLibrary::Symbol(const char *name) const {
  void *symbol = dlsym(handle_, name);
  if (!symbol) Fail(name_ + " has no " + name);
  return symbol;
}

void FreshLibrary::TallyEdges() {
  // Stores 1 for any non-zero counter and keeps it over later inputs, so EdgeReport can count
  // edges by adding the flags.
  for (size_t i = 0; i < counterCount_; ++i) reached_[i] |= counters_[i] != 0;
}

std::string FreshLibrary::EdgeReport(bool unreached) const {
  size_t reached = 0;
  for (uint8_t r : reached_) reached += r;
  char line[160];
  std::snprintf(line, sizeof line, "%s: edges reached %zu of %zu (%.1f %%)", name_.c_str(), reached,
                counterCount_, counterCount_ ? 100.0 * reached / counterCount_ : 0.0);
  std::string report = line;
  for (size_t i = 0; unreached && pcs_ && i < counterCount_; ++i)
    if (!reached_[i]) {
      // The table holds two words per edge, the address first. Subtracting the load address gives
      // the address as in the file, the same in every run.
      std::snprintf(line, sizeof line, "\n%s unreached 0x%zx", name_.c_str(),
                    static_cast<size_t>(pcs_[2 * i] - base_));
      report += line;
    }
  return report;
}

void ReportEdgesAtExit(FreshLibrary &library) {
  const char *wanted = std::getenv("FUZZ_EDGES");
  if (!wanted || (std::strcmp(wanted, "1") != 0 && std::strcmp(wanted, "2") != 0)) return;
  static std::once_flag registered;
  // The exit handler is registered once, however many libraries are added below; it prints one
  // report for each.
  std::call_once(registered, [] {
    std::atexit([] {
      bool unreached = std::strcmp(std::getenv("FUZZ_EDGES"), "2") == 0;
      for (FreshLibrary *l : Reported())
        std::fprintf(stderr, "%s\n", l->EdgeReport(unreached).c_str());
    });
  });
  // Only the pointer is kept, so the library object must live until exit.
  Reported().push_back(&library);
}

}  // namespace fuzzing
