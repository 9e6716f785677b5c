/*
 * Prepares profile edits and sends them. The intended path is changedFields, which reduces the
 * form to what differs from the current user, then save, which sends that and adopts the user in
 * the reply; checkUsername asks about a name on its own and changes no record.
 */
#include "core/ops/profile.h"

#include "core/endpoints.h"
#include "core/ops/reply.h"

namespace ops::profile {

// Removes the outer spaces and the first @ wherever it stands: " @sky " becomes "sky", "s@ky" also
// becomes "sky", and "@@sky" keeps one @.
QString normalizeUsername(const QString &text)
{
    QString out = text.trimmed();
    const qsizetype at = out.indexOf(QLatin1Char('@'));
    if (at >= 0)
        out.remove(at, 1);
    return out;
}

// Texts are compared after trimming, so a bio "Hi " against a stored "Hi" is no change. A field
// emptied by the user does differ and is set to an empty text, which is not the same as leaving it
// unset.
Change changedFields(const User &me, const Fields &edited)
{
    Change change;
    const QString name = edited.name.trimmed();
    if (name != me.name)
        change.name = name;
    const QString bio = edited.bio.trimmed();
    if (bio != me.bio)
        change.bio = bio;
    const QString username = normalizeUsername(edited.username);
    if (username != me.username)
        change.username = username;
    if (edited.avatar != me.avatar)
        change.avatar = edited.avatar;
    return change;
}

QCoro::Task<UsernameAnswer> checkUsername(QClient *client, QString username)
{
    QCoro::Task<json::DocPtr> asked = endpoints::usernameAvailability(reply::apiOrNetworkError(client), username);
    const json::DocPtr answer = co_await std::move(asked);
    UsernameAnswer out;
    out.available = json::getBool(*answer, "available");
    out.reason = json::getString(*answer, "reason");
    co_return out;
}

QCoro::Task<void> save(QClient *clientPtr, Change change)
{
    QPointer<QClient> client(clientPtr);
    // Remembers whose profile is being sent: if 42 sent it and 57 is signed in when the answer
    // comes, the reply is dropped without an error.
    const qint64 sentFor = client && client->me() ? client->me()->id : 0;
    QCoro::Task<json::DocPtr> sent = endpoints::updateMe(reply::apiOrNetworkError(client), change);
    const json::DocPtr answer = co_await std::move(sent);
    // The device moved to another account meanwhile: the old account's profile stays out.
    if (!client || !client->me() || client->me()->id != sentFor)
        co_return;
    // A reply without a user still counts as success; the record then keeps its old values.
    if (const json::Value *user = json::getObject(*answer, "user"))
        reply::adoptOne(*client, *user);
}

} // namespace ops::profile
