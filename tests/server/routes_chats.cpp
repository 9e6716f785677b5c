// Chat and message endpoints.

#include "server_p.h"

namespace testserver {

bool ServerImpl::routeChats(Device *, const Request &, const QStringList &, Response &) { return false; }
bool ServerImpl::routeMessages(Device *, const Request &, const QStringList &, Response &) { return false; }

}  // namespace testserver
