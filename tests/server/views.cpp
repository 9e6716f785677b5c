// JSON forms of the world's records as one viewer sees them: chats, users and reactions differ per viewer.

#include "server_p.h"

namespace testserver {

// Builds the JSON that answers carry from the world's records without changing them, mostly as
// seen by one viewer. Replies are assembled from the outside in: authReply extends meReply,
// chatWithUsers joins chatView with usersArray, chatView embeds a messageView, and that embeds a
// replyInfo. visibleTo is the shared test for which messages a viewer may see, used for the last
// message, the pinned count and the unread count. The walks from newest to oldest rely on a chat's
// message ids being stored in ascending order. Many optional fields are left out when empty, so a
// missing key means "none".
QJsonObject AccountSettings::toJson() const
{
    return QJsonObject{{QStringLiteral("last_seen"), lastSeen},
                       {QStringLiteral("groups"), groups},
                       {QStringLiteral("read_receipts"), readReceipts},
                       {QStringLiteral("account_ttl"), accountTtl}};
}

QJsonObject Permissions::toJson() const
{
    return QJsonObject{{QStringLiteral("send"), send},
                       {QStringLiteral("media"), media},
                       {QStringLiteral("add_users"), addUsers},
                       {QStringLiteral("pin"), pin},
                       {QStringLiteral("edit_info"), editInfo}};
}

// The id and size are present even for an empty file; name and mime appear only when known.
QJsonObject StoredFile::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("size"), size}};
    if (!name.isEmpty())
        o.insert(QStringLiteral("name"), name);
    if (!mime.isEmpty())
        o.insert(QStringLiteral("mime"), mime);
    return o;
}

// Gives one account as the viewer may see it. A viewer of 0 stands for nobody in particular: the
// privacy rule still applies, but the contact and block fields are left out.
QJsonObject ServerImpl::userView(qint64 uid, qint64 viewer) const
{
    auto it = users.find(uid);
    // An id without a record still gives a usable object, marked as deleted, so callers need no
    // separate check.
    if (it == users.end())
        return QJsonObject{{QStringLiteral("id"), uid}, {QStringLiteral("deleted"), true}};
    const User &u = *it;
    QJsonObject o{{QStringLiteral("id"), u.id}, {QStringLiteral("name"), u.name}};
    // A deleted account returns early with an empty name, so its profile, presence and contact
    // fields never reach the viewer.
    if (u.deleted) {
        o.insert(QStringLiteral("deleted"), true);
        o.insert(QStringLiteral("name"), QString());
        return o;
    }
    if (!u.username.isEmpty())
        o.insert(QStringLiteral("username"), u.username);
    if (!u.bio.isEmpty())
        o.insert(QStringLiteral("bio"), u.bio);
    if (!u.avatar.isEmpty())
        o.insert(QStringLiteral("avatar"), u.avatar);
    o.insert(QStringLiteral("color"), u.color);
    const bool online = userOnline(uid);
    bool hidden = false;
    // The rule is checked against the contacts of the account being viewed, not those of the
    // viewer. With "contacts", a viewer who has saved this user but is not saved in return sees
    // nothing. Any other value than "nobody" or "contacts" shows presence to everyone, and users
    // always see their own.
    if (viewer != uid) {
        const QString &rule = u.settings.lastSeen;
        const bool isContact = u.contacts.contains(viewer);
        hidden = rule == QLatin1String("nobody") || (rule == QLatin1String("contacts") && !isContact);
    }
    // -1 marks a hidden time. The online flag is masked by the same rule, as it would otherwise
    // give away what last_seen conceals.
    o.insert(QStringLiteral("last_seen"), hidden ? -1 : u.lastSeen);
    o.insert(QStringLiteral("online"), online && !hidden);
    if (viewer != 0 && viewer != uid) {
        auto v = users.find(viewer);
        // These three fields come from the viewer's own lists, the opposite direction to the
        // privacy check above. contact_name is an empty string when the user is not a contact.
        if (v != users.end()) {
            o.insert(QStringLiteral("contact"), v->contacts.contains(uid));
            o.insert(QStringLiteral("contact_name"), v->contacts.value(uid));
            o.insert(QStringLiteral("blocked"), v->blocked.contains(uid));
        }
    }
    return o;
}

// A message is visible unless the viewer hid it, its chat is gone, or it lies at or below the
// member's clearedMax. With clearedMax 40, message 40 is hidden and 41 is shown. Someone who is
// not a member has no cleared mark and passes this check, so membership must be tested elsewhere.
bool ServerImpl::visibleTo(const Message &m, qint64 viewer) const
{
    if (m.hiddenFor.contains(viewer))
        return false;
    auto c = chats.find(m.chatId);
    if (c == chats.end())
        return false;
    auto mem = c->members.find(viewer);
    return mem == c->members.end() || m.id > mem->clearedMax;
}

// Counts visible messages from others above the member's read mark; own and service messages do
// not count, and non-members get 0.
qint64 ServerImpl::unreadFor(const Chat &c, qint64 viewer) const
{
    auto mem = c.members.find(viewer);
    if (mem == c.members.end())
        return 0;
    qint64 n = 0;
    for (auto i = c.messages.size() - 1; i >= 0; --i) {
        const qint64 id = c.messages[i];
        // Ids ascend, so the first one at or below the mark ends the walk. For ids 5, 6, 7, 8 and
        // a mark of 6, only 8 and 7 are examined.
        if (id <= mem->readInboxMax)
            break;
        auto m = messages.find(id);
        if (m == messages.end())
            continue;
        if (m->second.senderId != viewer && m->second.type != QLatin1String("service") && visibleTo(m->second, viewer))
            ++n;
    }
    return n;
}

// Summarises the replied-to message in a form that is the same for all viewers. It does not call
// messageView, so a chain of replies is not followed any further.
QJsonObject ServerImpl::replyInfo(qint64 mid) const
{
    auto it = messages.find(mid);
    if (it == messages.end())
        return QJsonObject{{QStringLiteral("id"), mid}, {QStringLiteral("deleted"), true}};
    const Message &m = it->second;
    QString snippet = m.text.left(160);
    QString thumb;
    if (!m.media.isEmpty()) {
        const QJsonObject first = m.media.first().toObject();
        const QString kind = first.value(QStringLiteral("kind")).toString();
        // A file or audio without text would leave the quote blank, so its name is used instead.
        // Other kinds keep the empty text.
        if (snippet.isEmpty() && (kind == QLatin1String("file") || kind == QLatin1String("audio")))
            snippet = first.value(QStringLiteral("name")).toString();
        thumb = first.value(QStringLiteral("thumb")).toString();
    }
    QJsonObject o{{QStringLiteral("id"), m.id},
                  {QStringLiteral("sender_id"), m.senderId},
                  {QStringLiteral("type"), m.type},
                  {QStringLiteral("text"), snippet}};
    if (!thumb.isEmpty())
        o.insert(QStringLiteral("thumb"), thumb);
    return o;
}

QJsonObject ServerImpl::messageView(const Message &m, qint64 viewer) const
{
    QJsonObject o{{QStringLiteral("id"), m.id},
                  {QStringLiteral("chat_id"), m.chatId},
                  {QStringLiteral("sender_id"), m.senderId},
                  {QStringLiteral("date"), m.date},
                  {QStringLiteral("type"), m.type},
                  {QStringLiteral("text"), m.text}};
    if (!m.entities.isEmpty())
        o.insert(QStringLiteral("entities"), m.entities);
    if (!m.media.isEmpty())
        o.insert(QStringLiteral("media"), m.media);
    if (m.replyTo)
        o.insert(QStringLiteral("reply_to"), replyInfo(m.replyTo));
    if (!m.fwd.isEmpty())
        o.insert(QStringLiteral("fwd"), m.fwd);
    if (!m.service.isEmpty())
        o.insert(QStringLiteral("service"), m.service);
    if (m.edited)
        o.insert(QStringLiteral("edited"), m.edited);
    if (m.pinned)
        o.insert(QStringLiteral("pinned"), true);
    if (!m.reactions.isEmpty()) {
        QList<QString> order;
        QHash<QString, int> counts;
        QString mine;
        // Groups reactions by emoji in order of first appearance, since the hash alone has no
        // stable order. For user 1 with A, user 2 with B and user 3 with A, viewer 2 gets A with
        // count 2 and "me" false, then B with count 1 and "me" true.
        for (const auto &r : m.reactions) {
            if (!counts.contains(r.second))
                order.append(r.second);
            counts[r.second] += 1;
            if (r.first == viewer)
                mine = r.second;
        }
        QJsonArray list;
        for (const QString &e : order)
            list.append(QJsonObject{{QStringLiteral("e"), e},
                                    {QStringLiteral("c"), counts.value(e)},
                                    {QStringLiteral("me"), e == mine}});
        o.insert(QStringLiteral("reactions"), list);
    }
    auto c = chats.find(m.chatId);
    // Only channel posts carry views, and the count starts at 1 even when no viewer is recorded.
    if (c != chats.end() && c->type == QLatin1String("channel"))
        o.insert(QStringLiteral("views"), qMax<qint64>(1, m.viewers.size()));
    if (!m.clientId.isEmpty())
        o.insert(QStringLiteral("client_id"), m.clientId);
    return o;
}

QJsonObject ServerImpl::chatView(const Chat &c, qint64 viewer) const
{
    QJsonObject o{{QStringLiteral("id"), c.id}, {QStringLiteral("type"), c.type}};
    if (!c.title.isEmpty())
        o.insert(QStringLiteral("title"), c.title);
    o.insert(QStringLiteral("about"), c.about);
    o.insert(QStringLiteral("avatar"), c.avatar);
    o.insert(QStringLiteral("username"), c.username);
    o.insert(QStringLiteral("owner_id"), c.ownerId);
    // The peer of a private chat is the member who is not the viewer, so the two sides get
    // different ids. A saved chat has no second person and names its owner.
    if (c.type == QLatin1String("private")) {
        for (qint64 m : c.memberOrder)
            if (m != viewer)
                o.insert(QStringLiteral("peer_id"), m);
    } else if (c.type == QLatin1String("saved")) {
        o.insert(QStringLiteral("peer_id"), c.ownerId);
    }
    o.insert(QStringLiteral("members_count"), c.memberOrder.size());
    o.insert(QStringLiteral("created_at"), c.createdAt);
    o.insert(QStringLiteral("permissions"), c.perms.toJson());
    const auto mem = c.members.find(viewer);
    const bool member = mem != c.members.end();
    o.insert(QStringLiteral("member"), member);
    // Outsiders also get the role "member"; the separate "member" flag tells them apart.
    o.insert(QStringLiteral("role"), member ? mem->role : QStringLiteral("member"));
    // the newest message this viewer can see
    for (auto i = c.messages.size() - 1; i >= 0; --i) {
        auto m = messages.find(c.messages[i]);
        if (m != messages.end() && visibleTo(m->second, viewer)) {
            o.insert(QStringLiteral("last_message"), messageView(m->second, viewer));
            break;
        }
    }
    qint64 pinnedCount = 0;
    for (qint64 id : c.messages) {
        auto m = messages.find(id);
        if (m != messages.end() && m->second.pinned && visibleTo(m->second, viewer))
            ++pinnedCount;
    }
    o.insert(QStringLiteral("pinned_count"), pinnedCount);
    if (member) {
        o.insert(QStringLiteral("unread"), unreadFor(c, viewer));
        o.insert(QStringLiteral("unread_mark"), mem->unreadMark);
        o.insert(QStringLiteral("read_inbox_max"), mem->readInboxMax);
        // The outgoing marks are the highest reached by any other member, so one reader in a group
        // is enough to move them. They use readShownMax, not the readInboxMax that drives a
        // member's own unread count.
        qint64 outbox = 0, delivered = 0;
        for (const Member &other : c.members) {
            if (other.userId == viewer)
                continue;
            outbox = qMax(outbox, other.readShownMax);
            delivered = qMax(delivered, other.deliveredMax);
        }
        // In a saved chat the owner is the only reader, so the owner's own position serves as both
        // marks.
        if (c.type == QLatin1String("saved")) {
            outbox = mem->readInboxMax;
            delivered = outbox;
        }
        o.insert(QStringLiteral("read_outbox_max"), outbox);
        // A message that was read was also delivered, so this never falls below the read mark:
        // read 12 and delivered 9 gives 12.
        o.insert(QStringLiteral("delivered_max"), qMax(outbox, delivered));
        o.insert(QStringLiteral("muted_until"), mem->mutedUntil);
        o.insert(QStringLiteral("pinned"), mem->pinned);
        o.insert(QStringLiteral("archived"), mem->archived);
        if (!mem->draft.isEmpty())
            o.insert(QStringLiteral("draft"), mem->draft);
        if (c.type == QLatin1String("group") || c.type == QLatin1String("channel")) {
            // Every group member gets the invite link, but in a channel only those with a role
            // above plain "member" do.
            const bool admin = mem->role != QLatin1String("member");
            if (admin || c.type == QLatin1String("group"))
                o.insert(QStringLiteral("invite"), publicUrl() + QStringLiteral("/j/") + c.inviteToken);
        }
    }
    if (c.type == QLatin1String("group")) {
        // Counts the viewer too when online.
        qint64 online = 0;
        for (qint64 m : c.memberOrder)
            if (userOnline(m))
                ++online;
        o.insert(QStringLiteral("online_count"), online);
    }
    return o;
}

// Picks the users to send along with a chat. Plain channel subscribers and outsiders get only the
// owner and themselves, which keeps the subscriber list from them; otherwise all members are
// included.
QSet<qint64> ServerImpl::chatUserIds(const Chat &c, qint64 viewer) const
{
    QSet<qint64> ids;
    if (c.type != QLatin1String("channel")
        || (c.members.contains(viewer) && c.members[viewer].role != QLatin1String("member"))) {
        for (qint64 m : c.memberOrder)
            ids.insert(m);
    } else {
        ids.insert(c.ownerId);
    }
    ids.insert(viewer);
    return ids;
}

// Sorting gives a repeatable order, which a QSet does not. Id 0 and unknown ids are dropped here,
// so callers may add them freely.
QJsonArray ServerImpl::usersArray(const QSet<qint64> &ids, qint64 viewer) const
{
    QList<qint64> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    QJsonArray a;
    for (qint64 id : sorted)
        if (id != 0 && users.contains(id))
            a.append(userView(id, viewer));
    return a;
}

QJsonObject ServerImpl::chatWithUsers(const Chat &c, qint64 viewer) const
{
    QSet<qint64> ids = chatUserIds(c, viewer);
    // The n < 1 limit stops after the newest entry. Its sender may not be in the set yet, for
    // example a channel admin who is not the owner, when a plain subscriber asks.
    for (int i = int(c.messages.size()) - 1, n = 0; i >= 0 && n < 1; --i, ++n) {
        auto m = messages.find(c.messages[i]);
        if (m != messages.end())
            ids.insert(m->second.senderId);
    }
    return QJsonObject{{QStringLiteral("chat"), chatView(c, viewer)},
                       {QStringLiteral("users"), usersArray(ids, viewer)}};
}

QJsonObject ServerImpl::deviceView(const Device &d, qint64 askingDevice) const
{
    bool online = false;
    // A device is online while at least one socket entry with its record id still holds a live ws
    // pointer.
    for (const WsClient &s : sockets)
        if (s.deviceRecordId == d.id && s.ws)
            online = true;
    return QJsonObject{{QStringLiteral("id"), d.id},
                       {QStringLiteral("platform"), d.platform},
                       {QStringLiteral("name"), d.name},
                       {QStringLiteral("app_version"), d.appVersion},
                       {QStringLiteral("created_at"), d.createdAt},
                       {QStringLiteral("linked_at"), d.linkedAt},
                       {QStringLiteral("last_active"), d.lastActive},
                       {QStringLiteral("current"), d.id == askingDevice},
                       {QStringLiteral("online"), online},
                       {QStringLiteral("ip"), QStringLiteral("127.0.0.1")}};
}

QJsonObject ServerImpl::meReply(const Device &d) const
{
    // On a const container operator[] gives a default User for an unknown id and inserts nothing,
    // so the device's account must exist for a meaningful reply.
    const User &u = users[d.userId];
    QJsonObject cfg = config;
    return QJsonObject{{QStringLiteral("user"), userView(u.id, u.id)},
                       {QStringLiteral("settings"), u.settings.toJson()},
                       {QStringLiteral("device"), deviceView(d, d.id)},
                       {QStringLiteral("config"), cfg}};
}

QJsonObject ServerImpl::authReply(const Device &d) const
{
    QJsonObject o = meReply(d);
    // The token is added only at this level, so a plain meReply does not contain it.
    o.insert(QStringLiteral("token"), d.token);
    return o;
}

} // namespace testserver
