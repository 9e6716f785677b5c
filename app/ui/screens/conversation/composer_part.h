#pragma once
// The composer as the conversation screen's bottom part: its attach button, pastes and
// the files dropped on the screen go through the attachment flow with the chat's reply
// target, and the screen's back key and focus reach the composer.

#include "ui/screens/conversation/chat_screen.h"

class Composer;

namespace conversation {

// The screen's composer factory (ChatScreenParts::composer).
QWidget *makeComposer(const ComposerWiring &wiring);
// Dropped files (ChatScreenParts::sendPaths): checked, previewed and sent to the chat.
void sendDroppedPaths(ChatScreen *screen, QStringList paths, MessagePtr replyTo);
// The composer inside a part made by makeComposer, or null.
Composer *composerOf(QWidget *part);

} // namespace conversation
