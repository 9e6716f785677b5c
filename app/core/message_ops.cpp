/*
 * Thin layer over the client: forward() hands back the client's own task, while reactions() calls
 * the endpoint itself and turns the reply into typed entries after checking that the client still
 * exists.
 */
#include "message_ops.h"

#include "core/client.h"
#include "core/client_wire.h"
#include "core/endpoints.h"
#include "core/json.h"

#include <QPointer>

namespace message_ops {

QCoro::Task<> forward(QClient *client, qint64 fromChatId, qint64 toChatId, QList<qint64> ids)
{
    return client->forward(fromChatId, toChatId, std::move(ids));
}

QCoro::Task<QList<ReactionEntry>> reactions(QClient *client, qint64 messageId)
{
    // Turns null if the client is destroyed while the reply is awaited.
    QPointer<QClient> alive(client);
    json::DocPtr reply = co_await endpoints::messageReactions(*client_wire::api(*client), messageId);
    QList<ReactionEntry> out;
    if (!alive)
        co_return out;
    if (const json::Value *users = json::field(*reply, "users"))
        client_wire::adoptUsers(*alive, *users);
    json::forEachObject(*reply, "reactions", [&out](const json::Value &e) {
        out.append(ReactionEntry{json::getInt(e, "user_id"), json::getString(e, "emoji")});
    });
    co_return out;
}

} // namespace message_ops
