#pragma once
// The message menu until the message actions exist: reply and copy.

#include "chat_screen.h"

namespace conversation {

void messageMenuStandIn(ChatScreen *screen, const MessagePtr &message, QPoint globalPos);

} // namespace conversation
