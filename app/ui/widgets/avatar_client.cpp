// The shared views' window on the client, kept apart so that views can be built and
// tested without linking the client.
#include "avatar.h"

#include "core/client.h"

namespace shared {

ClientView clientViewOf(QClient *client)
{
    QPointer<QClient> c(client);
    ClientView v;
    v.user = [c](qint64 id) -> std::optional<User> {
        if (!c)
            return std::nullopt;
        auto it = c->users.constFind(id);
        if (it == c->users.constEnd())
            return std::nullopt;
        return *it;
    };
    v.userName = [c](qint64 id) { return c ? c->userName(id) : QString(); };
    v.meId = [c]() -> qint64 { return c && c->me ? c->me->id : 0; };
    v.files = [c]() -> FileManager * { return c ? c->files.get() : nullptr; };
    return v;
}

} // namespace shared
