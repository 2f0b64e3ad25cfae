/*
 * Passes a message box to the dialog host through SendToInterface, which blocks, so the lambda can
 * write the caller's local answer by reference.
 */
#include "ui/kit/ui_notifier.h"

#include "ui/kit/dialog_host.h"
#include "ui/kit/window_message.h"

namespace ferrox {

MessageAnswer UiNotifier::Show(std::string_view text, std::string_view caption, MessageButtons buttons,
                               MessageIcon icon) {
  MessageAnswer answer = MessageAnswer::kCancel;
  SendToInterface([&] { answer = Dialogs().ShowMessage(text, caption, buttons, icon); });
  return answer;
}

}  // namespace ferrox
