#include "cli/progress_bar.h"

#include <unistd.h>

namespace ferrox::cli {
namespace {
// Only the interface (main) thread draws and prints messages in the CLI.
bool lineOpen = false;
}  // namespace

void EndProgressLine() {
  if (!lineOpen) return;
  std::fputc('\n', stderr);
  lineOpen = false;
}

MessageAnswer StderrMessages::Show(std::string_view text, std::string_view caption, MessageButtons buttons,
                                   MessageIcon) {
  // A success notice is not printed: the exit status says it.
  if (text == "success" || caption == "sucess") return CautiousAnswer(buttons);
  EndProgressLine();
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  return CautiousAnswer(buttons);
}

TerminalProgressBar::TerminalProgressBar(bool quiet) : enabled_(!quiet && ::isatty(STDERR_FILENO) == 1) {}

TerminalProgressBar::~TerminalProgressBar() { EndProgressLine(); }

void TerminalProgressBar::Begin(std::uint64_t range, std::uint64_t step) {
  range_ = range;
  step_ = step ? step : 1;
  position_ = 0;
  lastPercent_ = -1;
  Draw();
}

void TerminalProgressBar::Step() {
  position_ += step_;
  Draw();
}

void TerminalProgressBar::SetPosition(std::uint64_t position) {
  position_ = position;
  Draw();
}

void TerminalProgressBar::Draw() {
  if (!enabled_ || range_ == 0) return;
  const std::uint64_t clamped = position_ < range_ ? position_ : range_;
  const int percent = static_cast<int>(clamped * 100 / range_);
  if (percent == lastPercent_) return;  // redraw only when the text changes
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  const int filled = percent * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
  std::fflush(stderr);
  lineOpen = true;
}

}  // namespace ferrox::cli
