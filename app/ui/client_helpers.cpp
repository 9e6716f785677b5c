/*
 * Deep-copies an optional user into a fresh array whose own allocator holds it, so the caller's
 * value stays untouched.
 */
#include "client_helpers.h"

#include "core/client.h"

namespace ui {

void adoptUser(QClient *client, const json::Value *user)
{
    if (!client)
        return;
    json::Document list;
    list.SetArray();
    if (user) {
        json::Value copy;
        copy.CopyFrom(*user, list.GetAllocator());
        list.PushBack(copy, list.GetAllocator());
    }
    client->adoptUsers(list);
}

} // namespace ui
