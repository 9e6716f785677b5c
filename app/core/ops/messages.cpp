/*
 * Runs the message requests and carries their results into the client's record, the chat's open
 * window or the outbox. Most calls are one request and one reply; forward is the exception, as it
 * opens an attempt in the outbox, sends, and closes the attempt according to what became of the
 * answer. A chat may have no open window, so the window is looked up after the wait and tested for
 * null.
 */
#include "core/ops/messages.h"

#include "core/chat_controller.h"
#include "core/endpoints.h"
#include "core/outbox.h"
#include "core/ops/reply.h"

#include <algorithm>
#include <optional>

namespace ops::messages {

QCoro::Task<std::optional<QList<Message>>> history(QClient *c, qint64 chatId, HistoryPage page, qint64 anchorId,
                                                   int limit, std::function<bool()> wanted)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::messages(reply::apiOf(client), chatId, page, anchorId, limit);
    // Asked before the client is checked, so an unwanted page ends quietly even when the client
    // has gone. The callback is called after the wait and must still be callable then.
    if (!wanted())
        co_return std::nullopt;
    reply::adoptUsersOf(reply::alive(client), *answer);
    QList<Message> out;
    json::forEachObject(*answer, "messages", [&out](const json::Value &v) {
        Message m = Message::fromJson(v);
        // Without a server id a message would pass for one of our pending ones.
        if (m.id > 0)
            out.append(std::move(m));
    });
    // The window's rules rest on ascending ids; a server that breaks the order must not
    // break them.
    std::stable_sort(out.begin(), out.end(), [](const Message &a, const Message &b) { return a.id < b.id; });
    co_return out;
}

QCoro::Task<> react(QClient *c, MessagePtr message, QString emoji)
{
    QPointer<QClient> client(c);
    std::optional<QString> mine;
    // The search stops at the first reaction marked as the user's own, so one such reaction per
    // message is assumed.
    for (const Reaction &r : std::as_const(message->reactions))
        if (r.me) {
            mine = r.emoji;
            break;
        }
    // With a thumbs-up already given, tapping thumbs-up sends an empty text, which takes it back;
    // tapping a heart sends the heart.
    const QString sent = mine && *mine == emoji ? QString() : emoji;
    co_await endpoints::react(reply::apiOf(client), message->id, sent);
}

QCoro::Task<> pin(QClient *c, qint64 messageId, bool pinned)
{
    QPointer<QClient> client(c);
    co_await endpoints::pinMessage(reply::apiOf(client), messageId, pinned);
}

QCoro::Task<> remove(QClient *c, qint64 chatId, QList<qint64> ids, bool forAll)
{
    QPointer<QClient> client(c);
    co_await endpoints::deleteMessages(reply::apiOf(client), chatId, ids, forAll);
    // The server has already deleted the messages, so a client that went away is no failure here;
    // there is just no selection left to update.
    if (!client)
        co_return;
    if (ChatController *window = client_wire::window(*client, chatId))
        window->unselect(ids);
}

QCoro::Task<std::optional<Message>> edit(QClient *c, qint64 chatId, qint64 messageId, QString text,
                                         QList<Entity> entities)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::editMessage(reply::apiOf(client), messageId, text, entities);
    const json::Value *obj = json::getObject(*answer, "message");
    if (!obj)
        co_return std::nullopt;
    Message edited = Message::fromJson(*obj);
    // The window is updated only when the reply is about the message that was edited. The edited
    // message is given to the caller in any case, even if the client has gone.
    if (client && edited.id == messageId)
        if (ChatController *window = client_wire::window(*client, chatId))
            window->onMessageChanged(edited);
    co_return edited;
}

// Ends in one of three ways: an answer closes the attempt as done, a refusal closes it as failed
// and throws, and a lost answer waits for the copies to decide. Sorting comes first, so that the
// outbox and the server get the ids in the same order: 9, 4, 7 goes out as 4, 7, 9.
QCoro::Task<> forward(QClient *c, qint64 fromChatId, qint64 toChatId, QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    QPointer<QClient> client(c);
    Api *api = client ? client_wire::api(*client) : nullptr;
    // Without a client or its Api the call returns quietly, before any attempt is opened in the
    // outbox.
    if (!api)
        co_return;
    const quint64 account = client_wire::account(*client);
    // The attempt has to be opened before the request, because the request carries the client ids
    // by which the copies are later awaited.
    const QStringList clientIds = client_wire::outbox(*client).beginForward(toChatId, fromChatId, ids);
    // The attempts are the account's: one that came after knows nothing of them.
    const auto stale = [&] { return !client || client_wire::account(*client) != account; };
    // Keeps the error of a lost answer beyond the catch block: C++ allows no co_await inside a
    // handler, so the wait for the copies has to happen after it.
    std::optional<ApiException> lost;
    try {
        co_await endpoints::forwardMessages(*api, toChatId, fromChatId, ids, clientIds);
    } catch (const ApiException &e) {
        if (!answerLost(e)) {
            // Refused: copies made before the refusal keep their ids for a retry.
            if (!stale())
                client_wire::outbox(*client).endForward(clientIds, false);
            throw;
        }
        lost = e;
    }
    // The outbox is left alone once the account has changed. A lost answer still reaches the
    // caller as its error, since nobody can tell any more whether the copies arrived.
    if (stale()) {
        if (lost)
            throw *lost;
        co_return;
    }
    if (!lost) {
        client_wire::outbox(*client).endForward(clientIds, true);
        co_return;
    }
    const bool arrived = co_await client_wire::outbox(*client).awaitCopies(clientIds);
    // awaitCopies suspended the coroutine again, so the earlier check no longer holds and the
    // client must be tested anew before its outbox is used.
    if (stale())
        throw *lost;
    client_wire::outbox(*client).endForward(clientIds, arrived);
    if (!arrived)
        throw *lost;
}

QCoro::Task<QList<ReactionEntry>> reactions(QClient *client, qint64 messageId)
{
    QPointer<QClient> alive(client);
    json::DocPtr answer = co_await endpoints::messageReactions(*client_wire::api(*client), messageId);
    QList<ReactionEntry> out;
    // A client gone during the wait gives an empty list here, not an exception, so an empty result
    // does not prove that nobody reacted.
    if (!alive)
        co_return out;
    if (const json::Value *users = json::field(*answer, "users"))
        client_wire::adoptUsers(*alive, *users);
    json::forEachObject(*answer, "reactions", [&out](const json::Value &e) {
        out.append(ReactionEntry{json::getInt(e, "user_id"), json::getString(e, "emoji")});
    });
    co_return out;
}

QCoro::Task<QList<Message>> pinned(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    json::DocPtr answer = co_await endpoints::pinnedMessages(reply::apiOf(client), chatId, kListLimit);
    reply::adoptUsersOf(reply::alive(client), *answer);
    co_return reply::messagesOf(*answer);
}

} // namespace ops::messages
