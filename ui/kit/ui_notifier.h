#pragma once

#include "storage/notifier.h"

namespace ferrox {

// The notifier of the GUI: every box, whoever opens it, is shown by the
// dialog host on the interface thread; a worker waits for the answer.
class UiNotifier final : public Notifier {
 public:
  MessageAnswer Show(std::string_view text, std::string_view caption, MessageButtons buttons,
                     MessageIcon icon) override;
};

// Installs a UiNotifier for its lifetime.
class ScopedUiNotifier {
 public:
  ScopedUiNotifier() { previous_ = SetNotifier(&notifier_); }
  ~ScopedUiNotifier() { SetNotifier(previous_); }
  ScopedUiNotifier(const ScopedUiNotifier&) = delete;
  ScopedUiNotifier& operator=(const ScopedUiNotifier&) = delete;

 private:
  UiNotifier notifier_;
  Notifier* previous_ = nullptr;
};

}  // namespace ferrox
