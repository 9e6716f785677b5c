#pragma once
// The typed operations the details pages and the conversation ask of the core: joining,
// leaving, deleting and clearing chats, member pages and roles, users' contact and block
// marks, groups in common, pinned messages and the search inside one chat. Each sends
// one request, applies its reply to the client's record where the reply carries one,
// and gives typed values. Errors (ApiException) reach the caller; a client that went
// away meanwhile gives CancelledException.

#include "core/models.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <optional>

class QClient;

namespace chat_ops {

// Members per page, and the most pinned messages or search hits one request asks for.
inline constexpr int kMembersPage = 100;
inline constexpr int kListLimit = 100;

// ---- chats ------------------------------------------------------------------------------
// The chat as the server has it now, adopted (counts, role, permissions, online count).
QCoro::Task<Chat> reloadChat(QClient *client, qint64 chatId);
QCoro::Task<Chat> join(QClient *client, qint64 chatId);
// The user's own settings of a chat (pinned, archived, muted_until, unread_mark): `body`
// is the JSON object of the keys to change; the chat the reply gives is adopted.
QCoro::Task<Chat> changeSettings(QClient *client, qint64 chatId, QByteArray body);
// {"<key>":value}
QByteArray settingBody(const char *key, qint64 value);
// Leaves the chat; for an owner the chat stays and passes to an admin. The chat's end
// reaches the record through the server's update.
QCoro::Task<> leave(QClient *client, qint64 chatId);
// Deletes the chat (for everyone, or for this account only / leaving a group).
QCoro::Task<> deleteChat(QClient *client, qint64 chatId, bool forAll);
QCoro::Task<> clearHistory(QClient *client, qint64 chatId, bool forAll);

// ---- members -----------------------------------------------------------------------------
// One page of members from `offset`; the users it names are adopted.
QCoro::Task<QList<Member>> members(QClient *client, qint64 chatId, int offset);
// "admin", "member" or "owner" (the owner hands the chat over and stays an admin).
QCoro::Task<> setRole(QClient *client, qint64 chatId, qint64 userId, QString role);
QCoro::Task<> transferOwnership(QClient *client, qint64 chatId, qint64 userId);
QCoro::Task<> removeMember(QClient *client, qint64 chatId, qint64 userId);
// Adds people; gives how many of them the server skipped (their privacy refuses it).
QCoro::Task<int> addMembers(QClient *client, qint64 chatId, QList<qint64> userIds);

// ---- users ---------------------------------------------------------------------------------
// The user as the server has them now, adopted; nothing when the reply holds no user.
QCoro::Task<std::optional<User>> loadUser(QClient *client, qint64 userId);
// The groups and channels both the user and the signed-in user are in; not adopted.
QCoro::Task<QList<Chat>> groupsInCommon(QClient *client, qint64 userId);
// The name the signed-in user gives a contact (adding the contact when needed); a text
// equal to the user's own name, after trimming, is sent as "" (no name of our own).
QString contactNameToSend(const QString &text, const QString &ownName);
QCoro::Task<> setContactName(QClient *client, qint64 userId, QString text);
QCoro::Task<> removeContact(QClient *client, qint64 userId);
QCoro::Task<> setBlocked(QClient *client, qint64 userId, bool blocked);

// ---- messages of a chat ----------------------------------------------------------------------
// The chat's pinned messages in the server's order; the users of the reply are adopted.
QCoro::Task<QList<Message>> pinnedMessages(QClient *client, qint64 chatId);
// Messages of the chat matching `q`, in the server's order (newest first).
QCoro::Task<QList<Message>> searchChat(QClient *client, qint64 chatId, QString q);

} // namespace chat_ops
