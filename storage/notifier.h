#pragma once

#include <string>
#include <string_view>

namespace ferrox {

enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class MessageIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

// The engine's only way to put a message box in front of the user. The GUI
// shows a real box on the interface thread, the CLI prints "caption: text"
// to stderr, tests record.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual MessageAnswer Show(std::string_view text, std::string_view caption, MessageButtons buttons,
                             MessageIcon icon) = 0;
};

// The notifier in force; by default one that prints to stderr and answers a
// question with its cautious choice (No / Cancel).
Notifier& CurrentNotifier();

// Installs `notifier` (not owned); null restores the default. Returns the
// previous one (null when it was the default).
Notifier* SetNotifier(Notifier* notifier);

// The answer of nobody present: OK where that is the only button, otherwise
// the choice that changes nothing (No / Cancel).
MessageAnswer CautiousAnswer(MessageButtons buttons);

MessageAnswer Notify(std::string_view text, std::string_view caption, MessageButtons buttons = MessageButtons::kOk,
                     MessageIcon icon = MessageIcon::kNone);

// Fixed message texts shared by several parts of the engine.
inline constexpr std::string_view kMemoryErrorText = "memory error!";
inline constexpr std::string_view kApplicationTitle = "Tovalis数据恢复软件";

}  // namespace ferrox
