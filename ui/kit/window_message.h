#pragma once

#include <functional>

namespace ferrox {

// The window-message layer: a worker hands `message` to the interface
// thread and returns only once it has been handled there, so the interface
// applies every message in the order it was sent. On the interface thread
// itself (or when no application object exists) the message runs at once.
void SendToInterface(const std::function<void()>& message);

bool OnInterfaceThread();

}  // namespace ferrox
