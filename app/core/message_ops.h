#pragma once
// Operations on messages a view asks for beyond what the chat's window does itself:
// forwarding to another chat and the list of who reacted. Each calls its endpoint, puts
// what the reply carries into the record and gives typed values.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class QClient;

namespace message_ops {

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

} // namespace message_ops
