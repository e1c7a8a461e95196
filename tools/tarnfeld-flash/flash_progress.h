// The flash tool's progress bar: the remaining block count against the count the check reported.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tools {

class ProgressBar {
 public:
  // On a terminal the bar redraws in place; into a file or pipe it writes a line per
  // tenth of the work, so logs stay readable. Whatever the program has written to
  // standard output is flushed first, so that the two streams stay in order.
  ProgressBar(std::FILE *out, uint32_t total, bool terminal);
  // Redraws when the shown percentage changes; with an estimate of the time left, the
  // frame says it too.
  void Show(uint32_t remaining, std::optional<double> secondsLeft = std::nullopt);
  // Draws the final state unless it is already shown, and ends the line; nothing
  // when nothing was shown.
  void Finish(uint32_t remaining);

 private:
  void Draw(uint32_t remaining, std::optional<double> secondsLeft = std::nullopt);
  std::FILE *out_;
  uint32_t total_;
  bool terminal_;
  int shownPercent_ = -1;
  std::string shown_;  // the last frame, to redraw over it
};

}  // namespace tools
