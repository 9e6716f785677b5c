#pragma once
// The calls on messages: a chat's history page by page (for its message window),
// reactions, pins, edits, deletion, forwarding, the list of who reacted and the chat's
// pinned messages. Each calls its endpoint, puts what the reply carries into the record
// (and the chat's open window) and gives typed values. Errors (ApiException) reach the
// caller; a client gone meanwhile gives CancelledException.

#include "core/models.h"
#include "core/requests.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QClient;

namespace ops::messages {

// The most pinned messages one request asks for.
inline constexpr int kListLimit = 100;

// One page of the chat's history: server messages only (one without an id would pass for
// a pending one), ascending by id whatever order the server gave. `wanted` is asked once
// the answer is there: when it says no, nothing is adopted and none is given; otherwise
// the users of the reply are adopted first.
QCoro::Task<std::optional<QList<Message>>> history(QClient *client, qint64 chatId, HistoryPage page, qint64 anchorId,
                                                   int limit, std::function<bool()> wanted);

// Sets the user's reaction to the message; the one the user already gave, tapped again,
// is taken back. The message's reactions follow through the server's update.
QCoro::Task<> react(QClient *client, MessagePtr message, QString emoji);
// The pins of the chat follow through the server's update.
QCoro::Task<> pin(QClient *client, qint64 messageId, bool pinned);
// Deletes messages of the chat, for everybody when `forAll`; once the server took it, the
// chat's window drops them from its selection (the rows go with the server's update).
QCoro::Task<> remove(QClient *client, qint64 chatId, QList<qint64> ids, bool forAll);
// Replaces the message's text; the server's copy shows in the chat's window as soon as it
// answers, and is given (none when the reply holds no message).
QCoro::Task<std::optional<Message>> edit(QClient *client, qint64 chatId, qint64 messageId, QString text,
                                         QList<Entity> entities);

// Forwards messages `ids` of chat `fromChatId` to chat `toChatId`, ascending by id; the
// copies arrive through the live updates, each once however often the answer is lost and
// the user tries again: a retry sends the client ids of the attempt that got no answer.
// When the answer is lost, copies that arrive (live or with the catch-up that follows)
// make it a success; otherwise the error reaches the caller.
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
