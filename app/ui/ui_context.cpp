// The one place the shared views read the client's state.
#include "ui_context.h"

#include "core/client.h"
#include "ui/widgets/timings.h"

std::optional<User> UiContext::user(qint64 userId) const
{
    if (!client)
        return std::nullopt;
    return client->user(userId);
}

// With a client only `user.id` counts and the passed `name` is ignored, so an outdated `User`
// still shows the name the client gives now.
QString UiContext::userName(const User &user) const { return client ? client->userName(user.id) : user.name; }

qint64 UiContext::meId() const { return client && client->me() ? client->me()->id : 0; }

FileManager *UiContext::fileManager() const
{
    // An explicit `files` wins even over a client's own manager.
    if (files)
        return files;
    return client ? client->files() : nullptr;
}

const common::Timings &UiContext::uiTimings() const { return timings ? *timings : common::defaultTimings(); }
