#include "tools/tarnfeld-flash/flash_progress.h"

namespace tools {
namespace {

constexpr int kWidth = 40;

int PercentDone(uint32_t total, uint32_t remaining) {
  if (total == 0) return 100;
  // The library counts down from the check's count; anything outside it shows as its nearest end.
  if (remaining > total) return 0;
  return static_cast<int>((uint64_t{total - remaining} * 100) / total);
}

// ", at most 1 min 5 s to go": the blocks left may all be written, at the modelled cost.
std::string Estimate(double seconds) {
  char text[48];
  auto whole = static_cast<unsigned long>(seconds + 0.5);
  if (seconds < 10)
    std::snprintf(text, sizeof text, ", at most %.1f s to go", seconds);
  else if (whole >= 60)
    std::snprintf(text, sizeof text, ", at most %lu min %lu s to go", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, ", at most %lu s to go", whole);
  return text;
}

std::string Frame(uint32_t total, uint32_t remaining,
                  std::optional<double> secondsLeft = std::nullopt) {
  int percent = PercentDone(total, remaining);
  int filled = percent * kWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  uint32_t left = remaining > total ? total : remaining;
  char text[128];
  std::snprintf(text, sizeof text, "[%s] %3d%%  %u of %u blocks left", bar.c_str(), percent, left,
                total);
  if (secondsLeft && left > 0) return text + Estimate(*secondsLeft);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE *out, uint32_t total, bool terminal)
    : out_(out), total_(total), terminal_(terminal) {}

void ProgressBar::Show(uint32_t remaining, std::optional<double> secondsLeft) {
  int percent = PercentDone(total_, remaining);
  if (percent == shownPercent_) return;
  if (!terminal_ && shownPercent_ >= 0 && percent / 10 == shownPercent_ / 10) return;
  Draw(remaining, secondsLeft);
}

void ProgressBar::Finish(uint32_t remaining) {
  // A call that wrote nothing showed no bar and gets none now.
  if (shown_.empty()) return;
  if (Frame(total_, remaining) != shown_) Draw(remaining);
  if (terminal_ && !shown_.empty()) std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressBar::Draw(uint32_t remaining, std::optional<double> secondsLeft) {
  std::fflush(stdout);
  shownPercent_ = PercentDone(total_, remaining);
  std::string frame = Frame(total_, remaining, secondsLeft);
  if (terminal_) {
    // A shorter frame (fewer digits left) must blank what the longer one left behind.
    std::string padded = frame;
    if (padded.size() < shown_.size()) padded.append(shown_.size() - padded.size(), ' ');
    std::fprintf(out_, "\r%s", padded.c_str());
  } else {
    std::fprintf(out_, "%s\n", frame.c_str());
  }
  shown_ = frame;
  std::fflush(out_);
}

}  // namespace tools
