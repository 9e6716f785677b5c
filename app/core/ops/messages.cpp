#include "core/ops/messages.h"

#include "core/endpoints.h"
#include "core/ops/reply.h"

namespace ops::messages {

QCoro::Task<> forward(QClient *client, qint64 fromChatId, qint64 toChatId, QList<qint64> ids)
{
    return client->forward(fromChatId, toChatId, std::move(ids));
}

QCoro::Task<QList<ReactionEntry>> reactions(QClient *client, qint64 messageId)
{
    QPointer<QClient> alive(client);
    json::DocPtr answer = co_await endpoints::messageReactions(*client_wire::api(*client), messageId);
    QList<ReactionEntry> out;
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
