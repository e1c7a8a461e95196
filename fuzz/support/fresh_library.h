// A deliverable loaded once per fuzzing process and put back into its just-loaded state
// before every input, with a tally of the coverage edges its inputs reached.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

// dlclose would unmap the coverage counters the fuzzer reads after each input, so the
// library stays loaded and "a fresh load" means: every writable byte of its static
// storage is rewritten with what the loader put there (file contents, relocated), which
// is all the state a freestanding library has. Restart then runs its entry routine
// again where it has one, exactly as a load would.
class FreshLibrary {
 public:
  explicit FreshLibrary(std::string path);
  FreshLibrary(const FreshLibrary &) = delete;
  FreshLibrary &operator=(const FreshLibrary &) = delete;

  // Static storage back to its load image; the entry routine (DllMain, process attach)
  // runs again if the library exports one.
  void Restart();

  void *Symbol(const char *name) const;
  template <class T>
  T *Data(const char *name) const {
    return static_cast<T *>(Symbol(name));
  }
  template <class F>
  F Function(const char *name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

  // Adds the edges the last input reached to the tally of this process.
  void TallyEdges();
  // "name: edges reached N of M (P %)", from every input this process ran; with
  // unreached, also one line per edge not reached: its address in the library file.
  std::string EdgeReport(bool unreached = false) const;

 private:
  struct Range {
    uintptr_t address;  // in the loaded library
    std::vector<uint8_t> image;
  };
  // Zero-initialised pages the loader mapped anonymously: handing them back to the
  // kernel zeroes them, and only the few an input touches cost anything afterwards.
  struct ZeroPages {
    uintptr_t address;
    size_t length;
  };
  void ReadLoadImage();

  std::string path_;
  std::string name_;
  void *handle_ = nullptr;
  uintptr_t base_ = 0;
  std::vector<Range> writable_;
  std::vector<ZeroPages> zeroPages_;
  uint8_t *counters_ = nullptr;  // the library's inline 8-bit coverage counters
  size_t counterCount_ = 0;
  const uintptr_t *pcs_ = nullptr;  // per counter: the edge's address and flags
  std::vector<uint8_t> reached_;
  int32_t (*entry_)(void *, uint32_t, void *) = nullptr;
};

// Reports every library's tally on standard error when the process ends (FUZZ_EDGES=1;
// FUZZ_EDGES=2 lists the edges not reached, for addr2line).
void ReportEdgesAtExit(FreshLibrary &library);

}  // namespace fuzzing
