// State changes of the world, shared by the HTTP routes and the test hooks, so that a test acting as a user goes
// through exactly what a client request would do. Each change emits the updates its recipients need.

#include "server_p.h"

#include <QDir>
#include <QRegularExpression>

namespace testserver {

namespace {

const QString kType = QStringLiteral("type");
const QString kChatId = QStringLiteral("chat_id");

// The owner counts as an admin, so the checks in postMessage and deleteMessagesFor need no
// separate test for ownership.
bool isAdminRole(const QString &role) { return role == QLatin1String("owner") || role == QLatin1String("admin"); }

} // namespace

// Returns a reference to the stored copy in chats, not to the local c, so later changes by the
// caller reach the world. The owner id is only recorded here: the chat starts with no members, and
// callers must still add the owner with addMember.
Chat &ServerImpl::createChat(const QString &type, qint64 owner, const QString &title)
{
    Chat c;
    c.id = nextChatId++;
    c.type = type;
    c.title = title;
    c.ownerId = owner;
    c.createdAt = nowSecs();
    c.inviteToken = randomHex(20);
    return chats.insert(c.id, c).value();
}

// Keeps members and memberOrder in step: the first holds the record, the second the order of
// joining, which the broadcasts walk and leaveChat uses to choose an heir. A user who is already
// in keeps the old role and read positions. Nothing is emitted, so callers announce the newcomer
// themselves.
void ServerImpl::addMember(Chat &c, qint64 uid, const QString &role)
{
    if (c.members.contains(uid))
        return;
    Member m;
    m.userId = uid;
    m.role = role;
    m.joinedAt = nowSecs();
    // A newcomer starts with the history read, so old messages do not count as unread.
    m.readInboxMax = c.messages.isEmpty() ? 0 : c.messages.last();
    // The member's own read position and the one reported to others are separate. In a group or
    // channel the first may start at the last message while this one starts at 0.
    if (c.type != QLatin1String("private") && c.type != QLatin1String("saved"))
        m.readShownMax = 0;
    c.members.insert(uid, m);
    c.memberOrder.append(uid);
}

// Finds the chat of two users or creates it, and returns 0 when either is unknown. With a == b the
// result is the user's saved chat. No update is emitted for a new chat.
qint64 ServerImpl::privateChatFor(qint64 a, qint64 b)
{
    if (!users.contains(a) || !users.contains(b))
        return 0;
    // Search before creating, so that a pair keeps one chat. Membership is tested for both ids, so
    // (3, 8) and (8, 3) find the same one.
    for (const Chat &c : chats) {
        if (a == b && c.type == QLatin1String("saved") && c.ownerId == a)
            return c.id;
        if (a != b && c.type == QLatin1String("private") && c.isMember(a) && c.isMember(b))
            return c.id;
    }
    if (a == b) {
        Chat &c = createChat(QStringLiteral("saved"), a, QString());
        addMember(c, a, QStringLiteral("owner"));
        return c.id;
    }
    // A private chat has no owner (0) and two plain members, so role checks give neither side
    // admin rights. The hidden flag set below is cleared by storeMessage with the first message.
    Chat &c = createChat(QStringLiteral("private"), 0, QString());
    addMember(c, a, QStringLiteral("member"));
    addMember(c, b, QStringLiteral("member"));
    // The other side sees the chat once something is written in it.
    c.members[b].hidden = true;
    return c.id;
}

// Decides whether inviter may add uid, judged by the settings of the user being added.
// addMembersTo asks this for each candidate; joinChat does not, because there the user acts for
// themselves.
bool ServerImpl::mayJoinGroup(qint64 inviter, qint64 uid) const
{
    auto it = users.find(uid);
    if (it == users.end() || it->deleted || uid == inviter)
        return false;
    if (it->blocked.contains(inviter))
        return false;
    // The direction matters: the inviter must be in the contacts of the invited user. If user 7
    // allows only contacts and lists 3, then 3 may add 7 but 5 may not, even if 5 lists 7.
    if (it->settings.groups == QLatin1String("contacts") && !it->contacts.contains(inviter))
        return false;
    return true;
}

// Returns an empty string when the name may be used, otherwise the text to show. Users and chats
// share one set of names, so both are searched. selfUser and selfChat are left out of the search,
// so that saving an unchanged name does not clash with itself.
QString ServerImpl::usernameError(const QString &name, qint64 selfUser, qint64 selfChat) const
{
    // An empty name means having no username, which any number of users and chats may share, so it
    // skips the checks for form and uniqueness.
    if (name.isEmpty())
        return {};
    // One leading letter plus 4 to 31 further characters gives the 5 to 32 of the message: "a_b12"
    // passes, "abcd" is too short and "1abcd" starts with a digit.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{4,31}$"));
    if (!re.match(name).hasMatch())
        return QStringLiteral("Имя должно быть от 5 до 32 символов: латинские буквы, цифры и _");
    // Case is ignored, so "Alice" blocks "alice".
    for (const User &u : users)
        if (u.id != selfUser && !u.deleted && u.username.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Это имя уже занято");
    for (const Chat &c : chats)
        if (c.id != selfChat && c.username.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Это имя уже занято");
    return {};
}

// Gives the message its id, chat, sender and date, overwriting whatever the caller put there, and
// files it in both c.messages and messages. It emits nothing; the caller broadcasts the returned
// reference.
Message &ServerImpl::storeMessage(Chat &c, qint64 sender, Message m)
{
    // One counter serves all chats, so ids inside a chat rise but may have gaps. readChat, ackChat
    // and clearHistory rely on this when they take the last entry of c.messages as the highest id.
    m.id = nextMessageId++;
    m.chatId = c.id;
    m.senderId = sender;
    m.date = nowMs();
    c.messages.append(m.id);
    // Any message, service messages included, brings the chat back for members who had it hidden.
    for (Member &mem : c.members)
        mem.hidden = false;
    // Writing in a chat marks it read up to the new message for the writer. The sender may be
    // missing here: leaveChat removes the member first and then stores the "leave" message in
    // their name.
    auto self = c.members.find(sender);
    if (self != c.members.end()) {
        self->readInboxMax = qMax(self->readInboxMax, m.id);
        self->unreadMark = false;
    }
    auto [it, inserted] = messages.emplace(m.id, std::move(m));
    Q_UNUSED(inserted);
    return it->second;
}

// Stores and sends a notice about an event in the chat. The "a" field of service names the event,
// such as "join" or "pin", and the actor is kept as the sender.
Message &ServerImpl::serviceMessage(Chat &c, qint64 actor, const QJsonObject &service)
{
    Message m;
    m.type = QStringLiteral("service");
    m.service = service;
    Message &stored = storeMessage(c, actor, m);
    broadcastMessage(stored, QStringLiteral("message"));
    return stored;
}

// Checks the right to write first, then looks for a repeated client_id, then validates the
// content, and stores only when all of it has passed. A refusal returns null with error and status
// set. The status is preset to 400 and raised to 403 for missing rights, so it means something
// only when the result is null.
Message *ServerImpl::postMessage(qint64 sender, Chat &c, const QJsonObject &body, QString *error, int *status,
                                 const QJsonObject &fwd)
{
    *status = 400;
    auto mem = c.members.find(sender);
    if (mem == c.members.end()) {
        *status = 403;
        *error = QStringLiteral("Вы не участник этого чата");
        return nullptr;
    }
    const bool admin = isAdminRole(mem->role);
    if (c.type == QLatin1String("channel") && !admin) {
        *status = 403;
        *error = QStringLiteral("Писать в канал могут только администраторы");
        return nullptr;
    }
    const QJsonArray media = body.value(QStringLiteral("media")).toArray();
    // Group restrictions bind plain members only. With media switched off, a message that has both
    // text and attachments is refused whole, not stripped down to its text.
    if (c.type == QLatin1String("group") && !admin) {
        if (!c.perms.send || (!media.isEmpty() && !c.perms.media)) {
            *status = 403;
            *error = QStringLiteral("Отправка сообщений в этот чат ограничена");
            return nullptr;
        }
    }
    // Only a block set by the other side stops the message; the sender's own block list is not
    // consulted.
    if (c.type == QLatin1String("private")) {
        for (qint64 other : c.memberOrder)
            if (other != sender && users.value(other).blocked.contains(sender)) {
                *status = 403;
                *error = QStringLiteral("Пользователь ограничил сообщения");
                return nullptr;
            }
    }
    const QString clientId = body.value(QStringLiteral("client_id")).toString();
    // Sender 7 writing to chat 12 with client id "x1" gives "7:12:x1", so equal ids from other
    // senders or in other chats do not collide. The client's text goes in last, because a "%1"
    // inside it would otherwise be replaced by a later arg().
    const QString dedupeKey = QStringLiteral("%1:%2:%3").arg(sender).arg(c.id).arg(clientId);
    if (!clientId.isEmpty()) {
        auto seen = clientIds.find(dedupeKey);
        // A resent message gets the stored one back, without a second copy or broadcast, even if
        // the new body differs. If the first one has since been deleted, the code goes on and
        // posts anew, and the key is then pointed at the new id.
        if (seen != clientIds.end()) {
            auto m = messages.find(*seen);
            if (m != messages.end())
                return &m->second;
        }
    }
    Message m;
    m.text = body.value(QStringLiteral("text")).toString();
    // QString::size() counts UTF-16 units, so an emoji outside the basic plane takes two of the
    // 4096.
    if (m.text.size() > 4096) {
        *error = QStringLiteral("Сообщение слишком длинное");
        return nullptr;
    }
    for (const QJsonValue &e : body.value(QStringLiteral("entities")).toArray())
        if (e.isObject())
            m.entities.append(e);
    if (media.size() > 10) {
        *error = QStringLiteral("Не больше 10 вложений в сообщении");
        return nullptr;
    }
    // Entries that are not objects are skipped, but an unknown file id refuses the whole message.
    // Size, mime and name are filled in from the stored file only where the client sent none, so
    // the client's own values win.
    for (const QJsonValue &v : media) {
        if (!v.isObject())
            continue;
        QJsonObject md = v.toObject();
        const QString fileId = md.value(QStringLiteral("file_id")).toString();
        auto f = files.find(fileId);
        if (f == files.end()) {
            *error = QStringLiteral("Файл не найден");
            return nullptr;
        }
        if (!md.contains(QStringLiteral("size")))
            md.insert(QStringLiteral("size"), f->size);
        if (!md.contains(QStringLiteral("mime")) && !f->mime.isEmpty())
            md.insert(QStringLiteral("mime"), f->mime);
        if (!md.contains(QStringLiteral("name")) && !f->name.isEmpty())
            md.insert(QStringLiteral("name"), f->name);
        m.media.append(md);
    }
    // Tested after the loop, on what was accepted: a media array holding nothing but skipped
    // entries, with no text, counts as empty.
    if (m.text.isEmpty() && m.media.isEmpty()) {
        *error = QStringLiteral("Пустое сообщение");
        return nullptr;
    }
    // The first attachment names the type of the whole message: kinds "photo" and "video" in that
    // order give "photo". Without a string in kind the type is "file".
    m.type = m.media.isEmpty()
            ? QStringLiteral("text")
            : m.media.first().toObject().value(QStringLiteral("kind")).toString(QStringLiteral("file"));
    const qint64 replyTo = toInt(body.value(QStringLiteral("reply_to")));
    // A reply to a deleted message or to one from another chat loses its link, but the message is
    // still sent.
    if (replyTo) {
        auto r = messages.find(replyTo);
        if (r != messages.end() && r->second.chatId == c.id)
            m.replyTo = replyTo;
    }
    m.clientId = clientId;
    m.fwd = fwd;
    if (c.type == QLatin1String("channel"))
        m.viewers.insert(sender);
    Message &stored = storeMessage(c, sender, m);
    // Recorded only once the message is stored, so a refused attempt can be repeated with the same
    // client id.
    if (!clientId.isEmpty())
        clientIds.insert(dedupeKey, stored.id);
    broadcastMessage(stored, QStringLiteral("message"));
    // Sending clears the draft; the sender's other devices learn it from the stream.
    if (!mem->draft.isEmpty()) {
        mem->draft = QJsonObject();
        emitUpdate(sender,
                   QJsonObject{{kType, QStringLiteral("draft")},
                               {kChatId, c.id},
                               {QStringLiteral("draft"), QJsonValue::Null}});
    }
    return &stored;
}

// Builds a separate view for each recipient, because messageView depends on who is looking, and
// passes over members who may not see the message. The type tells a new message from an edit, as
// in pinTo.
void ServerImpl::broadcastMessage(const Message &m, const QString &type)
{
    auto c = chats.find(m.chatId);
    if (c == chats.end())
        return;
    for (qint64 uid : c->memberOrder)
        if (visibleTo(m, uid))
            emitUpdate(uid, QJsonObject{{kType, type}, {QStringLiteral("message"), messageView(m, uid)}});
}

// Sends each member their own full view of the chat with its users. broadcastChatInfo is the
// lighter form for changes that look the same to everybody.
void ServerImpl::broadcastChat(const Chat &c)
{
    for (qint64 uid : c.memberOrder) {
        const QJsonObject cu = chatWithUsers(c, uid);
        emitUpdate(uid,
                   QJsonObject{{kType, QStringLiteral("chat")},
                               {QStringLiteral("chat"), cu.value(QStringLiteral("chat"))},
                               {QStringLiteral("users"), cu.value(QStringLiteral("users"))}});
    }
}

void ServerImpl::broadcastChatInfo(const Chat &c)
{
    // Built once and sent unchanged to all members, so it must hold nothing that depends on the
    // recipient, such as unread counts or drafts.
    const QJsonObject u{{kType, QStringLiteral("chat_info")},
                        {kChatId, c.id},
                        {QStringLiteral("title"), c.title},
                        {QStringLiteral("about"), c.about},
                        {QStringLiteral("avatar"), c.avatar},
                        {QStringLiteral("username"), c.username},
                        {QStringLiteral("members_count"), c.memberOrder.size()},
                        {QStringLiteral("owner_id"), c.ownerId},
                        {QStringLiteral("permissions"), c.perms.toJson()}};
    for (qint64 uid : c.memberOrder)
        emitUpdate(uid, u);
}

// Sorts each id into one of two results: removed from the world for everybody, or hidden from uid
// alone. Ids that are unknown, belong to another chat or are already invisible to uid are ignored,
// so repeating a request emits nothing new.
void ServerImpl::deleteMessagesFor(qint64 uid, Chat &c, const QList<qint64> &ids, bool forAll)
{
    auto mem = c.members.find(uid);
    if (mem == c.members.end())
        return;
    const bool admin = isAdminRole(mem->role);
    QList<qint64> removed, hidden;
    for (qint64 id : ids) {
        auto it = messages.find(id);
        if (it == messages.end() || it->second.chatId != c.id || !visibleTo(it->second, uid))
            continue;
        // In a private chat either side may delete the other's messages for both. Elsewhere it
        // takes the author or an admin.
        const bool mayForAll = c.type == QLatin1String("private") || c.type == QLatin1String("saved")
                || it->second.senderId == uid || admin;
        // Channel posts and the saved chat have one copy for everybody.
        const bool shared = c.type == QLatin1String("channel") || c.type == QLatin1String("saved");
        // A group member asking to delete someone else's message for all falls through to hiding
        // it for themselves. In a channel a reader without rights gets neither result, since a
        // shared post cannot be hidden for one person.
        if ((forAll || shared) && mayForAll) {
            // The iterator is dead after this, so the rights were worked out above. The id must
            // leave c.messages too, or the chat would go on listing a message that no longer
            // exists.
            messages.erase(it);
            c.messages.removeAll(id);
            removed.append(id);
        } else if (!shared) {
            it->second.hiddenFor.insert(uid);
            hidden.append(id);
        }
    }
    if (!removed.isEmpty())
        for (qint64 m : c.memberOrder)
            emitUpdate(m,
                       QJsonObject{{kType, QStringLiteral("messages_delete")},
                                   {kChatId, c.id},
                                   {QStringLiteral("ids"), idsArray(removed)}});
    if (!hidden.isEmpty())
        emitUpdate(uid,
                   QJsonObject{{kType, QStringLiteral("messages_delete")},
                               {kChatId, c.id},
                               {QStringLiteral("ids"), idsArray(hidden)}});
}

// Moves the reader's position forward, never back, and returns the remaining unread count through
// unread. The reader's devices are told in any case; the other members hear of it only if the
// position moved, the chat is no channel and the reader has read receipts on.
void ServerImpl::readChat(qint64 uid, Chat &c, qint64 maxId, qint64 *unread)
{
    auto mem = c.members.find(uid);
    if (mem == c.members.end()) {
        *unread = 0;
        return;
    }
    const qint64 last = c.messages.isEmpty() ? 0 : c.messages.last();
    // With a last id of 40 and a position of 30, a request for 50 becomes 40 and advances, while a
    // request for 20 changes nothing and is answered with 30. In an empty chat the limit is 0.
    maxId = qMin(maxId, last);
    const bool advanced = maxId > mem->readInboxMax;
    // Opening the chat clears a manual unread mark even when there was nothing new to read.
    mem->unreadMark = false;
    if (advanced)
        mem->readInboxMax = maxId;
    *unread = unreadFor(c, uid);
    // Every read post is echoed to every device of the reader, the posting one included, even
    // when it moved nothing: a server may do so, and a client must not answer its own echo.
    emitUpdate(uid,
               QJsonObject{{kType, QStringLiteral("read_inbox")},
                           {kChatId, c.id},
                           {QStringLiteral("max_id"), mem->readInboxMax},
                           {QStringLiteral("unread"), *unread}});
    if (!advanced)
        return;
    if (c.type == QLatin1String("channel")) {
        // Channels record viewers instead of sending receipts. The walk goes from the newest post
        // back and can stop early because ids rise: for maxId 5000 it marks posts 5000 down to
        // 4001. That is a span of ids, not of posts, so it may cover far fewer than 1000 of them.
        for (auto i = c.messages.size() - 1; i >= 0 && c.messages[i] > maxId - 1000; --i) {
            auto m = messages.find(c.messages[i]);
            if (m != messages.end() && c.messages[i] <= maxId)
                m->second.viewers.insert(uid);
        }
        return;
    }
    // With receipts off the reader's own count has already moved, but neither the shown position
    // nor the delivered one follows.
    if (!users.value(uid).settings.readReceipts)
        return;
    mem->readShownMax = qMax(mem->readShownMax, maxId);
    // What has been read has also been delivered, so a later ackChat for the same or a lower id
    // has nothing to report.
    if (c.type == QLatin1String("private"))
        mem->deliveredMax = qMax(mem->deliveredMax, maxId);
    for (qint64 other : c.memberOrder)
        if (other != uid)
            emitUpdate(other,
                       QJsonObject{{kType, QStringLiteral("read_outbox")},
                                   {kChatId, c.id},
                                   {QStringLiteral("max_id"), maxId}});
}

// Records delivery, which is tracked only in private chats. Like the read position it is capped at
// the last message and only rises, so a late or repeated acknowledgement emits nothing.
void ServerImpl::ackChat(qint64 uid, Chat &c, qint64 maxId)
{
    auto mem = c.members.find(uid);
    if (mem == c.members.end() || c.type != QLatin1String("private"))
        return;
    const qint64 last = c.messages.isEmpty() ? 0 : c.messages.last();
    maxId = qMin(maxId, last);
    if (maxId <= mem->deliveredMax)
        return;
    mem->deliveredMax = maxId;
    for (qint64 other : c.memberOrder)
        if (other != uid)
            emitUpdate(other,
                       QJsonObject{{kType, QStringLiteral("delivered")},
                                   {kChatId, c.id},
                                   {QStringLiteral("max_id"), maxId}});
}

void ServerImpl::reactTo(qint64 uid, Message &m, const QString &emoji)
{
    // A user has at most one reaction on a message: the old one goes first, and an empty emoji
    // leaves it at that. A changed reaction therefore moves to the end of the list.
    m.reactions.removeIf([uid](const auto &r) { return r.first == uid; });
    if (!emoji.isEmpty())
        m.reactions.append({uid, emoji});
    auto c = chats.find(m.chatId);
    if (c == chats.end())
        return;
    for (qint64 member : c->memberOrder) {
        if (!visibleTo(m, member))
            continue;
        // The list is taken from the view made for this member, while actor_id and emoji are the
        // same for all recipients.
        const QJsonObject view = messageView(m, member);
        emitUpdate(member,
                   QJsonObject{{kType, QStringLiteral("reactions")},
                               {kChatId, m.chatId},
                               {QStringLiteral("id"), m.id},
                               {QStringLiteral("actor_id"), uid},
                               {QStringLiteral("emoji"), emoji},
                               {QStringLiteral("reactions"), view.value(QStringLiteral("reactions")).toArray()}});
    }
}

// A repeated pin stops here, so it does not post a second notice. Unpinning sends just the edit,
// and the saved chat gets no notice for either.
void ServerImpl::pinTo(qint64 uid, Message &m, bool pinned)
{
    if (m.pinned == pinned)
        return;
    m.pinned = pinned;
    broadcastMessage(m, QStringLiteral("message_edit"));
    auto c = chats.find(m.chatId);
    if (pinned && c != chats.end() && c->type != QLatin1String("saved"))
        serviceMessage(*c, uid, QJsonObject{{QStringLiteral("a"), QStringLiteral("pin")}});
}

// Only tells the user's devices that the chat is gone. Taking the user out of members and
// memberOrder is up to the caller, as leaveChat and removeMember do beforehand.
void ServerImpl::removeChatFor(qint64 uid, Chat &c)
{
    emitUpdate(uid, QJsonObject{{kType, QStringLiteral("chat_delete")}, {kChatId, c.id}});
}

void ServerImpl::deleteChatForAll(Chat &c)
{
    // Copied out because chats.remove() below destroys c, and both are needed afterwards for the
    // updates. For the same reason callers must not touch their reference once this returns.
    const qint64 id = c.id;
    const QList<qint64> members = c.memberOrder;
    for (qint64 mid : c.messages)
        messages.erase(mid);
    chats.remove(id);
    for (qint64 uid : members)
        emitUpdate(uid, QJsonObject{{kType, QStringLiteral("chat_delete")}, {kChatId, id}});
}

// Either erases the messages for everybody, which the saved chat always does, or moves a mark for
// one member and leaves the messages stored for the others.
void ServerImpl::clearHistory(qint64 uid, Chat &c, bool forAll)
{
    // Taken before the list is cleared, since the update tells clients up to which id to drop
    // messages.
    const qint64 maxId = c.messages.isEmpty() ? 0 : c.messages.last();
    const QJsonObject u{{kType, QStringLiteral("history_clear")}, {kChatId, c.id}, {QStringLiteral("max_id"), maxId}};
    if (forAll || c.type == QLatin1String("saved")) {
        for (qint64 mid : c.messages)
            messages.erase(mid);
        c.messages.clear();
        for (qint64 m : c.memberOrder)
            emitUpdate(m, u);
        return;
    }
    auto mem = c.members.find(uid);
    if (mem == c.members.end())
        return;
    mem->clearedMax = maxId;
    // The read position follows the cleared mark, so it does not stay behind messages the member
    // has wiped.
    mem->readInboxMax = qMax(mem->readInboxMax, maxId);
    emitUpdate(uid, u);
}

void ServerImpl::relayTyping(qint64 uid, qint64 chatId, const QString &action)
{
    auto c = chats.find(chatId);
    if (c == chats.end() || !c->isMember(uid) || c->type == QLatin1String("channel")
        || c->type == QLatin1String("saved"))
        return;
    // Sent straight through sendToUser as a frame keyed by "t", like the logout frame, and not as
    // an update through emitUpdate.
    const QJsonObject f{{QStringLiteral("t"), QStringLiteral("typing")},
                        {kChatId, chatId},
                        {QStringLiteral("user_id"), uid},
                        {QStringLiteral("action"), action}};
    for (qint64 m : c->memberOrder)
        if (m != uid)
            sendToUser(m, f);
}

// Changes only the keys present in body. The work is done on a copy that replaces the user at the
// end, so a bad avatar also discards a valid new name from the same request. uid must exist,
// because users[uid] would insert a blank user otherwise.
void ServerImpl::patchProfile(qint64 uid, const QJsonObject &body, QString *error)
{
    User &u = users[uid];
    User next = u;
    if (body.contains(QStringLiteral("name"))) {
        next.name = body.value(QStringLiteral("name")).toString().trimmed();
        if (next.name.size() > 64) {
            *error = QStringLiteral("Имя слишком длинное");
            return;
        }
    }
    if (body.contains(QStringLiteral("bio")))
        next.bio = body.value(QStringLiteral("bio")).toString();
    if (body.contains(QStringLiteral("username"))) {
        QString name = body.value(QStringLiteral("username")).toString().trimmed();
        // One leading "@" is dropped: "@alice" is stored as "alice", and a lone "@" becomes empty
        // and clears the username.
        if (name.startsWith(QLatin1Char('@')))
            name.remove(0, 1);
        const QString err = usernameError(name, uid, 0);
        if (!err.isEmpty()) {
            *error = err;
            return;
        }
        next.username = name;
    }
    if (body.contains(QStringLiteral("avatar"))) {
        const QString a = body.value(QStringLiteral("avatar")).toString();
        // An empty string removes the avatar; anything else must be the id of a stored file.
        if (!a.isEmpty() && !files.contains(a)) {
            *error = QStringLiteral("Файл не найден");
            return;
        }
        next.avatar = a;
    }
    u = next;
    emitUpdate(uid, QJsonObject{{kType, QStringLiteral("user")}, {QStringLiteral("user"), userView(uid, uid)}});
    for (qint64 peer : peersOf(uid))
        emitUpdate(peer, QJsonObject{{kType, QStringLiteral("user")}, {QStringLiteral("user"), userView(uid, peer)}});
}

// All or nothing: the values collect in a copy, and the first unknown key or unfit value ends the
// call with nothing changed.
void ServerImpl::patchSettings(qint64 uid, const QJsonObject &body, QString *error)
{
    AccountSettings s = users[uid].settings;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
        // The value is tested together with the key, so a known key with a bad value, such as an
        // account_ttl of 5, falls through to the same error as an unknown key.
        if (k == QLatin1String("last_seen")
            && QStringList{QStringLiteral("everyone"), QStringLiteral("contacts"), QStringLiteral("nobody")}.contains(
                    v.toString())) {
            s.lastSeen = v.toString();
        } else if (k == QLatin1String("groups")
                   && QStringList{QStringLiteral("everyone"), QStringLiteral("contacts")}.contains(v.toString())) {
            s.groups = v.toString();
        } else if (k == QLatin1String("read_receipts") && v.isBool()) {
            s.readReceipts = v.toBool();
        } else if (k == QLatin1String("account_ttl") && QList<qint64>{1, 3, 6, 12, 24}.contains(toInt(v, -1))) {
            s.accountTtl = int(toInt(v));
        } else {
            *error = QStringLiteral("Недопустимое значение настройки");
            return;
        }
    }
    users[uid].settings = s;
    emitUpdate(uid, QJsonObject{{kType, QStringLiteral("settings")}, {QStringLiteral("settings"), s.toJson()}});
}

// Signs one device out: revokes its token, closes its sockets and tells the account's remaining
// devices.
void ServerImpl::logoutDevice(Device &d, bool sendLogoutFrame)
{
    // Kept because the field is zeroed below, while the final update still needs to know whose
    // device this was.
    const qint64 uid = d.userId;
    revokeToken(d);
    d.userId = 0;
    // Must come before the sockets are closed, or the device could not receive the frame.
    if (sendLogoutFrame)
        sendToDevice(d.id, QJsonObject{{QStringLiteral("t"), QStringLiteral("logout")}});
    for (WsClient &s : sockets)
        if (s.deviceRecordId == d.id && s.ws)
            s.ws->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("signed out"));
    if (uid && users.contains(uid))
        emitUpdate(uid,
                   QJsonObject{{kType, QStringLiteral("device")},
                               {QStringLiteral("event"), QStringLiteral("removed")},
                               {QStringLiteral("device"), deviceView(d, 0)}});
}

// Signs the account out everywhere and, with deleteIt, marks it deleted. The user record stays, so
// messages and member lists that hold the id still resolve; the cleared username becomes free for
// others.
void ServerImpl::detachAccount(qint64 uid, bool deleteIt)
{
    for (Device &d : devices)
        if (d.userId == uid)
            logoutDevice(d, true);
    if (!deleteIt)
        return;
    User &u = users[uid];
    u.deleted = true;
    u.username.clear();
    for (qint64 peer : peersOf(uid))
        emitUpdate(peer, QJsonObject{{kType, QStringLiteral("user")}, {QStringLiteral("user"), userView(uid, peer)}});
}

// Returns true for someone already in, without any update, and false for private and saved chats,
// which cannot be joined.
bool ServerImpl::joinChat(qint64 uid, Chat &c)
{
    if (c.isMember(uid))
        return true;
    if (c.type != QLatin1String("group") && c.type != QLatin1String("channel"))
        return false;
    addMember(c, uid, QStringLiteral("member"));
    // The newcomer gets the whole chat before the "join" notice and the new member count, so their
    // client knows the chat those refer to.
    const QJsonObject cu = chatWithUsers(c, uid);
    emitUpdate(uid,
               QJsonObject{{kType, QStringLiteral("chat")},
                           {QStringLiteral("chat"), cu.value(QStringLiteral("chat"))},
                           {QStringLiteral("users"), cu.value(QStringLiteral("users"))}});
    if (c.type == QLatin1String("group"))
        serviceMessage(c, uid, QJsonObject{{QStringLiteral("a"), QStringLiteral("join")}});
    broadcastChatInfo(c);
    return true;
}

// The member is taken out before the notice is posted, so the "leave" message reaches only those
// who stay; the leaver gets chat_delete instead.
void ServerImpl::leaveChat(qint64 uid, Chat &c)
{
    if (!c.isMember(uid))
        return;
    const bool wasOwner = c.ownerId == uid;
    c.members.remove(uid);
    c.memberOrder.removeAll(uid);
    removeChatFor(uid, c);
    // When the last member goes, the chat goes too. c is destroyed by the call, hence the
    // immediate return.
    if (c.memberOrder.isEmpty()) {
        deleteChatForAll(c);
        return;
    }
    if (wasOwner) {
        // Ownership passes to the first admin, else to the longest-standing member.
        qint64 heir = 0;
        for (qint64 m : c.memberOrder)
            if (c.members[m].role == QLatin1String("admin")) {
                heir = m;
                break;
            }
        // addMember appends, so the first entry is the earliest to join, and the empty case has
        // already returned. With order 5, 8, 9 and 9 an admin, 9 inherits; without admins 5 does.
        if (!heir)
            heir = c.memberOrder.first();
        c.ownerId = heir;
        c.members[heir].role = QStringLiteral("owner");
    }
    if (c.type == QLatin1String("group"))
        serviceMessage(c, uid, QJsonObject{{QStringLiteral("a"), QStringLiteral("leave")}});
    broadcastChatInfo(c);
}

// Adds those who allow it and appends the refused to skipped. Existing members appear in neither
// list, and a repeated id counts once, being a member by its second turn: for 4, 4, 7, where 7 has
// blocked the actor, 4 is added and 7 skipped.
QList<qint64> ServerImpl::addMembersTo(qint64 actor, Chat &c, const QList<qint64> &ids, QList<qint64> *skipped)
{
    QList<qint64> added;
    for (qint64 uid : ids) {
        if (c.isMember(uid))
            continue;
        if (!mayJoinGroup(actor, uid)) {
            skipped->append(uid);
            continue;
        }
        addMember(c, uid, QStringLiteral("member"));
        added.append(uid);
    }
    if (added.isEmpty())
        return added;
    // A second pass, so that each newcomer's view of the chat is built when all the others added
    // with them are already in.
    for (qint64 uid : added) {
        const QJsonObject cu = chatWithUsers(c, uid);
        emitUpdate(uid,
                   QJsonObject{{kType, QStringLiteral("chat")},
                               {QStringLiteral("chat"), cu.value(QStringLiteral("chat"))},
                               {QStringLiteral("users"), cu.value(QStringLiteral("users"))}});
    }
    if (c.type == QLatin1String("group"))
        serviceMessage(
                c, actor,
                QJsonObject{{QStringLiteral("a"), QStringLiteral("add")}, {QStringLiteral("users"), idsArray(added)}});
    broadcastChatInfo(c);
    return added;
}

// Does nothing for the owner, whose departure has to go through leaveChat, where ownership is
// handed on.
void ServerImpl::removeMember(qint64 actor, Chat &c, qint64 uid)
{
    if (!c.isMember(uid) || uid == c.ownerId)
        return;
    c.members.remove(uid);
    c.memberOrder.removeAll(uid);
    // The removed user is no longer in memberOrder, so the two broadcasts below miss them and this
    // is their only word of it.
    removeChatFor(uid, c);
    if (c.type == QLatin1String("group"))
        serviceMessage(c, actor,
                       QJsonObject{{QStringLiteral("a"), QStringLiteral("remove")}, {QStringLiteral("user"), uid}});
    broadcastChatInfo(c);
}

Response ServerImpl::err(int status, const QString &error, const QString &code) const
{
    return Response::error(status, error, code);
}

// Takes the content either from bytes or, when that is null, by moving the file at srcPath, which
// is then gone from its old place. Returns the new id, or an empty string on failure, in which
// case nothing is registered in files.
QString ServerImpl::storeFile(const QString &srcPath, const QByteArray *bytes, const QString &name, const QString &mime,
                              qint64 owner)
{
    StoredFile f;
    // The counter keeps ids distinct, and the id doubles as the file name inside the storage
    // directory.
    f.id = QStringLiteral("f%1_%2").arg(nextFile++).arg(randomHex(10));
    f.name = name;
    f.mime = mime;
    f.ownerId = owner;
    f.path = QDir(storage.path()).filePath(f.id);
    if (bytes) {
        QFile out(f.path);
        // A short write counts as a failure too, so a registered size matches what was handed
        // over.
        if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size())
            return {};
        f.size = bytes->size();
    } else {
        if (!QFile::rename(srcPath, f.path))
            return {};
        f.size = QFileInfo(f.path).size();
    }
    files.insert(f.id, f);
    return f.id;
}

} // namespace testserver
