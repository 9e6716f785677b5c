#pragma once
// Plain versions of the conversation's parts that other pieces of the product own: the
// composer (text, reply bar, send, attach), sending local files, and the message menu
// (reply, copy). ChatScreenParts replaces each when the real one exists.

#include "chat_screen.h"

namespace conversation {

QWidget *standInComposer(const ComposerWiring &wiring);
// Asks for files and sends them to the screen's chat.
void pickAndSend(ChatScreen *screen);
// Sends the files as one message (pictures as photos, the rest as files).
void sendPathsStandIn(ChatScreen *screen, QStringList paths, MessagePtr replyTo);
void messageMenuStandIn(ChatScreen *screen, const MessagePtr &message, QPoint globalPos);

} // namespace conversation
