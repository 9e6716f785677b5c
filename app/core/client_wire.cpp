#include "core/client_wire.h"

#include "core/client.h"
#include "core/client_directory.h"

// The one friend of QClient behind the functions of client_wire.
struct ClientWire {
    static Api *api(const QClient &client) { return client._api.get(); }
    static LocalStore *store(const QClient &client) { return client._store.get(); }
    static Directory &directory(QClient &client) { return *client._directory; }
};

namespace client_wire {

Api *api(const QClient &client) { return ClientWire::api(client); }
LocalStore *store(const QClient &client) { return ClientWire::store(client); }
void adoptUsers(QClient &client, const json::Value &list) { ClientWire::directory(client).adoptUsers(list); }
Chat adoptChat(QClient &client, const json::Value &reply) { return ClientWire::directory(client).adoptChat(reply); }

} // namespace client_wire
