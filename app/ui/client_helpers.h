#pragma once
// Small steps screens take with server replies.

#include "core/json.h"

class QClient;

namespace ui {

// Hands one user object to the client as a one-item list; a missing or non-object value
// gives an empty list, which the client skips.
void adoptUser(QClient *client, const json::Value *user);

} // namespace ui
