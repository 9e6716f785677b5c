/*
 * Runs the server requests behind editing a chat as coroutines that hand back parsed results. Each
 * one gets the connection through apiOf, awaits the reply, and calls ensureAlive before it reads
 * that reply or touches the client again. Failures reach the awaiting caller as exceptions.
 */
#include "chat_edit_ops.h"

#include "core/api.h"
#include "core/client.h"
#include "core/client_wire.h"
#include "core/errors.h"
#include "core/json.h"

namespace chat_edit {

namespace {

Api &apiOf(const QPointer<QClient> &client)
{
    // A missing client or connection fails here, before a request is made, with the same exception
    // type as a malformed reply.
    if (!client || !client_wire::api(*client))
        throw ApiException(0, QStringLiteral("network"), Api::genericErrorText());
    return *client_wire::api(*client);
}

void ensureAlive(const QPointer<QClient> &client)
{
    // The QPointer turns null if the client is destroyed during the await; dereferencing it
    // afterwards without this check would crash.
    if (!client)
        throw CancelledException();
}

QString urlOf(const json::Value &reply)
{
    const QString url = json::getString(reply, "url");
    if (url.isEmpty())
        throw ApiException(0, QStringLiteral("bad_reply"), Api::genericErrorText());
    return url;
}

} // namespace

// Parameters are taken by value so that the coroutine frame owns them across the suspension.
QCoro::Task<Chat> saveChat(QPointer<QClient> client, qint64 chatId, Change change)
{
    const json::DocPtr reply = co_await endpoints::updateChat(apiOf(client), chatId, change);
    ensureAlive(client);
    co_return client_wire::adoptChat(*client, *reply);
}

QCoro::Task<QList<Message>> sharedPage(QPointer<QClient> client, qint64 chatId, QString filter, qint64 beforeId)
{
    const json::DocPtr reply
            = co_await endpoints::sharedMessages(apiOf(client), chatId, filter, beforeId, kSharedPageSize);
    ensureAlive(client);
    // Users go to the client before the messages are parsed; a reply without a users array still
    // yields its page.
    if (const json::Value *users = json::field(*reply, "users"); users && users->IsArray())
        client_wire::adoptUsers(*client, *users);
    QList<Message> page;
    json::forEachObject(*reply, "messages", [&](const json::Value &m) { page.append(Message::fromJson(m)); });
    co_return page;
}

QCoro::Task<QString> inviteLink(QPointer<QClient> client, qint64 chatId)
{
    const json::DocPtr reply = co_await endpoints::chatInvite(apiOf(client), chatId);
    ensureAlive(client);
    co_return urlOf(*reply);
}

QCoro::Task<QString> resetInviteLink(QPointer<QClient> client, qint64 chatId)
{
    const json::DocPtr reply = co_await endpoints::resetChatInvite(apiOf(client), chatId);
    ensureAlive(client);
    co_return urlOf(*reply);
}

QCoro::Task<QString> uploadAvatar(QPointer<QClient> client, QByteArray jpeg)
{
    const json::DocPtr file = co_await apiOf(client).uploadBytes(std::move(jpeg), QStringLiteral("avatar.jpg"));
    ensureAlive(client);
    const QString id = json::getString(*file, "id");
    // An empty id is raised as bad_reply, so callers never receive an empty string as success.
    if (id.isEmpty())
        throw ApiException(0, QStringLiteral("bad_reply"), Api::genericErrorText());
    co_return id;
}

} // namespace chat_edit
