// File endpoints.

#include "server_p.h"

namespace testserver {

bool ServerImpl::routeFiles(Device *, HttpConnection *, const Request &, const QStringList &, Response &) { return false; }

}  // namespace testserver
