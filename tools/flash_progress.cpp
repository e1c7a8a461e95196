#include "tools/flash_progress.h"

#include <unistd.h>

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

ProgressBar::ProgressBar(std::FILE *out, uint32_t total)
    : out_(out), total_(total), terminal_(isatty(fileno(out)) != 0) {}

void ProgressBar::Show(uint32_t remaining) {
  int percent = PercentDone(total_, remaining);
  if (percent == shownPercent_) return;
  if (!terminal_ && shownPercent_ >= 0 && percent / 10 == shownPercent_ / 10) return;
  Draw(remaining);
}

void ProgressBar::Finish(uint32_t remaining) {
  if (terminal_ || PercentDone(total_, remaining) != shownPercent_) Draw(remaining);
  if (terminal_) std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressBar::Draw(uint32_t remaining) {
  int percent = PercentDone(total_, remaining);
  shownPercent_ = percent;
  int filled = percent * kWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  uint32_t left = remaining > total_ ? total_ : remaining;
  std::fprintf(
      out_, terminal_ ? "\r[%s] %3d%%  %u of %u blocks left" : "[%s] %3d%%  %u of %u blocks left\n",
      bar.c_str(), percent, left, total_);
  std::fflush(out_);
}

}  // namespace tool
