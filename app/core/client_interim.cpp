// Interim versions of two client steps that belong to the outbox. They are weak: the
// outbox module's definitions replace them at link time, and this file goes once that
// module exists.
#include "core/client.h"

#include "core/store.h"

#define QUORVEL_INTERIM __attribute__((weak))

QUORVEL_INTERIM void QClient::_pumpAll() {}

QUORVEL_INTERIM bool QClient::_dropPending(qint64 chatId, const QString &clientId)
{
    auto it = _pending.find(chatId);
    if (it == _pending.end())
        return false;
    const qsizetype before = it->second.size();
    it->second.removeIf([&](const MessagePtr &m) { return m && m->clientId == clientId; });
    const bool shorter = it->second.size() < before;
    if (it->second.isEmpty())
        _pending.erase(it);
    store->deleteOutbox(clientId);
    return shorter;
}
