#include "tools/flash_library.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace tool {

FlashLibrary::FlashLibrary(const std::string &path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char *why = dlerror();
    error_ = why ? why : "cannot load " + path;
    return;
  }
  auto symbol = [&](const char *name) {
    void *s = dlsym(handle_, name);
    if (!s && error_.empty()) error_ = path + " has no " + name + ": not the flash library";
    return s;
  };
  check = reinterpret_cast<ImageCall>(symbol("TELM_check_bios_image"));
  update = reinterpret_cast<ImageCall>(symbol("TELM_update_bios_firmware"));
  read = reinterpret_cast<ReadCall>(symbol("TELM_get_bios_image"));
  callerId = static_cast<uint32_t *>(symbol("TELM_caller_id"));
  blockCount = static_cast<uint32_t *>(symbol("TELM_block_count"));
  message = static_cast<const char *>(symbol("TELM_message"));
  model = static_cast<const char *>(symbol("TELM_mb"));
  customer = static_cast<const char *>(symbol("TELM_customer"));
  majorVersion = static_cast<const char *>(symbol("TELM_major_version"));
  minorVersion = static_cast<const char *>(symbol("TELM_minor_version"));
  date = static_cast<const char *>(symbol("TELM_date"));
  if (!error_.empty()) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

FlashLibrary::~FlashLibrary() {
  if (handle_) dlclose(handle_);
}

std::string FlashLibrary::Message() const { return std::string(message, strnlen(message, 128)); }

std::string DefaultLibraryPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "../lib/libtarnfeld.so";
  return (exe.parent_path() / ".." / "lib" / "libtarnfeld.so").lexically_normal().string();
}

}  // namespace tool
