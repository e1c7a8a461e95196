// The flash library as the flash tool loads it: dlopen, the four calls and the identity block.
#pragma once
#include <cstdint>
#include <string>

namespace tool {

class FlashLibrary {
 public:
  using ImageCall = uint32_t (*)(void *capsule, uint64_t hook, uint32_t flags);
  using ReadCall = uint32_t (*)(void *buffer, uint32_t *length);

  // Loads the library; Error() says why when Loaded() is false.
  explicit FlashLibrary(const std::string &path);
  ~FlashLibrary();
  FlashLibrary(const FlashLibrary &) = delete;
  FlashLibrary &operator=(const FlashLibrary &) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string &Error() const { return error_; }

  ImageCall check = nullptr;
  ImageCall update = nullptr;
  ReadCall read = nullptr;
  uint32_t *callerId = nullptr;
  uint32_t *blockCount = nullptr;
  const char *message = nullptr;   // 128 bytes
  const char *model = nullptr;     // TELM_mb
  const char *customer = nullptr;
  const char *majorVersion = nullptr;
  const char *minorVersion = nullptr;
  const char *date = nullptr;

  // The message buffer's text, never read past its 128 bytes.
  std::string Message() const;

 private:
  void *handle_ = nullptr;
  std::string error_;
};

// ../lib/libtarnfeld.so beside the directory of the running executable.
std::string DefaultLibraryPath();

}  // namespace tool
