#pragma once
// The core's way to the wire behind a QClient: its API client, its local store, and
// the adoption of users and chats from server replies. For the core's own operations
// (the modules of core/ops/, the message window, the parts); screens never include this
// (the include rules check it) and reach the server only through those operations.
//
//     if (Api *api = client_wire::api(*client))
//         co_await endpoints::chat(*api, chatId);

#include "core/json.h"
#include "core/models.h"

class Api;
class ChatController;
class DeviceServices;
class LocalStore;
class QClient;
class WsConnection;

namespace client_wire {

// Null until the client's init has made them (and so after a start that failed early).
Api *api(const QClient &client);
LocalStore *store(const QClient &client);
WsConnection *ws(const QClient &client);
DeviceServices *services(const QClient &client);
// Raised by every local reset: work started for an older account drops its result.
quint64 account(const QClient &client);
// The users and chats a reply carries, merged into the record, stored and announced;
// both need the started client (the open store).
void adoptUsers(QClient &client, const json::Value &list);
// Throws UpdateError when the reply holds no "chat" object (after merging users).
Chat adoptChat(QClient &client, const json::Value &reply);
// The chat's message window, when one is there, for what a reply means to it; null else.
ChatController *window(QClient &client, qint64 chatId);

} // namespace client_wire
