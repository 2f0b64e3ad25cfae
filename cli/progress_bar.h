#pragma once

#include <cstdint>
#include <cstdio>

#include "storage/notifier.h"
#include "storage/progress_sink.h"

namespace ferrox::cli {

// A percentage bar on stderr for long operations. It draws only when stderr
// is a terminal and --quiet was not given; otherwise progress is dropped.
class TerminalProgressBar final : public ProgressWindow {
 public:
  explicit TerminalProgressBar(bool quiet);
  ~TerminalProgressBar() override;
  TerminalProgressBar(const TerminalProgressBar&) = delete;
  TerminalProgressBar& operator=(const TerminalProgressBar&) = delete;

  void Begin(std::uint64_t range, std::uint64_t step) override;
  void Step() override;
  void SetPosition(std::uint64_t position) override;

 private:
  void Draw();

  bool enabled_;
  std::uint64_t range_ = 0;
  std::uint64_t step_ = 1;
  std::uint64_t position_ = 0;
  int lastPercent_ = -1;
};

// Ends a bar's line on stderr, if one is drawn, so that a message printed
// next starts on a line of its own.
void EndProgressLine();

// Prints message boxes as "caption: text" on stderr, below any bar, except
// success notices, which the exit status replaces; a question gets its
// cautious answer (No / Cancel), as nobody is asked.
class StderrMessages final : public Notifier {
 public:
  MessageAnswer Show(std::string_view text, std::string_view caption, MessageButtons buttons,
                     MessageIcon icon) override;
};

}  // namespace ferrox::cli
