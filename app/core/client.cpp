// Start and session of the client.
#include "core/client.h"

#include "core/files.h"
#include "core/prefs.h"
#include "core/store.h"

QClient::QClient(Prefs *prefs, DeviceServices *services, ClientOptions options, QObject *parent)
    : QObject(parent), prefs(prefs), config(json::emptyObject()), _services(services), _options(std::move(options))
{
}

QClient::~QClient() = default;
