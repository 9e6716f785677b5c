#pragma once
// What the user does with messages of the conversation: the message menu with its
// reaction bar, the full reaction picker, who reacted, copying, forwarding and deleting
// a selection or one message, retrying or cancelling an unsent one, and opening media in
// the viewer. The rules live in message_actions_rules.h; each server action runs through
// common::Request and leaves the local state to the client's updates.

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>

class QWidget;

namespace conversation {

class ChatScreen;

namespace actions {

// The menu of `message` at a global screen position.
void openMenu(ChatScreen *screen, const MessagePtr &message, QPoint globalPos);
// The user's reaction `emoji` on `message`, as the server toggles it.
void react(ChatScreen *screen, MessagePtr message, QString emoji);
// The emoji panel in a sheet; the picked emoji becomes the user's reaction.
QCoro::Task<> pickReaction(ChatScreen *screen, MessagePtr message);
// The sheet of who reacted with what.
QCoro::Task<> showReactions(ChatScreen *screen, MessagePtr message);
// The texts of the selection to the clipboard; the selection ends.
void copySelected(ChatScreen *screen);
// Asks, then deletes `messages` (for everybody as the chat and the dialog allow).
QCoro::Task<> del(ChatScreen *screen, QList<MessagePtr> messages);
// Asks for a chat and forwards `messages` there, oldest id first.
QCoro::Task<> forward(ChatScreen *screen, QList<MessagePtr> messages);
// The viewer over the window's photos, videos and GIFs, at media `index` of `message`.
void openMedia(ChatScreen *screen, const MessagePtr &message, int index);

// Object names of the sheets' parts, for tests.
inline constexpr const char *kReactionSheet = "reactionPicker";
inline constexpr const char *kReactionsList = "reactionsList";
inline constexpr const char *kReactionsScroll = "reactionsScroll";
inline constexpr const char *kDeleteBox = "deleteForAll";

} // namespace actions
} // namespace conversation
