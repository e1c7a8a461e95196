#include "tests/support/loaded_library.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>

#include "sim/page_buffer.h"
#include "tests/support/sanitizer_build.h"

namespace support {
namespace {

// The flash suites build and drop several 16 MiB images per test. Kept in the heap once
// freed, they are reused instead of being mapped afresh each time; and the heap's first
// stretch asks for 2 MiB pages, so that a new image costs eight page faults, not 4096.
const bool g_heapKeepsImages = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
#if !defined(BOARD_ADDRESS_SANITIZER)
  if (void *first = malloc(31 << 20)) {
    sim::AdviseLargePages(first, static_cast<uint8_t *>(sbrk(0)) - static_cast<uint8_t *>(first));
    free(first);
  }
#endif
  return true;
}();

}  // namespace

LoadedLibrary::LoadedLibrary(std::string path) : path_(std::move(path)) {
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error_ = dlerror();
}

LoadedLibrary::~LoadedLibrary() { Unload(); }

void *LoadedLibrary::Symbol(const char *name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

bool LoadedLibrary::Unload() {
  if (!handle_) return true;
  dlclose(handle_);
  handle_ = nullptr;
  if (void *still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(still);
    error_ = "library stayed loaded after dlclose";
    return false;
  }
  return true;
}

}  // namespace support
