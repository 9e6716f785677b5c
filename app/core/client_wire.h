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

#include <QCoro/QCoroTask>

#include <optional>

class Api;
class ChatController;
class DeviceServices;
class LocalStore;
class Outbox;
class QClient;
class WsConnection;
namespace endpoints {
struct Device;
}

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
// The queues of unsent messages and the forwards' attempts.
Outbox &outbox(QClient &client);
// The chat's message window, when one is there, for what a reply means to it; null else.
ChatController *window(QClient &client, qint64 chatId);
// The saved chat (user 0 or the signed-in user) or the private chat with the user, when
// the record has it.
std::optional<Chat> knownPrivate(const QClient &client, qint64 userId);
// The group's members online now, shown and never stored.
void adoptOnlineCount(QClient &client, qint64 chatId, qint64 count);

// ---- the session ------------------------------------------------------------------------
// This device as the login and the link describe it.
endpoints::Device deviceDescription(const QClient &client);
// The link's reply makes this device the linked account's: the session is replaced and
// reloaded. Throws, changing nothing, when the reply cannot be applied.
QCoro::Task<> adoptLink(QClient &client, json::DocPtr reply);
// A sign-out or deletion runs one at a time: false while one runs already; leavingDone
// ends it (also when its request failed).
bool startLeaving(QClient &client);
void leavingDone(QClient &client);
// After the server ended the session: the local one goes and a fresh login follows.
QCoro::Task<> endSession(QClient &client);

} // namespace client_wire
