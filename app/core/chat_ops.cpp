// The chat, member, user and message-list operations of the details pages and the
// conversation: one request each, the reply applied to the record where it has one.
#include "core/chat_ops.h"

#include "core/client.h"
#include "core/client_wire.h"
#include "core/endpoints.h"
#include "core/errors.h"
#include "core/json.h"

#include <QPointer>

namespace chat_ops {

namespace {

// Every await may outlive the client (the app closing, a test ending).
QClient &alive(const QPointer<QClient> &client)
{
    // Both tests are needed: the pointer is null once the client is destroyed, and a living client
    // may still have no Api, as before init() has created one. Inside a coroutine the exception
    // travels through the task to whoever awaits it.
    if (!client || !client_wire::api(*client))
        throw CancelledException();
    return *client;
}

// Called anew for each request and never kept across an await. It runs before the request is made,
// so a client without an Api throws here and nothing is sent.
Api &apiOf(const QPointer<QClient> &client) { return *client_wire::api(alive(client)); }

QList<Message> messagesOf(const json::Value &reply)
{
    // A missing or malformed list gives the same empty result as an empty one. Entries that are
    // not objects are skipped, so the result can be shorter than the list; the order is kept.
    QList<Message> out;
    const json::Value *list = json::field(reply, "messages");
    if (!list || !list->IsArray())
        return out;
    for (const json::Value &m : list->GetArray())
        if (m.IsObject())
            out.append(Message::fromJson(m));
    return out;
}

// The "user" of a reply handed to the client as a one-item list.
void adoptUserOf(QClient &client, const json::Value &reply)
{
    const json::Value *user = json::getObject(reply, "user");
    if (!user)
        return;
    json::Document list;
    list.SetArray();
    // PushBack moves its argument in, and the reply is const, so the user is deep-copied first.
    // The copy uses the allocator of `list`, which must own everything placed in it.
    json::Value copy(*user, list.GetAllocator());
    list.PushBack(copy, list.GetAllocator());
    client_wire::adoptUsers(client, list);
}

void adoptUsersOf(QClient &client, const json::Value &reply)
{
    if (const json::Value *users = json::field(reply, "users"); users && users->IsArray())
        client_wire::adoptUsers(client, *users);
}

} // namespace

QCoro::Task<Chat> reloadChat(QClient *c, qint64 chatId)
{
    // A QCoro task starts running at the call, so the QPointer is made while `c` is still valid.
    // After the await only the QPointer may be used: it turns null if the client is destroyed,
    // while `c` would dangle.
    QPointer<QClient> client(c);
    json::DocPtr reply = co_await endpoints::chat(apiOf(client), chatId);
    // Checked again because the client may have gone during the await; the caller then gets
    // CancelledException even though the server has answered.
    co_return client_wire::adoptChat(alive(client), *reply);
}

QCoro::Task<Chat> join(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    json::DocPtr reply = co_await endpoints::joinChat(apiOf(client), chatId);
    co_return client_wire::adoptChat(alive(client), *reply);
}

QCoro::Task<Chat> changeSettings(QClient *c, qint64 chatId, QByteArray body)
{
    QPointer<QClient> client(c);
    json::DocPtr reply = co_await endpoints::patchChatSettings(apiOf(client), chatId, body);
    co_return client_wire::adoptChat(alive(client), *reply);
}

QByteArray settingBody(const char *key, qint64 value)
{
    json::Writer w;
    w.beginObject();
    w.key(key);
    // The value is always written as an integer, so a flag goes out as 1 or 0:
    // settingBody("pinned", 1) gives {"pinned":1}.
    w.value(value);
    w.endObject();
    return w.bytes();
}

QCoro::Task<> leave(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    // Nothing is applied here, so the client is not needed after the await and the local record is
    // unchanged when the task ends.
    co_await endpoints::leaveChat(apiOf(client), chatId);
}

QCoro::Task<> deleteChat(QClient *c, qint64 chatId, bool forAll)
{
    QPointer<QClient> client(c);
    co_await endpoints::deleteChat(apiOf(client), chatId, forAll);
}

QCoro::Task<> clearHistory(QClient *c, qint64 chatId, bool forAll)
{
    QPointer<QClient> client(c);
    co_await endpoints::clearChat(apiOf(client), chatId, forAll);
}

QCoro::Task<QList<Member>> members(QClient *c, qint64 chatId, int offset)
{
    QPointer<QClient> client(c);
    // `offset` counts members, not pages: with kMembersPage at 100, the third page starts at 200.
    json::DocPtr reply = co_await endpoints::members(apiOf(client), chatId, offset, kMembersPage);
    adoptUsersOf(alive(client), *reply);
    QList<Member> out;
    if (const json::Value *list = json::field(*reply, "members"); list && list->IsArray())
        for (const json::Value &m : list->GetArray())
            if (m.IsObject())
                out.append(Member::fromJson(m));
    co_return out;
}

QCoro::Task<> setRole(QClient *c, qint64 chatId, qint64 userId, QString role)
{
    QPointer<QClient> client(c);
    co_await endpoints::setMemberRole(apiOf(client), chatId, userId, role);
}

QCoro::Task<> transferOwnership(QClient *c, qint64 chatId, qint64 userId)
{
    // Not a coroutine itself: it hands back the task of setRole, so errors arrive exactly as they
    // do there.
    return setRole(c, chatId, userId, QStringLiteral("owner"));
}

QCoro::Task<> removeMember(QClient *c, qint64 chatId, qint64 userId)
{
    QPointer<QClient> client(c);
    co_await endpoints::removeMember(apiOf(client), chatId, userId);
}

QCoro::Task<int> addMembers(QClient *c, qint64 chatId, QList<qint64> userIds)
{
    QPointer<QClient> client(c);
    json::DocPtr reply = co_await endpoints::addMembers(apiOf(client), chatId, userIds);
    const json::Value *skipped = json::field(*reply, "skipped");
    // Only the length counts: two entries under "skipped" give 2, and a reply without the array
    // gives 0.
    co_return skipped && skipped->IsArray() ? int(skipped->Size()) : 0;
}

QCoro::Task<std::optional<User>> loadUser(QClient *c, qint64 userId)
{
    QPointer<QClient> client(c);
    // A copy, not a reference, so that it still shows the marks as they were before the request.
    const std::optional<User> asked = alive(client).user(userId);
    json::DocPtr reply = co_await endpoints::user(apiOf(client), userId);
    // Must be read before adoptUserOf, which can overwrite the marks. Example: `asked` has blocked
    // false, the viewer blocks the user during the request, so `meanwhile` has true; the late
    // reply says false, and the update below puts true back. A user who first appeared during the
    // request counts as changed too.
    const std::optional<User> meanwhile = alive(client).user(userId);
    adoptUserOf(alive(client), *reply);
    // The viewer's own marks set while the answer was on its way (a block, a contact from
    // the profile, or from the stream) are newer than the answer: a slow answer read
    // before them must not take them back.
    if (meanwhile
        && (!asked || asked->blocked != meanwhile->blocked || asked->contact != meanwhile->contact
            || asked->contactName != meanwhile->contactName))
        alive(client).updateUser(userId, [m = *meanwhile](User &u) {
            // All three marks are restored even if only one changed; the other fields keep what
            // the reply brought.
            u.blocked = m.blocked;
            u.contact = m.contact;
            u.contactName = m.contactName;
        });
    // Read from the record rather than the reply, so that the result includes the restored marks.
    co_return alive(client).user(userId);
}

QCoro::Task<QList<Chat>> groupsInCommon(QClient *c, qint64 userId)
{
    QPointer<QClient> client(c);
    json::DocPtr reply = co_await endpoints::commonChats(apiOf(client), userId);
    QList<Chat> out;
    if (const json::Value *list = json::field(*reply, "chats"); list && list->IsArray())
        for (const json::Value &chat : list->GetArray())
            if (chat.IsObject())
                out.append(Chat::fromJson(chat));
    co_return out;
}

QString contactNameToSend(const QString &text, const QString &ownName)
{
    const QString trimmed = text.trimmed();
    // Only `text` is trimmed, and the comparison is case-sensitive: " Anna " against "Anna" gives
    // an empty string, "anna" stays. Blank text also gives an empty string, whatever the own name
    // is.
    return trimmed == ownName ? QString() : trimmed;
}

QCoro::Task<> setContactName(QClient *c, qint64 userId, QString text)
{
    QPointer<QClient> client(c);
    const std::optional<User> user = alive(client).user(userId);
    // For a user not in the record the own name is empty, so the trimmed text is sent as typed.
    const QString name = contactNameToSend(text, user ? user->name : QString());
    json::DocPtr reply = co_await endpoints::putContact(apiOf(client), userId, name);
    adoptUserOf(alive(client), *reply);
}

QCoro::Task<> removeContact(QClient *c, qint64 userId)
{
    QPointer<QClient> client(c);
    co_await endpoints::deleteContact(apiOf(client), userId);
    // Reached only when the request succeeded; a failure throws at the await and leaves the
    // contact marks as they were.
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
    // Set after the server has accepted, so a failed request leaves the old mark in place.
    alive(client).updateUser(userId, [blocked](User &u) { u.blocked = blocked; });
}

QCoro::Task<QList<Message>> pinnedMessages(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    json::DocPtr reply = co_await endpoints::pinnedMessages(apiOf(client), chatId, kListLimit);
    adoptUsersOf(alive(client), *reply);
    co_return messagesOf(*reply);
}

QCoro::Task<QList<Message>> searchChat(QClient *c, qint64 chatId, QString q)
{
    QPointer<QClient> client(c);
    json::DocPtr reply = co_await endpoints::search(apiOf(client), q, chatId, kListLimit);
    // Users of the reply are not adopted here, unlike in pinnedMessages, so the client is not
    // touched after the await.
    co_return messagesOf(*reply);
}

} // namespace chat_ops
