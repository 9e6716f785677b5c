// Chat and message endpoints: creation, details, per-user flags, read marks, drafts, history, sending,
// deleting, forwarding, membership, invite links, edits, reactions and pins.

#include "server_p.h"

namespace testserver {

namespace {

// Serves calls on a single chat or message for a device that route has already identified.
// routeChats handles creation first, then finds the chat, lets outsiders read and join public
// ones, and turns non-members away, so the code below that point relies on a membership.
// routeMessages starts from a message id and finds the chat through it. Rights come from the
// member's role, the chat type and the group's permissions. Changes are made on the shared chats
// and messages, and the broadcast and update helpers pass them on to clients.
const QString kType = QStringLiteral("type");
const QString kChatId = QStringLiteral("chat_id");

// The unnamed namespace keeps this separate from the helper of the same name in
// routes_account.cpp. False means that the segment is missing or not a number, so the path is not
// of the id form.
bool segId(const QStringList &seg, int i, qint64 *out)
{
    if (seg.size() <= i)
        return false;
    bool ok = false;
    *out = seg[i].toLongLong(&ok);
    return ok;
}

// The owner passes as an admin too, so code that must tell the two apart compares the role text
// itself.
bool isAdminRole(const QString &role) { return role == QLatin1String("owner") || role == QLatin1String("admin"); }

// Keeps the order and any duplicates, and drops entries that readInt refuses. A value that is not
// an array gives an empty list, so callers need no check of their own.
QList<qint64> idList(const QJsonValue &v)
{
    QList<qint64> out;
    for (const QJsonValue &x : v.toArray()) {
        qint64 id = 0;
        if (readInt(x, &id))
            out.append(id);
    }
    return out;
}

// Marked url entities are tried first, then plain prefixes in the text, so a link typed without an
// entity is found too. The text test is case-sensitive.
bool isLinkMessage(const QJsonObject &m)
{
    for (const QJsonValue &e : m.value(QStringLiteral("entities")).toArray())
        if (e.toObject().value(kType).toString() == QLatin1String("url"))
            return true;
    const QString t = m.value(QStringLiteral("text")).toString();
    return t.contains(QLatin1String("http://")) || t.contains(QLatin1String("https://"))
            || t.contains(QLatin1String("www."));
}

// Works on the JSON view of a message, which the caller has to build first. An unknown filter name
// lets each message through, as if no filter had been given.
bool matchesFilter(const QJsonObject &m, const QString &filter)
{
    const QString type = m.value(kType).toString();
    if (filter == QLatin1String("media"))
        return type == QLatin1String("photo") || type == QLatin1String("video") || type == QLatin1String("gif");
    if (filter == QLatin1String("files"))
        return type == QLatin1String("file") || type == QLatin1String("audio");
    if (filter == QLatin1String("voice"))
        return type == QLatin1String("voice");
    if (filter == QLatin1String("links"))
        return isLinkMessage(m);
    return true;
}

} // namespace

// Collects the messages the viewer may see, oldest first, then cuts one window out of that list:
// before, after or around an id, or the newest ones. Hidden and filtered messages are dropped
// before the cut, so a page is not shortened by them. If several anchors are sent, before wins
// over after, and after over around.
Response ServerImpl::historyPage(const Chat &c, qint64 viewer, const QUrlQuery &q) const
{
    bool ok = false;
    qint64 limit = q.queryItemValue(QStringLiteral("limit")).toLongLong(&ok);
    // A missing, unreadable, zero or negative limit gives 50; anything above 200 is cut to 200.
    if (!ok || limit <= 0)
        limit = 50;
    limit = qMin<qint64>(limit, 200);
    const QString filter = q.queryItemValue(QStringLiteral("filter"));
    const bool pinnedOnly = q.queryItemValue(QStringLiteral("pinned")) == QLatin1String("1");
    QList<const Message *> visible;
    for (qint64 id : c.messages) {
        auto it = messages.find(id);
        // An id in c.messages without a stored message is passed over.
        if (it == messages.end() || !visibleTo(it->second, viewer))
            continue;
        if (pinnedOnly && !it->second.pinned)
            continue;
        // Building the view costs more than the tests above, so it comes last and only when a
        // filter was given.
        if (!filter.isEmpty() && !matchesFilter(messageView(it->second, viewer), filter))
            continue;
        visible.append(&it->second);
    }
    // Gives the index of the first visible message whose id is at least the given one, or the list
    // size if there is none. The binary search needs visible in ascending id order, so c.messages
    // has to be kept in that order.
    const auto lowerIndex = [&](qint64 id) {
        return int(std::lower_bound(visible.begin(), visible.end(), id,
                                    [](const Message *m, qint64 v) { return m->id < v; })
                   - visible.begin());
    };
    // The window is half-open: from is included, to is not. The starting values cover the whole
    // list, and the last branch relies on that to take the newest messages.
    qsizetype from = 0, to = visible.size();
    qint64 anchor = 0;
    if (q.hasQueryItem(QStringLiteral("before"))
        && (anchor = q.queryItemValue(QStringLiteral("before")).toLongLong()) > 0) {
        // The anchor itself is left out. With ids 10, 20, 30, 40, before=30 and limit 1, to is 2
        // and from is 1, so the page holds just 20. A zero or unreadable before does not reach
        // this branch.
        to = lowerIndex(anchor);
        from = qMax<qsizetype>(0, to - limit);
    } else if (q.hasQueryItem(QStringLiteral("after")) && q.queryItemValue(QStringLiteral("after")).toLongLong(&ok) >= 0
               && ok) {
        anchor = q.queryItemValue(QStringLiteral("after")).toLongLong();
        // Adding one leaves out the anchor, and after=0 starts at the oldest message. The
        // condition tests ok because unreadable text also parses as 0 and would otherwise look
        // like such a request.
        from = lowerIndex(anchor + 1);
        to = qMin<qsizetype>(visible.size(), from + limit);
    } else if (q.hasQueryItem(QStringLiteral("around"))) {
        anchor = q.queryItemValue(QStringLiteral("around")).toLongLong();
        const int at = lowerIndex(anchor);
        // Puts up to half a page before the anchor. Close to the newest end the page would come
        // out short, so from is then moved back: with 10 messages, limit 4 and the anchor at index
        // 9, from is 7 and to is 10, and the last step makes from 6.
        from = qMax<qsizetype>(0, at - limit / 2);
        to = qMin<qsizetype>(visible.size(), from + limit);
        from = qMax<qsizetype>(0, to - limit);
    } else {
        from = qMax<qsizetype>(0, to - limit);
    }
    QJsonArray list;
    // Gathers the people the page refers to: the viewer, the senders, the authors of replied-to
    // messages and the users named in forwards. The set keeps each of them once.
    QSet<qint64> ids{viewer};
    for (qsizetype i = from; i < to; ++i) {
        const Message *m = visible[i];
        list.append(messageView(*m, viewer));
        ids.insert(m->senderId);
        if (m->replyTo) {
            // Looked up among all messages, because the one replied to may lie outside this page.
            // If it is gone, no author is added.
            auto r = messages.find(m->replyTo);
            if (r != messages.end())
                ids.insert(r->second.senderId);
        }
        const qint64 fwdUser = m->fwd.value(QStringLiteral("user_id")).toInteger();
        if (fwdUser)
            ids.insert(fwdUser);
    }
    return Response::json(
            200, QJsonObject{{QStringLiteral("messages"), list}, {QStringLiteral("users"), usersArray(ids, viewer)}});
}

bool ServerImpl::routeChats(Device *dev, const Request &req, const QStringList &seg, Response &out)
{
    // The bare chat list has only one segment and belongs to routeAccount.
    if (seg.value(0) != QLatin1String("chats") || seg.size() < 2)
        return false;
    const qint64 uid = dev->userId;
    const QByteArray &m = req.method;
    const QJsonObject body = req.json();
    const QString s1 = seg.value(1);

    // ---- creation
    if (seg.size() == 2 && m == "POST" && s1 == QLatin1String("private")) {
        const qint64 other = toInt(body.value(QStringLiteral("user_id")));
        // contains() goes first because users[other] would create an empty user for an unknown id.
        if (!users.contains(other) || users[other].deleted) {
            out = err(404, QStringLiteral("Пользователь не найден"), QStringLiteral("not_found"));
            return true;
        }
        const qint64 id = privateChatFor(uid, other);
        Chat &c = chats[id];
        // An earlier delete for oneself may have hidden this chat; clearing the flag brings it
        // back into the caller's list. The other member's flag is left alone.
        c.members[uid].hidden = false;
        const QJsonObject cu = chatWithUsers(c, uid);
        emitUpdate(uid,
                   QJsonObject{{kType, QStringLiteral("chat")},
                               {QStringLiteral("chat"), cu.value(QStringLiteral("chat"))},
                               {QStringLiteral("users"), cu.value(QStringLiteral("users"))}});
        out = Response::json(200, cu);
        return true;
    }
    if (seg.size() == 2 && m == "POST" && (s1 == QLatin1String("group") || s1 == QLatin1String("channel"))) {
        const QString title = body.value(QStringLiteral("title")).toString().trimmed();
        if (title.isEmpty() || title.size() > 128) {
            out = err(400, QStringLiteral("Укажите название"), QStringLiteral("bad_title"));
            return true;
        }
        const bool channel = s1 == QLatin1String("channel");
        QString username = body.value(QStringLiteral("username")).toString().trimmed();
        if (channel && !username.isEmpty()) {
            // Checked for channels only. A username sent for a group is ignored, and an empty one
            // is stored below.
            const QString e = usernameError(username, 0, 0);
            if (!e.isEmpty()) {
                out = err(400, e, QStringLiteral("bad_username"));
                return true;
            }
        }
        const QString avatar = body.value(QStringLiteral("avatar")).toString();
        if (!avatar.isEmpty() && !files.contains(avatar)) {
            out = err(400, QStringLiteral("Файл не найден"), QStringLiteral("bad_file"));
            return true;
        }
        // Nothing has been changed up to here, so a refusal above leaves no half-made chat behind.
        Chat &c = createChat(s1, uid, title);
        c.about = body.value(QStringLiteral("about")).toString();
        c.avatar = avatar;
        c.username = channel ? username : QString();
        addMember(c, uid, QStringLiteral("owner"));
        QList<qint64> added, skipped;
        if (!channel) {
            for (qint64 id : idList(body.value(QStringLiteral("member_ids")))) {
                // An id that is already in, such as the creator or a repeated entry, is counted
                // neither as added nor as skipped. That relies on the creator having been added
                // before this loop.
                if (c.isMember(id))
                    continue;
                if (mayJoinGroup(uid, id)) {
                    addMember(c, id, QStringLiteral("member"));
                    added.append(id);
                } else {
                    skipped.append(id);
                }
            }
        }
        const qint64 id = c.id;
        // The chat is announced before its first service message, so that clients know the chat by
        // the time the message arrives.
        broadcastChat(chats[id]);
        serviceMessage(chats[id], uid,
                       channel ? QJsonObject{{QStringLiteral("a"), QStringLiteral("create_channel")}}
                               : QJsonObject{{QStringLiteral("a"), QStringLiteral("create_group")},
                                             {QStringLiteral("title"), title},
                                             {QStringLiteral("users"), idsArray(added)}});
        QJsonObject reply = chatWithUsers(chats[id], uid);
        // Only groups read member_ids, so only their reply reports the ids that mayJoinGroup
        // refused.
        if (!channel)
            reply.insert(QStringLiteral("skipped"), idsArray(skipped));
        out = Response::json(200, reply);
        return true;
    }

    qint64 chatId = 0;
    // The creation words were handled above; any other text in place of an id is left unclaimed.
    if (!segId(seg, 1, &chatId))
        return false;
    auto cit = chats.find(chatId);
    if (cit == chats.end()) {
        out = err(404, QStringLiteral("Чат не найден"), QStringLiteral("not_found"));
        return true;
    }
    Chat &c = *cit;
    const bool member = c.isMember(uid);
    // Having a username is what makes a group or channel public, and it opens the details, the
    // history and joining to non-members.
    const bool isPublic
            = !c.username.isEmpty() && (c.type == QLatin1String("group") || c.type == QLatin1String("channel"));
    const QString s2 = seg.value(2);
    // Membership is tested first because members[uid] would add an entry for a stranger and so
    // turn them into a member. An outsider gets an empty role.
    const QString role = member ? c.members[uid].role : QString();
    const bool admin = member && isAdminRole(role);

    // Reads open to non-members of public chats.
    if (m == "GET" && seg.size() == 2) {
        if (!member && !isPublic) {
            out = err(403, QStringLiteral("Нет доступа к чату"), QStringLiteral("forbidden"));
            return true;
        }
        out = Response::json(200, chatWithUsers(c, uid));
        return true;
    }
    if (m == "GET" && s2 == QLatin1String("messages") && seg.size() == 3) {
        if (!member && !isPublic) {
            out = err(403, QStringLiteral("Нет доступа к чату"), QStringLiteral("forbidden"));
            return true;
        }
        out = historyPage(c, uid, req.query);
        return true;
    }
    if (m == "POST" && s2 == QLatin1String("join") && seg.size() == 3) {
        // Outsiders can join here only if the chat is public; for others the way in is an invite
        // token sent to the join endpoint. A member who calls this again is not stopped here, and
        // joinChat decides.
        if (!member && !isPublic) {
            out = err(403, QStringLiteral("Нет доступа к чату"), QStringLiteral("forbidden"));
            return true;
        }
        if (!joinChat(uid, c)) {
            out = err(400, QStringLiteral("К этому чату нельзя присоединиться"), QStringLiteral("cannot_join"));
            return true;
        }
        out = Response::json(200, chatWithUsers(chats[chatId], uid));
        return true;
    }
    if (!member) {
        out = err(403, QStringLiteral("Вы не участник этого чата"), QStringLiteral("forbidden"));
        return true;
    }
    // The check above guarantees that the entry exists, so operator[] only finds it. The branches
    // below change the caller's own flags through this reference.
    Member &mem = c.members[uid];

    if (seg.size() == 2 && m == "PATCH") {
        const bool group = c.type == QLatin1String("group");
        // In a group the editInfo permission lets plain members edit too; a channel needs an
        // admin. Private and saved chats are refused whatever the role.
        const bool mayEdit = admin || (group && c.perms.editInfo);
        if ((c.type != QLatin1String("group") && c.type != QLatin1String("channel")) || !mayEdit) {
            out = err(403, QStringLiteral("Недостаточно прав"), QStringLiteral("forbidden"));
            return true;
        }
        // Edits are gathered on a copy so that a refusal halfway changes nothing: a request with a
        // good title and a refused username leaves the old title in place. Keys that are absent
        // keep their values.
        Chat next = c;
        if (body.contains(QStringLiteral("title"))) {
            next.title = body.value(QStringLiteral("title")).toString().trimmed();
            if (next.title.isEmpty()) {
                out = err(400, QStringLiteral("Укажите название"), QStringLiteral("bad_title"));
                return true;
            }
        }
        if (body.contains(QStringLiteral("about")))
            next.about = body.value(QStringLiteral("about")).toString();
        if (body.contains(QStringLiteral("avatar"))) {
            next.avatar = body.value(QStringLiteral("avatar")).toString();
            if (!next.avatar.isEmpty() && !files.contains(next.avatar)) {
                out = err(400, QStringLiteral("Файл не найден"), QStringLiteral("bad_file"));
                return true;
            }
        }
        if (body.contains(QStringLiteral("username"))) {
            // Stricter than the other fields, since the username decides whether outsiders can
            // read the chat.
            if (role != QLatin1String("owner")) {
                out = err(403, QStringLiteral("Имя чата меняет только владелец"), QStringLiteral("forbidden"));
                return true;
            }
            QString name = body.value(QStringLiteral("username")).toString().trimmed();
            if (name.startsWith(QLatin1Char('@')))
                name.remove(0, 1);
            const QString e = usernameError(name, 0, c.id);
            if (!e.isEmpty()) {
                out = err(400, e, QStringLiteral("bad_username"));
                return true;
            }
            next.username = name;
        }
        if (body.contains(QStringLiteral("permissions"))) {
            // editInfo alone is not enough here, or a plain member could use it to grant further
            // permissions.
            if (!admin || !group) {
                out = err(403, QStringLiteral("Недостаточно прав"), QStringLiteral("forbidden"));
                return true;
            }
            const QJsonObject p = body.value(QStringLiteral("permissions")).toObject();
            // toBool takes the current value as its default, so a missing or non-boolean entry
            // leaves that permission as it was.
            next.perms.send = p.value(QStringLiteral("send")).toBool(next.perms.send);
            next.perms.media = p.value(QStringLiteral("media")).toBool(next.perms.media);
            next.perms.addUsers = p.value(QStringLiteral("add_users")).toBool(next.perms.addUsers);
            next.perms.pin = p.value(QStringLiteral("pin")).toBool(next.perms.pin);
            next.perms.editInfo = p.value(QStringLiteral("edit_info")).toBool(next.perms.editInfo);
        }
        // Compared before the copy back, because afterwards c and next hold the same values.
        const bool titleChanged = next.title != c.title, avatarChanged = next.avatar != c.avatar;
        c.title = next.title;
        c.about = next.about;
        c.avatar = next.avatar;
        c.username = next.username;
        c.perms = next.perms;
        broadcastChatInfo(c);
        // Only groups get a service message for a new title or avatar; in a channel the change is
        // spread by broadcastChatInfo alone.
        if (titleChanged && group)
            serviceMessage(
                    c, uid,
                    QJsonObject{{QStringLiteral("a"), QStringLiteral("title")}, {QStringLiteral("title"), c.title}});
        if (avatarChanged && group)
            serviceMessage(c, uid, QJsonObject{{QStringLiteral("a"), QStringLiteral("avatar")}});
        out = Response::json(200, chatWithUsers(chats[chatId], uid));
        return true;
    }
    if (seg.size() == 2 && m == "DELETE") {
        // The effect depends on the chat type. A private chat is deleted for both sides with
        // for_all=1 and hidden for the caller without it; a saved chat is deleted either way. A
        // group or channel is deleted by its owner with for_all=1, while others who ask for that
        // are refused; without it the caller just leaves.
        const bool forAll = req.query.queryItemValue(QStringLiteral("for_all")) == QLatin1String("1");
        if (c.type == QLatin1String("private") && forAll) {
            deleteChatForAll(c);
        } else if (c.type == QLatin1String("private")) {
            mem.hidden = true;
            // The clear mark moves to the last message id, or to 0 in an empty chat. The read mark
            // is raised to match but not lowered: read up to 50 with a last id of 80 gives 80.
            mem.clearedMax = c.messages.isEmpty() ? 0 : c.messages.last();
            mem.readInboxMax = qMax(mem.readInboxMax, mem.clearedMax);
            removeChatFor(uid, c);
        } else if (c.type == QLatin1String("saved") || (forAll && role == QLatin1String("owner"))) {
            deleteChatForAll(c);
        } else if (forAll) {
            out = err(403, QStringLiteral("Удалить чат для всех может только владелец"), QStringLiteral("forbidden"));
            return true;
        } else {
            leaveChat(uid, c);
        }
        out = Response::json(200, {});
        return true;
    }

    if (s2 == QLatin1String("settings") && m == "PATCH") {
        // The code below looks at the first key only, so a second setting would be dropped without
        // notice if it were let through.
        if (body.size() != 1) {
            out = err(400, QStringLiteral("Ожидается одна настройка"), QStringLiteral("bad_setting"));
            return true;
        }
        const QString key = body.begin().key();
        const QJsonValue v = body.begin().value();
        // Each key is accepted only with its own JSON type; a known key with the wrong type ends
        // in the same error as an unknown one.
        if (key == QLatin1String("muted_until") && v.isDouble()) {
            mem.mutedUntil = toInt(v);
        } else if (key == QLatin1String("pinned") && v.isBool()) {
            // Stores a rising number instead of a plain flag: each pin takes the next value of the
            // user's counter, so a later pin has a larger number and 0 means not pinned. Pinning a
            // pinned chat again gives it a new, higher number.
            mem.pinned = v.toBool() ? ++users[uid].pinCounter : 0;
        } else if (key == QLatin1String("archived") && v.isBool()) {
            mem.archived = v.toBool();
        } else if (key == QLatin1String("unread_mark") && v.isBool()) {
            mem.unreadMark = v.toBool();
        } else {
            out = err(400, QStringLiteral("Недопустимая настройка"), QStringLiteral("bad_setting"));
            return true;
        }
        const QJsonObject cu = chatWithUsers(c, uid);
        // These settings belong to one membership, so the update goes to the caller's devices and
        // not to the other members.
        emitUpdate(uid,
                   QJsonObject{{kType, QStringLiteral("chat")},
                               {QStringLiteral("chat"), cu.value(QStringLiteral("chat"))},
                               {QStringLiteral("users"), cu.value(QStringLiteral("users"))}});
        out = Response::json(200, cu);
        return true;
    }
    if (s2 == QLatin1String("read") && m == "POST") {
        qint64 unread = 0;
        readChat(uid, c, toInt(body.value(QStringLiteral("max_id"))), &unread);
        out = Response::json(200, QJsonObject{{QStringLiteral("unread"), unread}});
        return true;
    }
    if (s2 == QLatin1String("draft") && m == "PUT") {
        const QString text = body.value(QStringLiteral("text")).toString();
        const qint64 replyTo = toInt(body.value(QStringLiteral("reply_to")));
        QJsonObject u{{kType, QStringLiteral("draft")}, {kChatId, c.id}};
        // Text made up only of blanks removes the draft together with its reply. Clients are sent
        // an explicit null, which tells them to clear it. Other text is stored as typed, without
        // trimming.
        if (text.trimmed().isEmpty()) {
            mem.draft = QJsonObject();
            u.insert(QStringLiteral("draft"), QJsonValue::Null);
        } else {
            mem.draft = QJsonObject{{QStringLiteral("text"), text},
                                    {QStringLiteral("reply_to"), replyTo},
                                    {QStringLiteral("date"), nowSecs()}};
            u.insert(QStringLiteral("draft"), mem.draft);
        }
        emitUpdate(uid, u);
        out = Response::json(200, {});
        return true;
    }
    if (s2 == QLatin1String("messages") && seg.size() == 3 && m == "POST") {
        QString e;
        int status = 400;
        // A null result means refusal, with the text in e. status starts at 400 and keeps that
        // value unless postMessage sets another.
        Message *msg = postMessage(uid, c, body, &e, &status);
        out = msg ? Response::json(200, QJsonObject{{QStringLiteral("message"), messageView(*msg, uid)}})
                  : err(status, e, QStringLiteral("send_failed"));
        return true;
    }
    if (s2 == QLatin1String("messages") && seg.value(3) == QLatin1String("delete") && m == "POST") {
        deleteMessagesFor(uid, c, idList(body.value(QStringLiteral("ids"))),
                          body.value(QStringLiteral("for_all")).toBool());
        out = Response::json(200, {});
        return true;
    }
    if (s2 == QLatin1String("forward") && m == "POST") {
        const qint64 fromId = toInt(body.value(QStringLiteral("from_chat_id")));
        auto src = chats.find(fromId);
        const bool srcPublic = src != chats.end() && !src->username.isEmpty();
        // An unknown source and one closed to the caller give the same answer, so the reply does
        // not reveal which chats exist. A source with a username is open to non-members.
        if (src == chats.end() || (!src->isMember(uid) && !srcPublic)) {
            out = err(403, QStringLiteral("Нет доступа к исходному чату"), QStringLiteral("forbidden"));
            return true;
        }
        QList<qint64> ids = idList(body.value(QStringLiteral("ids")));
        const QJsonArray clientIdList = body.value(QStringLiteral("client_ids")).toArray();
        QList<QPair<qint64, QString>> pairs;
        for (int i = 0; i < ids.size(); ++i)
            pairs.append({ids[i], clientIdList.at(i).toString()});
        // Sorting by id posts the copies in the order of the originals, however the client listed
        // them. The pairs are built before the sort so that a client id moves along with its
        // message; a missing one becomes an empty string.
        std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // The source chat, and each message below, is copied because postMessage changes the
        // shared data while the loop is still reading it. The target may even be the source chat
        // itself.
        const Chat source = *src;
        for (const auto &p : pairs) {
            auto it = messages.find(p.first);
            // Unsuitable ids are passed over without an error. Comparing chatId matters: access
            // was checked for fromId only, so a message from another chat must not get through.
            if (it == messages.end() || it->second.chatId != fromId || it->second.type == QLatin1String("service")
                || !visibleTo(it->second, uid))
                continue;
            const Message orig = it->second;
            // A message that was itself forwarded keeps its first origin: if B forwards A's
            // message and C forwards B's copy, the result still names A.
            QJsonObject fwd = orig.fwd;
            if (fwd.isEmpty()) {
                // A channel post is credited to the channel and not to the person who wrote it.
                // Elsewhere the sender is named, and users.value() gives a blank name for an
                // unknown account without adding one.
                if (source.type == QLatin1String("channel")) {
                    fwd = QJsonObject{{QStringLiteral("chat_id"), source.id},
                                      {QStringLiteral("chat_title"), source.title}};
                } else {
                    fwd = QJsonObject{{QStringLiteral("user_id"), orig.senderId},
                                      {QStringLiteral("name"), users.value(orig.senderId).name}};
                }
                // Message dates are in milliseconds and forward dates in seconds: 1700000000500
                // becomes 1700000000.
                fwd.insert(QStringLiteral("date"), orig.date / 1000);
            }
            QJsonObject copy{{QStringLiteral("client_id"), p.second},
                             {QStringLiteral("text"), orig.text},
                             {QStringLiteral("entities"), orig.entities},
                             {QStringLiteral("media"), orig.media}};
            QString e;
            int status = 400;
            // The first refusal ends the call, while copies posted before it stay in the chat. The
            // chat is looked up by id for each copy.
            if (!postMessage(uid, chats[chatId], copy, &e, &status, fwd)) {
                out = err(status, e, QStringLiteral("forward_failed"));
                return true;
            }
        }
        out = Response::json(200, {});
        return true;
    }
    if (s2 == QLatin1String("clear") && m == "POST") {
        clearHistory(uid, c, body.value(QStringLiteral("for_all")).toBool());
        out = Response::json(200, {});
        return true;
    }
    if (s2 == QLatin1String("leave") && m == "POST") {
        if (c.type != QLatin1String("group") && c.type != QLatin1String("channel")) {
            out = err(400, QStringLiteral("Из этого чата нельзя выйти"), QStringLiteral("cannot_leave"));
            return true;
        }
        leaveChat(uid, c);
        out = Response::json(200, {});
        return true;
    }
    if (s2 == QLatin1String("members")) {
        qint64 target = 0;
        if (seg.size() == 3 && m == "GET") {
            const qint64 offset = qMax<qint64>(0, req.query.queryItemValue(QStringLiteral("offset")).toLongLong());
            bool ok = false;
            qint64 limit = req.query.queryItemValue(QStringLiteral("limit")).toLongLong(&ok);
            if (!ok || limit <= 0)
                limit = 100;
            QJsonArray list;
            QSet<qint64> ids;
            // Pages through memberOrder, which gives the members a defined order. A negative
            // offset counts as 0, and one past the end returns an empty list.
            for (qsizetype i = offset; i < c.memberOrder.size() && list.size() < limit; ++i) {
                const Member &mm = c.members[c.memberOrder[i]];
                list.append(QJsonObject{{QStringLiteral("user_id"), mm.userId},
                                        {QStringLiteral("role"), mm.role},
                                        {QStringLiteral("joined_at"), mm.joinedAt}});
                ids.insert(mm.userId);
            }
            out = Response::json(
                    200,
                    QJsonObject{{QStringLiteral("members"), list}, {QStringLiteral("users"), usersArray(ids, uid)}});
            return true;
        }
        if (seg.size() == 3 && m == "POST") {
            // The addUsers permission lets plain members of a group add people; in a channel only
            // admins can.
            const bool may = (c.type == QLatin1String("group") && (admin || c.perms.addUsers))
                    || (c.type == QLatin1String("channel") && admin);
            if (!may) {
                out = err(403, QStringLiteral("Недостаточно прав"), QStringLiteral("forbidden"));
                return true;
            }
            QList<qint64> skipped;
            addMembersTo(uid, c, idList(body.value(QStringLiteral("user_ids"))), &skipped);
            out = Response::json(200, QJsonObject{{QStringLiteral("skipped"), idsArray(skipped)}});
            return true;
        }
        if (segId(seg, 3, &target) && m == "PATCH") {
            const QString newRole = body.value(QStringLiteral("role")).toString();
            // Only the owner changes roles, and not their own, so the chat cannot lose its owner
            // by a plain demotion. A target outside the chat is refused before members[target]
            // could add them.
            if (role != QLatin1String("owner") || !c.isMember(target) || target == uid
                || !QStringList{QStringLiteral("admin"), QStringLiteral("member"), QStringLiteral("owner")}.contains(
                        newRole)) {
                out = err(403, QStringLiteral("Недостаточно прав"), QStringLiteral("forbidden"));
                return true;
            }
            // Handing over ownership changes three things together: the caller drops to admin,
            // ownerId moves, and the target gets the role below. The removal check reads both
            // ownerId and the role, so they have to agree.
            if (newRole == QLatin1String("owner")) {
                mem.role = QStringLiteral("admin");
                c.ownerId = target;
            }
            c.members[target].role = newRole;
            broadcastChat(c);
            broadcastChatInfo(c);
            out = Response::json(200, {});
            return true;
        }
        if (segId(seg, 3, &target) && m == "DELETE") {
            // An admin can remove plain members only, while the owner can also remove admins. The
            // owner cannot be removed, not even by themselves.
            if (!admin || target == c.ownerId || !c.isMember(target)
                || (role == QLatin1String("admin") && c.members[target].role != QLatin1String("member"))) {
                out = err(403, QStringLiteral("Недостаточно прав"), QStringLiteral("forbidden"));
                return true;
            }
            removeMember(uid, c, target);
            out = Response::json(200, {});
            return true;
        }
        return false;
    }
    if (s2 == QLatin1String("invite") && seg.size() == 3 && (m == "GET" || m == "POST")) {
        if (c.type != QLatin1String("group") && c.type != QLatin1String("channel")) {
            out = err(400, QStringLiteral("У этого чата нет ссылки-приглашения"), QStringLiteral("no_invite"));
            return true;
        }
        // GET gives the current link to any member. POST, for admins only, replaces the token
        // first, and the old link then stops working because joining compares with the current
        // token.
        if (m == "POST") {
            if (!admin) {
                out = err(403, QStringLiteral("Недостаточно прав"), QStringLiteral("forbidden"));
                return true;
            }
            c.inviteToken = randomHex(20);
        }
        out = Response::json(200,
                             QJsonObject{{QStringLiteral("url"), publicUrl() + QStringLiteral("/j/") + c.inviteToken}});
        return true;
    }
    return false;
}

// The path holds no chat id, so the chat and the caller's rights are both taken from the message.
// A message hidden from the caller gives the same 404 as one that does not exist.
bool ServerImpl::routeMessages(Device *dev, const Request &req, const QStringList &seg, Response &out)
{
    qint64 mid = 0;
    if (seg.value(0) != QLatin1String("messages") || !segId(seg, 1, &mid))
        return false;
    const qint64 uid = dev->userId;
    const QByteArray &m = req.method;
    const QJsonObject body = req.json();
    auto it = messages.find(mid);
    if (it == messages.end() || !visibleTo(it->second, uid)) {
        out = err(404, QStringLiteral("Сообщение не найдено"), QStringLiteral("not_found"));
        return true;
    }
    Message &msg = it->second;
    Chat &c = chats[msg.chatId];
    const bool member = c.isMember(uid);
    // members[uid] is read only after the membership test, since it would otherwise add the caller
    // to the chat.
    const bool admin = member && isAdminRole(c.members[uid].role);
    const bool isPublic = !c.username.isEmpty();
    // Outsiders can only read, and only in a chat with a username; any method other than GET needs
    // a membership.
    if (!member && !(isPublic && m == "GET")) {
        out = err(403, QStringLiteral("Вы не участник этого чата"), QStringLiteral("forbidden"));
        return true;
    }
    const QString s2 = seg.value(2);
    if (seg.size() == 2 && m == "PATCH") {
        // In a channel an admin may edit posts that others wrote; elsewhere only the sender may
        // edit.
        const bool mine = msg.senderId == uid || (c.type == QLatin1String("channel") && admin);
        if (!mine || msg.type == QLatin1String("service")) {
            out = err(403, QStringLiteral("Это сообщение нельзя изменить"), QStringLiteral("forbidden"));
            return true;
        }
        if (!msg.fwd.isEmpty()) {
            out = err(400, QStringLiteral("Пересланное сообщение нельзя изменить"), QStringLiteral("forwarded"));
            return true;
        }
        const qint64 window = toInt(config.value(QStringLiteral("edit_window")), 172800);
        const bool timed = c.type != QLatin1String("channel") && c.type != QLatin1String("saved");
        // The window is in seconds, 172800 (48 hours) by default, and message dates are in
        // milliseconds, hence the factor. With a window of 60, a message 60000 ms old can still be
        // edited and one of 60001 ms cannot. Channels and saved chats have no time limit.
        if (timed && nowMs() - msg.date > window * 1000) {
            out = err(400, QStringLiteral("Время редактирования истекло"), QStringLiteral("edit_expired"));
            return true;
        }
        const QString text = body.value(QStringLiteral("text")).toString();
        // Empty text is accepted when the message has media, so a caption can be removed.
        if (text.trimmed().isEmpty() && msg.media.isEmpty()) {
            out = err(400, QStringLiteral("Пустое сообщение"), QStringLiteral("empty"));
            return true;
        }
        msg.text = text;
        // The old entities belong to the old text, so the list is replaced as a whole. If the
        // request has none, the message ends up without any; entries that are not objects are
        // dropped.
        msg.entities = QJsonArray();
        for (const QJsonValue &e : body.value(QStringLiteral("entities")).toArray())
            if (e.isObject())
                msg.entities.append(e);
        // Set before the broadcast, so that the copy sent to clients already carries the edit
        // time.
        msg.edited = nowSecs();
        broadcastMessage(msg, QStringLiteral("message_edit"));
        out = Response::json(200, QJsonObject{{QStringLiteral("message"), messageView(msg, uid)}});
        return true;
    }
    if (s2 == QLatin1String("reaction") && m == "POST") {
        if (msg.type == QLatin1String("service")) {
            out = err(400, QStringLiteral("На это сообщение нельзя реагировать"), QStringLiteral("forbidden"));
            return true;
        }
        reactTo(uid, msg, body.value(QStringLiteral("emoji")).toString());
        out = Response::json(200, {});
        return true;
    }
    if (s2 == QLatin1String("pin") && m == "POST") {
        // Any member may pin in a private or saved chat. In a group it takes an admin or the pin
        // permission, in a channel an admin.
        const bool may = c.type == QLatin1String("private") || c.type == QLatin1String("saved") || admin
                || (c.type == QLatin1String("group") && c.perms.pin);
        if (!may || msg.type == QLatin1String("service")) {
            out = err(403, QStringLiteral("Недостаточно прав"), QStringLiteral("forbidden"));
            return true;
        }
        // A missing or non-boolean pinned value reads as false and therefore unpins.
        pinTo(uid, msg, body.value(QStringLiteral("pinned")).toBool());
        out = Response::json(200, {});
        return true;
    }
    if (s2 == QLatin1String("reactions") && m == "GET") {
        // As this is a GET, outsiders can also read the reactions in a chat with a username. The
        // set returns a user once even if they appear in several entries.
        QJsonArray list;
        QSet<qint64> ids;
        for (const auto &r : msg.reactions) {
            list.append(QJsonObject{{QStringLiteral("user_id"), r.first}, {QStringLiteral("emoji"), r.second}});
            ids.insert(r.first);
        }
        out = Response::json(
                200, QJsonObject{{QStringLiteral("reactions"), list}, {QStringLiteral("users"), usersArray(ids, uid)}});
        return true;
    }
    // Reading a single message by id alone is not offered: GET messages/5 ends here and is left to
    // the next handler.
    return false;
}

} // namespace testserver
