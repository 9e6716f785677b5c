#pragma once
// Finding people, chats and messages: the global search and the search inside one chat.
// Each sends one request, applies its reply to the client's record and gives typed
// values; errors (ApiException) reach the caller, a client gone meanwhile gives
// CancelledException.

#include "core/models.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

class QClient;

namespace ops::search {

// The most hits the search inside a chat asks for.
inline constexpr int kInChatLimit = 100;

struct Found {
    QList<User> people;
    QList<Message> messages;
    QList<Chat> publicChats;
};
// Missing keys are empty lists; items that are not objects are skipped.
Found readFound(const json::Value &reply);
// The global search; `limit` 0 leaves the server's own. The reply's senders and people
// are adopted, so they are known even when the caller no longer wants the answer.
QCoro::Task<Found> everywhere(QClient *client, QString query, int limit = 0);
// A chat found by search but not yet the user's, kept so it can be opened and joined.
void keepFoundChat(QClient *client, const Chat &chat);

// Messages of the chat matching `q`, in the server's order (newest first).
QCoro::Task<QList<Message>> inChat(QClient *client, qint64 chatId, QString q);

} // namespace ops::search
