// The flash tool's progress bar: the remaining block count against the count the check reported.
#pragma once
#include <cstdint>
#include <cstdio>

namespace tool {

class ProgressBar {
 public:
  // On a terminal the bar redraws in place; into a file or pipe it writes a line per
  // tenth of the work, so logs stay readable.
  ProgressBar(std::FILE *out, uint32_t total);
  // Redraws when the shown percentage changes.
  void Show(uint32_t remaining);
  // Draws the final state and ends the line.
  void Finish(uint32_t remaining);

 private:
  void Draw(uint32_t remaining);
  std::FILE *out_;
  uint32_t total_;
  int shownPercent_ = -1;
  bool terminal_;
};

}  // namespace tool
