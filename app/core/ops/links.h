#pragma once
// What a link names and the links the user hands out: public usernames, personal and chat
// invites (their preview and joining by them), the account's own invite link and a
// chat's invite link. Each sends one request, applies its reply to the client's record
// and gives typed values; errors (ApiException) reach the caller, a client gone
// meanwhile gives CancelledException.

#include "core/models.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class QClient;

namespace ops::links {

// What a public username names: a user (adopted) or a chat (adopted); neither when the
// reply holds neither.
struct Named {
    std::optional<User> user;
    std::optional<Chat> chat;
};
QCoro::Task<Named> resolveUsername(QClient *client, QString username);
// The person a personal invite belongs to, adopted; none (logged) when the reply has no user.
QCoro::Task<std::optional<User>> resolvePersonalInvite(QClient *client, QString invite);
// The chat a chat invite leads to, as a preview (not adopted); none (logged) without a chat.
QCoro::Task<std::optional<Chat>> previewChatInvite(QClient *client, QString token);
// Joins by the chat invite; the chat is adopted. None (logged) when the reply has no chat.
QCoro::Task<std::optional<Chat>> joinByInvite(QClient *client, QString token);

// The account's personal invite link ("reset" makes a new one); none when the reply has
// no link text.
std::optional<QString> inviteUrl(const json::Value &reply);
QCoro::Task<std::optional<QString>> myInvite(QClient *client, bool reset);

// The chat's invite link, and a new one that replaces it. A reply without a link, or no
// client to ask, fails with the network layer's generic text.
QCoro::Task<QString> chatInvite(QClient *client, qint64 chatId);
QCoro::Task<QString> resetChatInvite(QClient *client, qint64 chatId);

} // namespace ops::links
