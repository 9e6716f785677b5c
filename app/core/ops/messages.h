#pragma once
// Operations on messages a view asks for beyond what the chat's window does itself:
// forwarding to another chat, the list of who reacted and the chat's pinned messages.
// Each calls its endpoint, puts what the reply carries into the record and gives typed
// values.

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class QClient;

namespace ops::messages {

// The most pinned messages one request asks for.
inline constexpr int kListLimit = 100;

// Forwards messages `ids` of chat `fromChatId` to chat `toChatId`, ascending by id; the
// copies arrive through the live updates. A retry after a lost answer sends the client
// ids of the first attempt again (QClient::forward).
QCoro::Task<> forward(QClient *client, qint64 fromChatId, qint64 toChatId, QList<qint64> ids);

struct ReactionEntry {
    qint64 userId = 0;
    QString emoji;
};
// Who reacted to message `messageId` with what; the users of the reply are adopted first.
QCoro::Task<QList<ReactionEntry>> reactions(QClient *client, qint64 messageId);

// The chat's pinned messages in the server's order; the users of the reply are adopted.
// Errors (ApiException) reach the caller; a client gone meanwhile gives CancelledException.
QCoro::Task<QList<Message>> pinned(QClient *client, qint64 chatId);

} // namespace ops::messages
