#pragma once
// What the topic modules share when they read a reply or reach the client: the client's
// API client for one request, the check that the client is still there after an await,
// and the hand-over of the users a reply names. Only the modules of this folder use it.

#include "core/api.h"
#include "core/client.h"
#include "core/client_wire.h"
#include "core/errors.h"
#include "core/json.h"

#include <QPointer>

#include <string_view>

namespace ops::reply {

// Every await may outlive the client (the app closing, a test ending): a client gone, or
// one without an API client, cancels.
inline QClient &alive(const QPointer<QClient> &client)
{
    if (!client || !client_wire::api(*client))
        throw CancelledException();
    return *client;
}

inline Api &apiOf(const QPointer<QClient> &client) { return *client_wire::api(alive(client)); }

// For the pages whose request may start before the client has a connection: no client
// fails as the network does, with the generic text.
inline Api &apiOrNetworkError(QClient *client)
{
    if (!client || !client_wire::api(*client))
        throw ApiException(0, QStringLiteral("network"), Api::genericErrorText());
    return *client_wire::api(*client);
}

[[noreturn]] inline void badReply(int status = 0)
{
    throw ApiException(status, QStringLiteral("bad_reply"), Api::genericErrorText());
}

// One user object handed to the client as a one-item list.
inline void adoptOne(QClient &client, const json::Value &user)
{
    json::Document list;
    list.SetArray();
    json::Value copy(user, list.GetAllocator());
    list.PushBack(copy, list.GetAllocator());
    client_wire::adoptUsers(client, list);
}

// The "user" object of a reply, when it has one.
inline void adoptUserOf(QClient &client, const json::Value &reply)
{
    if (const json::Value *user = json::getObject(reply, "user"))
        adoptOne(client, *user);
}

// The user list under `key`, when it is a list.
inline void adoptUsersOf(QClient &client, const json::Value &reply, std::string_view key = "users")
{
    if (const json::Value *users = json::field(reply, key); users && users->IsArray())
        client_wire::adoptUsers(client, *users);
}

inline QList<Message> messagesOf(const json::Value &reply)
{
    QList<Message> out;
    json::forEachObject(reply, "messages", [&](const json::Value &m) { out.append(Message::fromJson(m)); });
    return out;
}

} // namespace ops::reply
