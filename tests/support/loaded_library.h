// Loads a built deliverable fresh with dlopen, as a host or flash tool would, and unloads it again.
#pragma once
#include <string>

namespace support {

class LoadedLibrary {
 public:
  explicit LoadedLibrary(std::string path);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary &) = delete;
  LoadedLibrary &operator=(const LoadedLibrary &) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string &Error() const { return error_; }
  void *Symbol(const char *name) const;
  template <class T>
  T *Data(const char *name) const {
    return static_cast<T *>(Symbol(name));
  }
  template <class F>
  F Function(const char *name) const {
    return reinterpret_cast<F>(Symbol(name));
  }
  // Unloads now; false (with Error) if the library stayed resident.
  bool Unload();

 private:
  std::string path_;
  void *handle_ = nullptr;
  std::string error_;
};

}  // namespace support
