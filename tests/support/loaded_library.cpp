#include "tests/support/loaded_library.h"

#include <dlfcn.h>

namespace support {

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
