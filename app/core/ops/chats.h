#pragma once
// The calls on a chat as a whole: reloading it, joining, the user's own settings of it,
// leaving, deleting and clearing, the editor's save and creating groups and channels.
// Each sends one request, applies its reply to the client's record where the reply
// carries one, and gives typed values. Errors (ApiException) reach the caller; a client
// that went away meanwhile gives CancelledException.

#include "core/models.h"
#include "core/requests.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

class QClient;

namespace ops::chats {

// The chat as the server has it now, adopted (counts, role, permissions, online count).
QCoro::Task<Chat> reload(QClient *client, qint64 chatId);
QCoro::Task<Chat> join(QClient *client, qint64 chatId);
// The saved chat (user 0 or the signed-in user's id) or the private chat with the user:
// the record's when it has one, else opened on the server and adopted.
QCoro::Task<Chat> openPrivate(QClient *client, qint64 userId);
// The group's members online now into Chat.onlineCount (shown, never stored); dropped
// when the account changed meanwhile.
QCoro::Task<> refreshOnlineCount(QClient *client, qint64 chatId);
// The user's own settings of a chat (pinned, archived, muted, the unread mark), one per
// call; the chat the reply gives is adopted.
QCoro::Task<Chat> changeSettings(QClient *client, qint64 chatId, ChatSettingsEdit change);
// Leaves the chat; for an owner the chat stays and passes to an admin. The chat's end
// reaches the record through the server's update.
QCoro::Task<> leave(QClient *client, qint64 chatId);
// Deletes the chat (for everyone, or for this account only / leaving a group).
QCoro::Task<> remove(QClient *client, qint64 chatId, bool forAll);
QCoro::Task<> clearHistory(QClient *client, qint64 chatId, bool forAll);

using Change = ChatEdit;
// PATCH of the chat, sent as it is even when it changes nothing; the chat of the reply is
// adopted and given back. A reply without a chat throws UpdateError; no client fails as
// the network does.
QCoro::Task<Chat> save(QClient *client, qint64 chatId, Change change);

// A new group or channel, adopted, and how many of the people asked for could not be
// added (their privacy settings refuse it). A reply without a chat is a failure with
// the API's generic text.
struct Created {
    Chat chat;
    int skipped = 0;
};
int skippedCount(const json::Value &reply);
QCoro::Task<Created> createGroup(QClient *client, QString title, QList<qint64> memberIds, QString avatar);
QCoro::Task<Created> createChannel(QClient *client, QString title, QString about, QString username);

} // namespace ops::chats
