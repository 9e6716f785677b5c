/*
 * Wraps the member requests of a chat; only the page call changes the client's record, by adopting
 * users. Role changes and removals ignore the reply body, so their success shows only in the
 * absence of an exception.
 */
#include "core/ops/members.h"

#include "core/endpoints.h"
#include "core/ops/reply.h"

namespace ops::members {

using reply::alive;
using reply::apiOf;

// The offset counts members, not pages: with kPageSize 100 the first three pages start at 0, 100
// and 200.
QCoro::Task<QList<Member>> page(QClient *c, qint64 chatId, int offset)
{
    QPointer<QClient> client(c);
    json::DocPtr answer = co_await endpoints::members(apiOf(client), chatId, offset, kPageSize);
    reply::adoptUsersOf(alive(client), *answer);
    QList<Member> out;
    json::forEachObject(*answer, "members", [&](const json::Value &m) { out.append(Member::fromJson(m)); });
    co_return out;
}

QCoro::Task<> setRole(QClient *c, qint64 chatId, qint64 userId, QString role)
{
    QPointer<QClient> client(c);
    co_await endpoints::setMemberRole(apiOf(client), chatId, userId, role);
}

// Not a coroutine itself: it hands on the task of setRole, whose frame holds its own copy of the
// role text.
QCoro::Task<> transferOwnership(QClient *c, qint64 chatId, qint64 userId)
{
    return setRole(c, chatId, userId, QStringLiteral("owner"));
}

QCoro::Task<> remove(QClient *c, qint64 chatId, qint64 userId)
{
    QPointer<QClient> client(c);
    co_await endpoints::removeMember(apiOf(client), chatId, userId);
}

QCoro::Task<int> add(QClient *c, qint64 chatId, QList<qint64> userIds)
{
    QPointer<QClient> client(c);
    json::DocPtr answer = co_await endpoints::addMembers(apiOf(client), chatId, userIds);
    // The result counts those left out, not those added: two entries give 2, and a missing or
    // non-array field gives 0.
    const json::Value *skipped = json::field(*answer, "skipped");
    co_return skipped && skipped->IsArray() ? int(skipped->Size()) : 0;
}

} // namespace ops::members
