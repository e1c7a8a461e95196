// A small check recorder for the Windows test programs: one PASS or FAIL line per
// check, and a closing count that the Wine test script adds up.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <type_traits>

namespace wintest {

class Checks {
 public:
  explicit Checks(std::string program) : program_(std::move(program)) {}

  bool Expect(bool ok, const std::string &name, const std::string &detail = {}) {
    if (ok) {
      ++passed_;
      std::printf("PASS %s\n", name.c_str());
    } else {
      ++failed_;
      std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    std::fflush(stdout);
    return ok;
  }

  template <class A, class B>
  bool Equal(const A &actual, const B &expected, const std::string &name) {
    if (actual == expected) return Expect(true, name);
    return Expect(false, name, "got " + Show(actual) + ", expected " + Show(expected));
  }

  // Exit code of the program: nonzero when any check failed.
  int Finish() const {
    std::printf("%s: %d passed, %d failed\n", program_.c_str(), passed_, failed_);
    std::fflush(stdout);
    return failed_ == 0 ? 0 : 1;
  }

 private:
  // Numbers in hexadecimal, as the libraries' codes are written; texts quoted.
  template <class T>
  static std::string Show(const T &v) {
    std::ostringstream out;
    if constexpr (std::is_integral_v<T>)
      out << "0x" << std::hex << std::uppercase
          << static_cast<unsigned long long>(static_cast<std::make_unsigned_t<T>>(v));
    else
      out << '"' << v << '"';
    return out.str();
  }

  std::string program_;
  int passed_ = 0;
  int failed_ = 0;
};

// Formats like the library's own trace conversions, for building expected texts.
inline std::string Hex8(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace wintest
