/*
 * Stands in for the program's notifier so tests can check which messages were shown without anyone
 * answering them. Construction installs it and destruction restores the former one, so nested
 * recorders must end in reverse order.
 */
#pragma once

#include <string>
#include <vector>

#include "storage/notifier.h"

namespace ferrox::testing {

// Records every message box and answers with a preset answer; installed for
// its lifetime.
class RecordingNotifier final : public Notifier {
 public:
  struct Message {
    // Owned copies, because the views passed to Show need not outlive the call.
    std::string text;
    std::string caption;
    MessageButtons buttons;
    MessageIcon icon;
  };

  explicit RecordingNotifier(MessageAnswer answer = MessageAnswer::kOk) : answer_(answer) {
    previous_ = SetNotifier(this);
  }
  ~RecordingNotifier() override { SetNotifier(previous_); }
  RecordingNotifier(const RecordingNotifier&) = delete;
  RecordingNotifier& operator=(const RecordingNotifier&) = delete;

  MessageAnswer Show(std::string_view text, std::string_view caption, MessageButtons buttons,
                     MessageIcon icon) override {
    messages.push_back({std::string(text), std::string(caption), buttons, icon});
    return answer_;
  }

  std::vector<Message> messages;

 private:
  MessageAnswer answer_;
  Notifier* previous_ = nullptr;
};

}  // namespace ferrox::testing
