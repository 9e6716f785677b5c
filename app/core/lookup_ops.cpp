/*
 * Each coroutine here sends a request through the client's API, waits, and turns the JSON reply
 * into typed values. The raw client pointer goes into a QPointer before the first await, and
 * alive() or apiOf() checks that guard at each later use, so a client destroyed during the wait
 * ends the call with CancelledException. Users and chats to be kept pass through client_wire's
 * adopt functions on the way. The readers that take only a reply touch no client.
 */
#include "core/lookup_ops.h"

#include "core/app.h"
#include "core/client.h"
#include "core/client_wire.h"
#include "core/endpoints.h"
#include "core/errors.h"
#include "core/json.h"

#include <QPointer>

namespace lookup {

namespace {

// Every await may outlive the client (the app closing, a test ending).
QClient &alive(const QPointer<QClient> &client)
{
    // The null test must come first, since the second one dereferences the pointer. A client that
    // exists but has no API counts as gone too.
    if (!client || !client_wire::api(*client))
        throw CancelledException();
    return *client;
}

Api &apiOf(const QPointer<QClient> &client) { return *client_wire::api(alive(client)); }

void adoptList(QClient &client, const json::Value &reply, std::string_view key)
{
    // A missing key or a non-array is passed over, so search() can try two keys on the same reply.
    if (const json::Value *list = json::field(reply, key); list && list->IsArray())
        client_wire::adoptUsers(client, *list);
}

// The "user" of a reply handed to the client as a one-item list.
void adoptOne(QClient &client, const json::Value &user)
{
    // The reply is const and PushBack moves its argument, so the user is first copied with the
    // allocator of the list that will hold it.
    json::Document list;
    list.SetArray();
    json::Value copy(user, list.GetAllocator());
    list.PushBack(copy, list.GetAllocator());
    client_wire::adoptUsers(client, list);
}

void logMissing(const char *what) { app::logError(QStringLiteral("async"), QString::fromLatin1(what)); }

// Shared tail of createGroup() and createChannel(). It owns the request task while waiting; the
// client is checked again only once the reply is in.
QCoro::Task<Created> created(QPointer<QClient> client, QCoro::Task<json::DocPtr> request)
{
    const json::DocPtr reply = co_await std::move(request);
    Created out;
    out.chat = client_wire::adoptChat(alive(client), *reply);
    out.skipped = skippedCount(*reply);
    co_return out;
}

} // namespace

// The three lists are read independently: {"people":[{"id":5},7]} gives one person, no messages
// and no public chats.
Found readFound(const json::Value &reply)
{
    Found r;
    json::forEachObject(reply, "people", [&](const json::Value &v) { r.people.append(User::fromJson(v)); });
    json::forEachObject(reply, "messages", [&](const json::Value &v) { r.messages.append(Message::fromJson(v)); });
    json::forEachObject(reply, "public_chats", [&](const json::Value &v) { r.publicChats.append(Chat::fromJson(v)); });
    return r;
}

QCoro::Task<Found> search(QClient *c, QString query, int limit)
{
    QPointer<QClient> client(c);
    const json::DocPtr reply = co_await endpoints::search(apiOf(client), query, 0, limit);
    // Adoption comes before reading, so a client gone by now cancels the search instead of
    // yielding results. "users" are adopted only, not returned.
    adoptList(alive(client), *reply, "users");
    adoptList(alive(client), *reply, "people");
    co_return readFound(*reply);
}

void keepFoundChat(QClient *client, const Chat &chat)
{
    if (!client)
        return;
    // Rebuilds the reply shape that adoptChat reads, with the chat under "chat" and no
    // accompanying users.
    const QByteArray body = "{\"chat\":" + chat.toJsonText() + ",\"users\":[]}";
    try {
        if (json::DocPtr doc = json::parseObject(body))
            client_wire::adoptChat(*client, *doc);
    } catch (const std::exception &e) {
        // Failures derived from std::exception end here in the log; the caller isn't told.
        app::logError(QStringLiteral("async"), e);
    }
}

QCoro::Task<Named> resolveUsername(QClient *c, QString username)
{
    QPointer<QClient> client(c);
    const json::DocPtr reply = co_await endpoints::resolve(apiOf(client), endpoints::Resolve::username, username);
    Named out;
    // A user wins when both are present. With {"user":null,"chat":{}} the null isn't an object, so
    // the chat branch runs.
    if (const json::Value *user = json::getObject(*reply, "user")) {
        adoptOne(alive(client), *user);
        out.user = User::fromJson(*user);
    } else if (json::getObject(*reply, "chat")) {
        out.chat = client_wire::adoptChat(alive(client), *reply);
    }
    co_return out;
}

QCoro::Task<std::optional<User>> resolvePersonalInvite(QClient *c, QString invite)
{
    QPointer<QClient> client(c);
    const json::DocPtr reply = co_await endpoints::resolve(apiOf(client), endpoints::Resolve::invite, invite);
    // Points into the reply, which the local DocPtr keeps alive until the return.
    const json::Value *user = json::getObject(*reply, "user");
    if (!user) {
        logMissing("invite reply without a user");
        co_return std::nullopt;
    }
    adoptOne(alive(client), *user);
    co_return User::fromJson(*user);
}

QCoro::Task<std::optional<Chat>> previewChatInvite(QClient *c, QString token)
{
    QPointer<QClient> client(c);
    const json::DocPtr reply = co_await endpoints::resolve(apiOf(client), endpoints::Resolve::chatInvite, token);
    // Called only for its throw: nothing is adopted here, yet a vanished client must still cancel.
    alive(client);
    const json::Value *chat = json::getObject(*reply, "chat");
    if (!chat) {
        logMissing("chat invite reply without a chat");
        co_return std::nullopt;
    }
    co_return Chat::fromJson(*chat);
}

QCoro::Task<std::optional<Chat>> joinByInvite(QClient *c, QString token)
{
    QPointer<QClient> client(c);
    const json::DocPtr reply = co_await endpoints::join(apiOf(client), token);
    // Tested before the client is, so a reply without a chat gives none even if the client has
    // gone.
    if (!json::getObject(*reply, "chat")) {
        logMissing("join reply without a chat");
        co_return std::nullopt;
    }
    co_return client_wire::adoptChat(alive(client), *reply);
}

int skippedCount(const json::Value &reply)
{
    const json::Value *skipped = json::field(reply, "skipped");
    // Elements are counted whatever their type: [5,9] gives 2, a missing key or a plain number 0.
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

std::optional<QString> inviteUrl(const json::Value &reply)
{
    // A "url" that isn't a string reads as empty and so gives none, like a missing one.
    const QString text = json::getString(reply, "url");
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<std::optional<QString>> myInviteLink(QClient *c, bool reset)
{
    QPointer<QClient> client(c);
    const json::DocPtr reply = co_await endpoints::myInvite(apiOf(client), reset);
    alive(client);
    co_return inviteUrl(*reply);
}

} // namespace lookup
