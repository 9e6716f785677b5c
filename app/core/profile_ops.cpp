/*
 * Reduces an edited profile to the fields that differ, sends them, and asks the server about a
 * username. changedFields makes the change set, and wireChange translates it for both profileBody
 * and saveProfile. The user in the server's reply, not the edited text, is what the client takes
 * over.
 */
#include "profile_ops.h"

#include "core/api.h"
#include "core/client.h"
#include "core/client_wire.h"
#include "core/endpoints.h"
#include "core/errors.h"
#include "core/json.h"

#include <QPointer>

namespace profile_ops {

namespace {

Api &apiOf(QClient *client)
{
    // A missing client or connection looks like a network failure, so callers handle one kind of
    // exception.
    if (!client || !client_wire::api(*client))
        throw ApiException(0, QStringLiteral("network"), Api::genericErrorText());
    return *client_wire::api(*client);
}

} // namespace

QString normalizeUsername(const QString &text)
{
    QString out = text.trimmed();
    // Only the first "@" goes, wherever it stands: " @ann " becomes "ann", "@@ann" becomes "@ann".
    const qsizetype at = out.indexOf(QLatin1Char('@'));
    if (at >= 0)
        out.remove(at, 1);
    return out;
}

ProfileChange changedFields(const User &me, const ProfileFields &edited)
{
    ProfileChange change;
    // Trimmed before comparing, so added outer blanks alone are no change.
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
    QCoro::Task<json::DocPtr> asked = endpoints::usernameAvailability(apiOf(client), username);
    const json::DocPtr reply = co_await std::move(asked);
    UsernameAnswer answer;
    answer.available = json::getBool(*reply, "available");
    answer.reason = json::getString(*reply, "reason");
    co_return answer;
}

namespace {
endpoints::ProfileChange wireChange(const ProfileChange &change)
{
    endpoints::ProfileChange body;
    body.name = change.name;
    body.bio = change.bio;
    body.username = change.username;
    body.avatar = change.avatar;
    return body;
}
} // namespace

QByteArray profileBody(const ProfileChange &change) { return endpoints::profileBody(wireChange(change)); }

QCoro::Task<void> saveProfile(QClient *clientPtr, ProfileChange change)
{
    // Becomes null if the client is destroyed while the request is awaited.
    QPointer<QClient> client(clientPtr);
    const endpoints::ProfileChange body = wireChange(change);
    const qint64 sentFor = client && client->me() ? client->me()->id : 0;
    QCoro::Task<json::DocPtr> sent = endpoints::updateMe(apiOf(client), body);
    const json::DocPtr reply = co_await std::move(sent);
    // The device moved to another account meanwhile: the old account's profile stays out.
    if (!client || !client->me() || client->me()->id != sentFor)
        co_return;
    const json::Value *user = json::getObject(*reply, "user");
    if (!user)
        co_return;
    json::Document list;
    list.SetArray();
    json::Value copy;
    // A JSON value's memory belongs to its document's allocator, so the user is copied deeply into
    // the one-element array that adoptUsers takes.
    copy.CopyFrom(*user, list.GetAllocator());
    list.PushBack(copy, list.GetAllocator());
    client_wire::adoptUsers(*client, list);
}

} // namespace profile_ops
