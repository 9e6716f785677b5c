/*
 * Forwards the free functions of client_wire to the private members of QClient. Each call goes
 * through the static functions of one struct, so the client grants friendship once and the
 * namespace needs no access of its own. Nothing is kept here: pointers and references are borrowed
 * from the client, and users, chats and windows are reached through its directory and record.
 */
#include "core/client_wire.h"

#include "core/client.h"
#include "core/directory.h"
#include "core/client_record.h"
#include "core/endpoints.h"

// The one friend of QClient behind the functions of client_wire.
struct ClientWire {
    // Ownership stays with the client, so the pointer must not be deleted or kept beyond it; it is
    // null while the member is empty.
    static Api *api(const QClient &client) { return client._api.get(); }
    static LocalStore *store(const QClient &client) { return client._store.get(); }
    static WsConnection *ws(const QClient &client) { return client._ws.get(); }
    static DeviceServices *services(const QClient &client) { return client._services; }
    static quint64 account(const QClient &client) { return client._account; }
    // Dereferenced without a check, like the record and the outbox below, so these parts must
    // exist before the call.
    static Directory &directory(QClient &client) { return *client._directory; }
    static ClientRecord &record(QClient &client) { return *client._record; }
    static Outbox &outbox(QClient &client) { return *client._outbox; }
    static const Directory &directory(const QClient &client) { return *client._directory; }
    static endpoints::Device device(const QClient &client) { return client._deviceDescription(); }
    // The reply is moved along by value, so the document belongs to the task and outlives the
    // caller's suspension.
    static QCoro::Task<> adoptLink(QClient &client, json::DocPtr reply) { return client._adoptLink(std::move(reply)); }
    static bool startLeaving(QClient &client) { return client._startLeaving(); }
    static void leavingDone(QClient &client) { client._leavingDone(); }
    static QCoro::Task<> endSession(QClient &client) { return client._endSession(); }
};

namespace client_wire {

Api *api(const QClient &client) { return ClientWire::api(client); }
LocalStore *store(const QClient &client) { return ClientWire::store(client); }
WsConnection *ws(const QClient &client) { return ClientWire::ws(client); }
DeviceServices *services(const QClient &client) { return ClientWire::services(client); }
quint64 account(const QClient &client) { return ClientWire::account(client); }
void adoptUsers(QClient &client, const json::Value &list) { ClientWire::directory(client).adoptUsers(list); }
// The result is a copy taken before listeners are told, and an invite missing from the reply is
// filled in from the chat already known.
Chat adoptChat(QClient &client, const json::Value &reply) { return ClientWire::directory(client).adoptChat(reply); }
Outbox &outbox(QClient &client) { return ClientWire::outbox(client); }
ChatController *window(QClient &client, qint64 chatId) { return ClientWire::record(client).window(chatId); }
// Returns a copy, which does not follow later changes to the record.
std::optional<Chat> knownPrivate(const QClient &client, qint64 userId)
{
    return ClientWire::directory(client).knownPrivate(userId);
}
void adoptOnlineCount(QClient &client, qint64 chatId, qint64 count)
{
    ClientWire::directory(client).adoptOnlineCount(chatId, count);
}

endpoints::Device deviceDescription(const QClient &client) { return ClientWire::device(client); }
QCoro::Task<> adoptLink(QClient &client, json::DocPtr reply) { return ClientWire::adoptLink(client, std::move(reply)); }
bool startLeaving(QClient &client) { return ClientWire::startLeaving(client); }
void leavingDone(QClient &client) { ClientWire::leavingDone(client); }
// The task is passed on unawaited, so a failure surfaces where the caller awaits it.
QCoro::Task<> endSession(QClient &client) { return ClientWire::endSession(client); }

} // namespace client_wire
