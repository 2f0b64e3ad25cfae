/*
 * Routes each message to the installed notifier or, when none is set, to a built-in one that
 * prints to stderr and answers at once without asking anyone. The installed pointer is atomic.
 */
#include "storage/notifier.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace ferrox {
namespace {

class StderrNotifier final : public Notifier {
 public:
  MessageAnswer Show(std::string_view text, std::string_view caption, MessageButtons buttons, MessageIcon) override {
    // A string_view need not end in a null byte, so the precision bounds each read; printf expects
    // it as an int.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    return CautiousAnswer(buttons);
  }
};

StderrNotifier defaultNotifier;
std::atomic<Notifier*> installed{nullptr};

}  // namespace

MessageAnswer CautiousAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk: return MessageAnswer::kOk;
    case MessageButtons::kYesNo: return MessageAnswer::kNo;
    case MessageButtons::kOkCancel:
    case MessageButtons::kYesNoCancel: return MessageAnswer::kCancel;
  }
  return MessageAnswer::kCancel;
}

Notifier& CurrentNotifier() {
  Notifier* current = installed.load();
  return current ? *current : defaultNotifier;
}

// Swap and fetch are one atomic step, so a notifier installed by another thread cannot slip
// between them unreported.
Notifier* SetNotifier(Notifier* notifier) { return installed.exchange(notifier); }

MessageAnswer Notify(std::string_view text, std::string_view caption, MessageButtons buttons, MessageIcon icon) {
  return CurrentNotifier().Show(text, caption, buttons, icon);
}

}  // namespace ferrox
