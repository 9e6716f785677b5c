/*
 * Sends one request per chat operation and, where the reply carries a chat, passes it through
 * client_wire::adoptChat, whose result is both the client's record and the value given back. The
 * raw pointer goes into a QPointer before the first wait, because the client can be destroyed
 * while a coroutine is suspended; after the wait only that guard is consulted. Leaving, deleting
 * and clearing drop the reply and touch no record here. Creating a group or a channel shares one
 * helper that reads the reply.
 */
#include "core/ops/chats.h"

#include "core/endpoints.h"
#include "core/ops/reply.h"

namespace ops::chats {

using reply::alive;
using reply::apiOf;

namespace {

// Both parameters are taken by value, so the coroutine frame owns the guard and the request for
// the whole wait. A failed request throws at the co_await, before anything is adopted.
QCoro::Task<Created> created(QPointer<QClient> client, QCoro::Task<json::DocPtr> request)
{
    const json::DocPtr answer = co_await std::move(request);
    Created out;
    out.chat = client_wire::adoptChat(alive(client), *answer);
    out.skipped = skippedCount(*answer);
    co_return out;
}

} // namespace

QCoro::Task<Chat> reload(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    json::DocPtr answer = co_await endpoints::chat(apiOf(client), chatId);
    co_return client_wire::adoptChat(alive(client), *answer);
}

QCoro::Task<Chat> join(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    json::DocPtr answer = co_await endpoints::joinChat(apiOf(client), chatId);
    co_return client_wire::adoptChat(alive(client), *answer);
}

QCoro::Task<Chat> openPrivate(QClient *c, qint64 userId)
{
    QPointer<QClient> client(c);
    // A chat already in the record is given back without a request. The id is handed over as it
    // came, 0 included; it is translated only for the server below.
    if (std::optional<Chat> known = client_wire::knownPrivate(alive(client), userId))
        co_return *known;
    // For a signed-in user 42, userId 0 asks the server for 42, while userId 7 is sent as 7. With
    // nobody signed in, 0 goes out unchanged.
    const qint64 myId = c->me() ? c->me()->id : 0;
    json::DocPtr answer = co_await endpoints::openPrivate(apiOf(client), userId == 0 ? myId : userId);
    co_return client_wire::adoptChat(alive(client), *answer);
}

QCoro::Task<> refreshOnlineCount(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    // The account is noted before the wait, so that the reply can be matched to the account that
    // asked for it.
    const quint64 account = client_wire::account(alive(client));
    json::DocPtr answer = co_await endpoints::chat(apiOf(client), chatId);
    // A client that went away ends this call quietly, unlike the calls that give a chat: the count
    // is only for display and nobody waits for a value.
    if (!client || client_wire::account(*client) != account)
        co_return;
    const json::Value *obj = json::getObject(*answer, "chat");
    // A reply without a chat object sets the count to 0 and does not keep the old one.
    client_wire::adoptOnlineCount(*client, chatId, obj ? json::getInt(*obj, "online_count") : 0);
}

QCoro::Task<Chat> changeSettings(QClient *c, qint64 chatId, ChatSettingsEdit change)
{
    QPointer<QClient> client(c);
    json::DocPtr answer = co_await endpoints::patchChatSettings(apiOf(client), chatId, change);
    co_return client_wire::adoptChat(alive(client), *answer);
}

QCoro::Task<> leave(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    co_await endpoints::leaveChat(apiOf(client), chatId);
}

QCoro::Task<> remove(QClient *c, qint64 chatId, bool forAll)
{
    QPointer<QClient> client(c);
    co_await endpoints::deleteChat(apiOf(client), chatId, forAll);
}

QCoro::Task<> clearHistory(QClient *c, qint64 chatId, bool forAll)
{
    QPointer<QClient> client(c);
    co_await endpoints::clearChat(apiOf(client), chatId, forAll);
}

QCoro::Task<Chat> save(QClient *c, qint64 chatId, Change change)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::updateChat(reply::apiOrNetworkError(client), chatId, change);
    // The client may have gone during the wait, so this check must stay ahead of the dereference
    // below.
    if (!client)
        throw CancelledException();
    co_return client_wire::adoptChat(*client, *answer);
}

// Counts the entries without looking into them: a "skipped" array of two ids gives 2, a missing
// field or one that is not an array gives 0.
int skippedCount(const json::Value &answer)
{
    const json::Value *skipped = json::field(answer, "skipped");
    return skipped && skipped->IsArray() ? int(skipped->Size()) : 0;
}

QCoro::Task<Created> createGroup(QClient *c, QString title, QList<qint64> memberIds, QString avatar)
{
    QPointer<QClient> client(c);
    QCoro::Task<json::DocPtr> sent = endpoints::createGroup(apiOf(client), title, memberIds, avatar);
    QCoro::Task<Created> adopting = created(client, std::move(sent));
    co_return co_await std::move(adopting);
}

QCoro::Task<Created> createChannel(QClient *c, QString title, QString about, QString username)
{
    QPointer<QClient> client(c);
    QCoro::Task<json::DocPtr> sent = endpoints::createChannel(apiOf(client), title, about, username);
    QCoro::Task<Created> adopting = created(client, std::move(sent));
    co_return co_await std::move(adopting);
}

} // namespace ops::chats
