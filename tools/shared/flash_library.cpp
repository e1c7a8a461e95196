#include "tools/shared/flash_library.h"

#include <dlfcn.h>

#include <cstring>

#include "tools/shared/elf_exports.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/library_path.h"

namespace tools {
namespace {

std::string Field(const char *text, size_t width) {
  return std::string(text, strnlen(text, width));
}

}  // namespace

FlashLibrary::FlashLibrary(const std::string &path) {
  // Another library is not loaded at all: its initialisers would run, and its imports (the
  // plug-in's host calls) are not this program's.
  if (ElfExports(path, "TELM_update_bios_firmware") == false)
    throw FileError(path + ": this is not a flash library (no TELM_update_bios_firmware)");
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char *why = dlerror();
    throw FileError("cannot load the flash library: " + std::string(why ? why : path));
  }
  std::string missing;
  auto symbol = [&](const char *name) {
    void *s = dlsym(handle_, name);
    if (!s && missing.empty()) missing = name;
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
  flashSize = static_cast<const uint32_t *>(symbol("TELM_flash_size"));
  bootBlockVersion = static_cast<const uint32_t *>(symbol("TELM_boot_block_version"));
  hardwareCompatibleVersion =
      static_cast<const uint32_t *>(symbol("TELM_hardware_compatible_version"));
  if (!missing.empty()) {
    dlclose(handle_);
    handle_ = nullptr;
    throw FileError(path + ": this is not a flash library (no " + missing + ")");
  }
}

FlashLibrary::~FlashLibrary() {
  if (handle_) dlclose(handle_);
}

std::string FlashLibrary::Message() const { return Field(message, 128); }

std::string FlashLibrary::Identity() const {
  return "Flash library for " + Field(model, 20) + " (" + Field(customer, 8) + "), version " +
         Field(majorVersion, 4) + "." + Field(minorVersion, 4) + " of " + Field(date, 12);
}

std::string FlashLibrary::Text(const char *field, size_t width) { return Field(field, width); }

std::string DefaultFlashLibraryPath() { return LibraryBesideProgram("libtarnfeld.so"); }

}  // namespace tools
