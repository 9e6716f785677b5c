#pragma once
// The chat menu of a row: its entries come from chatMenuEntries, and each entry calls one
// of the chat actions (flags, mute, delete or leave) or the client's read mark.

#include "core/requests.h"
#include "ui/screens/chats/chat_rules.h"
#include "ui/ui_context.h"

#include <QPointF>

#include <functional>

class QClient;
class QWidget;

namespace chats {

// What the menu calls. Screens get the conversation view's chat actions; tests record.
struct ChatActions {
    // Changes one of the user's own settings of the chat, the reply adopted.
    std::function<void(QWidget *context, const Chat &chat, const ChatSettingsEdit &flags)> setChatFlag;
    std::function<void(QWidget *context, const Chat &chat)> toggleMute;
    std::function<void(QWidget *context, const Chat &chat)> deleteChat;
    std::function<void(qint64 chatId, qint64 maxId)> markRead;
};
// The conversation view's chat actions and the client's read mark.
ChatActions defaultChatActions(const UiContext &ui);

// Runs what the entry stands for, with the chat as the menu was opened for it.
void runChatMenuAction(ChatMenuAction action, const Chat &chat, QWidget *context, const ChatActions &actions);

// Shows the menu of `chat` at `windowPos` (window coordinates); the chosen action runs
// after the menu has closed.
void showChatMenu(QWidget *context, QPointF windowPos, const Chat &chat, bool muted, const ChatActions &actions);

} // namespace chats
