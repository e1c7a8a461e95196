#include "tools/flash_progress.h"

#include <string>

namespace tool {
namespace {

constexpr int kWidth = 40;

int PercentDone(uint32_t total, uint32_t remaining) {
  if (total == 0) return 100;
  // The library counts down from the check's count; anything outside it shows as its nearest end.
  if (remaining > total) return 0;
  return static_cast<int>((uint64_t{total - remaining} * 100) / total);
}

}  // namespace

void ProgressBar::Show(uint32_t remaining) {
  if (PercentDone(total_, remaining) == shownPercent_) return;
  Draw(remaining);
}

void ProgressBar::Finish(uint32_t remaining) {
  Draw(remaining);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressBar::Draw(uint32_t remaining) {
  int percent = PercentDone(total_, remaining);
  shownPercent_ = percent;
  int filled = percent * kWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  uint32_t left = remaining > total_ ? total_ : remaining;
  std::fprintf(out_, "\r[%s] %3d%%  %u of %u blocks left", bar.c_str(), percent, left, total_);
  std::fflush(out_);
}

}  // namespace tool
