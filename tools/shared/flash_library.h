// The flash library as the flash tool loads it: dlopen, the four calls and the identity block.
#pragma once
#include <cstdint>
#include <string>

#include "tarnfeld/flash_library.h"

namespace tools {

class FlashLibrary {
 public:
  using ImageCall = TELM_ImageCall;
  using ReadCall = TELM_ReadCall;

  // Throws FileError when the file cannot be loaded or lacks an export of the flash library.
  explicit FlashLibrary(const std::string &path);
  ~FlashLibrary();
  FlashLibrary(const FlashLibrary &) = delete;
  FlashLibrary &operator=(const FlashLibrary &) = delete;

  ImageCall check = nullptr;
  ImageCall update = nullptr;
  ReadCall read = nullptr;
  uint32_t *callerId = nullptr;
  uint32_t *blockCount = nullptr;
  const char *message = nullptr;  // 128 bytes
  const char *model = nullptr;    // TELM_mb
  const char *customer = nullptr;
  const char *majorVersion = nullptr;
  const char *minorVersion = nullptr;
  const char *date = nullptr;
  const uint32_t *flashSize = nullptr;
  const uint32_t *bootBlockVersion = nullptr;
  const uint32_t *hardwareCompatibleVersion = nullptr;

  // The message buffer's text, never read past its 128 bytes.
  std::string Message() const;
  // "Flash library for KESTA-Q710R-LX-M2 (ZORV), version 20.14 of 10/17/2022".
  std::string Identity() const;
  // A text field of the identity block, never read past its width.
  static std::string Text(const char *field, size_t width);

 private:
  void *handle_ = nullptr;
};

// libtarnfeld.so in ../lib beside the directory of the running program.
std::string DefaultFlashLibraryPath();

}  // namespace tools
