/*
 * Requests about one other user, with the outcome written into the client's record. The coroutines
 * that write look the client up again through their QPointer after the await, so one destroyed
 * meanwhile ends in CancelledException. The record changes only once the server has answered
 * without an error.
 */
#include "core/ops/users.h"

#include "core/endpoints.h"
#include "core/ops/reply.h"

namespace ops::users {

using reply::alive;
using reply::apiOf;

QCoro::Task<std::optional<User>> load(QClient *c, qint64 userId)
{
    QPointer<QClient> client(c);
    const std::optional<User> asked = alive(client).user(userId);
    json::DocPtr answer = co_await endpoints::user(apiOf(client), userId);
    // Must be read before the reply is adopted, which may overwrite these marks. For example,
    // blocked is false in asked, a block during the wait makes it true here, and the reply still
    // says false: it is adopted first, then true is put back.
    const std::optional<User> meanwhile = alive(client).user(userId);
    reply::adoptUserOf(alive(client), *answer);
    // The viewer's own marks set while the answer was on its way (a block, a contact from
    // the profile, or from the stream) are newer than the answer: a slow answer read
    // before them must not take them back.
    if (meanwhile
        && (!asked || asked->blocked != meanwhile->blocked || asked->contact != meanwhile->contact
            || asked->contactName != meanwhile->contactName))
        alive(client).updateUser(userId, [m = *meanwhile](User &u) {
            u.blocked = m.blocked;
            u.contact = m.contact;
            u.contactName = m.contactName;
        });
    co_return alive(client).user(userId);
}

QCoro::Task<QList<Chat>> groupsInCommon(QClient *c, qint64 userId)
{
    QPointer<QClient> client(c);
    json::DocPtr answer = co_await endpoints::commonChats(apiOf(client), userId);
    QList<Chat> out;
    json::forEachObject(*answer, "chats", [&](const json::Value &chat) { out.append(Chat::fromJson(chat)); });
    co_return out;
}

QString contactNameToSend(const QString &text, const QString &ownName)
{
    const QString trimmed = text.trimmed();
    return trimmed == ownName ? QString() : trimmed;
}

QCoro::Task<> setContactName(QClient *c, qint64 userId, QString text)
{
    QPointer<QClient> client(c);
    const std::optional<User> user = alive(client).user(userId);
    // For a user not in the record the own name is empty, so the trimmed text goes out unchanged.
    const QString name = contactNameToSend(text, user ? user->name : QString());
    json::DocPtr answer = co_await endpoints::putContact(apiOf(client), userId, name);
    reply::adoptUserOf(alive(client), *answer);
}

QCoro::Task<> removeContact(QClient *c, qint64 userId)
{
    QPointer<QClient> client(c);
    // The reply is not read: after success the record is edited directly, while an exception
    // leaves the contact as it was.
    co_await endpoints::deleteContact(apiOf(client), userId);
    alive(client).updateUser(userId, [](User &u) {
        u.contact = false;
        u.contactName.clear();
    });
}

QCoro::Task<> setBlocked(QClient *c, qint64 userId, bool blocked)
{
    QPointer<QClient> client(c);
    if (blocked)
        co_await endpoints::blockUser(apiOf(client), userId);
    else
        co_await endpoints::unblockUser(apiOf(client), userId);
    alive(client).updateUser(userId, [blocked](User &u) { u.blocked = blocked; });
}

} // namespace ops::users
