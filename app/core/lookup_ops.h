#pragma once
// Finding people, chats and messages, opening what a link names and starting new chats:
// the global search, username and invite resolution, joining by a chat invite, creating
// groups and channels, the account's own invite link. Each sends one request, applies
// its reply to the client's record and gives typed values; errors (ApiException) reach
// the caller, a client gone meanwhile gives CancelledException.

#include "core/models.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <optional>

class QClient;

namespace lookup {

struct Found {
    QList<User> people;
    QList<Message> messages;
    QList<Chat> publicChats;
};
// Missing keys are empty lists; items that are not objects are skipped.
Found readFound(const json::Value &reply);
// The global search; `limit` 0 leaves the server's own. The reply's senders and people
// are adopted, so they are known even when the caller no longer wants the answer.
QCoro::Task<Found> search(QClient *client, QString query, int limit = 0);
// A chat found by search but not yet the user's, kept so it can be opened and joined.
void keepFoundChat(QClient *client, const Chat &chat);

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

// The account's personal invite link ("reset" makes a new one); none when the reply has
// no link text.
std::optional<QString> inviteUrl(const json::Value &reply);
QCoro::Task<std::optional<QString>> myInviteLink(QClient *client, bool reset);

} // namespace lookup
