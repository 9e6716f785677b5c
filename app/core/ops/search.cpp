/*
 * Sends searches to the server and turns the JSON answers into typed lists. The requests hold the
 * client in a QPointer, because it may be destroyed during the await; the global search hands the
 * users it finds to the client before building its result.
 */
#include "core/ops/search.h"

#include "core/app.h"
#include "core/endpoints.h"
#include "core/ops/reply.h"

namespace ops::search {

using reply::alive;
using reply::apiOf;

Found readFound(const json::Value &answer)
{
    Found r;
    json::forEachObject(answer, "people", [&](const json::Value &v) { r.people.append(User::fromJson(v)); });
    json::forEachObject(answer, "messages", [&](const json::Value &v) { r.messages.append(Message::fromJson(v)); });
    json::forEachObject(answer, "public_chats", [&](const json::Value &v) { r.publicChats.append(Chat::fromJson(v)); });
    return r;
}

QCoro::Task<Found> everywhere(QClient *c, QString query, int limit)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::search(apiOf(client), query, 0, limit);
    // The client is checked again for each hand-over: if it went away during the await,
    // CancelledException ends the search and no result is built.
    reply::adoptUsersOf(alive(client), *answer, "users");
    reply::adoptUsersOf(alive(client), *answer, "people");
    co_return readFound(*answer);
}

void keepFoundChat(QClient *client, const Chat &chat)
{
    if (!client)
        return;
    // Wrapped as an object with an empty user list before adoptChat gets it; an exception is
    // logged and the caller is not told.
    const QByteArray body = "{\"chat\":" + chat.toJsonText() + ",\"users\":[]}";
    try {
        if (json::DocPtr doc = json::parseObject(body))
            client_wire::adoptChat(*client, *doc);
    } catch (const std::exception &e) {
        app::logError(QStringLiteral("async"), e);
    }
}

QCoro::Task<QList<Message>> inChat(QClient *c, qint64 chatId, QString q)
{
    QPointer<QClient> client(c);
    json::DocPtr answer = co_await endpoints::search(apiOf(client), q, chatId, kInChatLimit);
    co_return reply::messagesOf(*answer);
}

} // namespace ops::search
