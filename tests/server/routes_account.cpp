// HTTP routing and the account-level endpoints: device login and linking, the own account, users, contacts,
// blocking, devices, the update catch-up and the chat list.

#include "server_p.h"

#include <QRandomGenerator>

namespace testserver {

namespace {

// Turns one parsed request into a reply by matching its path segments and method. A request passes
// the prefix check and the JSON check, then takes either the token-free login and linking branch
// or the token lookup. After that the account, chat, message and file handlers are asked in turn
// until one returns true; a path that none of them claims ends as 404. The handlers work directly
// on the server's shared users, devices, chats and messages, and emitUpdate carries changes to an
// account's devices. A client that fell behind asks syncPage for the updates after its last pts.
const QString kUser = QStringLiteral("user");
const QString kUsers = QStringLiteral("users");

// Parses path segment i as a number. A missing segment and text that is not a whole number both
// give false, which is how callers tell an id from a word: segment 1 of devices/12 gives 12, that
// of devices/link-code fails. After a failed parse *out holds 0; after a missing segment it is
// untouched.
bool segId(const QStringList &seg, int i, qint64 *out)
{
    if (seg.size() <= i)
        return false;
    bool ok = false;
    *out = seg[i].toLongLong(&ok);
    return ok;
}

QString linkCodeText()
{
    // No 0/O or 1/I: the code is read off one screen and typed on another.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString s;
    // sizeof also counts the terminating zero, hence the minus one. bounded() excludes its upper
    // limit, so the index runs from 0 to 31 over the 32 characters.
    for (int i = 0; i < 8; ++i)
        s.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]));
    return s;
}

} // namespace

void ServerImpl::route(HttpConnection *c, const Request &req, Response &out)
{
    static const QString prefix = QStringLiteral("/api/v1/");
    if (!req.path.startsWith(prefix)) {
        out = err(404, QStringLiteral("Not found"), QStringLiteral("not_found"));
        return;
    }
    // "/api/v1/chats/5/messages" becomes chats, 5, messages. A trailing slash adds an empty last
    // segment, so handlers that compare seg.size() treat it as a different path. seg.value(n)
    // gives an empty string past the end, which lets the tests below skip a size check.
    const QStringList seg = req.path.mid(prefix.size()).split(QLatin1Char('/'));
    // These two calls are exempt from the JSON check because their body may be file bytes.
    const bool raw = (seg.value(0) == QLatin1String("files") && req.method == "POST")
            || (seg.value(0) == QLatin1String("uploads") && req.method == "PATCH");
    if (!raw && !req.jsonOk()) {
        out = err(400, QStringLiteral("Тело запроса не JSON-объект"), QStringLiteral("bad_json"));
        return;
    }
    // Runs before the token lookup, since the caller may not have a token yet. The null device
    // tells routeAccount to take its token-free branch. auth/logout does not match here and goes
    // on to the token check.
    if (seg.value(0) == QLatin1String("auth")
        && (seg.value(1) == QLatin1String("device") || seg.value(1) == QLatin1String("link"))) {
        if (req.method != "POST") {
            out = err(405, QStringLiteral("Method not allowed"));
            return;
        }
        if (routeAccount(nullptr, req, seg, out))
            return;
    }
    // The token decides the acting device and through it the account: handlers take the user id
    // from dev->userId, not from the request.
    Device *dev = deviceForToken(req.header("authorization"));
    if (!dev) {
        out = err(401, QStringLiteral("Требуется вход"), QStringLiteral("unauthorized"));
        return;
    }
    // Set before dispatch, so a request that ends in an error still counts as activity.
    dev->lastActive = nowSecs();
    // The || chain stops at the first handler that returns true. GET chats without an id is
    // answered by routeAccount; routeChats wants at least two segments.
    if (routeAccount(dev, req, seg, out) || routeChats(dev, req, seg, out) || routeMessages(dev, req, seg, out)
        || routeFiles(dev, c, req, seg, out))
        return;
    out = err(404, QStringLiteral("Not found"), QStringLiteral("not_found"));
}

bool ServerImpl::routeAccount(Device *dev, const Request &req, const QStringList &seg, Response &out)
{
    const QByteArray &m = req.method;
    const QJsonObject body = req.json();
    const QString s0 = seg.value(0), s1 = seg.value(1);

    if (!dev) { // the two calls without a token
        const QString hex = body.value(QStringLiteral("device_id")).toString();
        // A missing or non-string device_id reads as an empty string and is refused here too.
        if (hex.size() < 8) {
            out = err(400, QStringLiteral("Не указан идентификатор устройства"), QStringLiteral("bad_device"));
            return true;
        }
        if (s1 == QLatin1String("device")) {
            bool isNew = false;
            Device &d = deviceFor(body, &isNew);
            // A device gets a new account when it has none, or when its account is gone or marked
            // deleted; otherwise it signs in again to the one it holds. contains() has to come
            // before users[...], because operator[] would add an empty user for an unknown id.
            const bool fresh = d.userId == 0 || !users.contains(d.userId) || users[d.userId].deleted;
            if (fresh) {
                d.userId = newAccount();
                d.linkedAt = nowSecs();
            }
            issueToken(d);
            // The ids are copied before the hook runs and the device is looked up again for the
            // reply, so nothing after the hook depends on the reference d.
            const qint64 uid = d.userId;
            const qint64 did = d.id;
            if (fresh && newAccountHook)
                newAccountHook(uid);
            out = Response::json(200, authReply(devices[did]));
            return true;
        }
        const QString code = body.value(QStringLiteral("code")).toString();
        auto it = linkCodes.find(code);
        // A code is valid only while expires is greater than the current second, so it is refused
        // in the second it runs out. Unknown codes, expired codes and codes of deleted accounts
        // share one answer.
        if (it == linkCodes.end() || it->expires <= nowSecs() || !users.contains(it->userId)
            || users[it->userId].deleted) {
            out = err(400, QStringLiteral("Код недействителен или истёк"), QStringLiteral("bad_code"));
            return true;
        }
        // The user id is copied first because erase() invalidates the iterator. Erasing before the
        // device is linked makes the code work once.
        const qint64 target = it->userId;
        linkCodes.erase(it);
        bool isNew = false;
        Device &d = deviceFor(body, &isNew);
        const qint64 did = d.id;
        // A device that moves from another account has its open sockets closed, so no connection
        // begun under the old account carries on. The test must run before userId is overwritten;
        // linking to the same account again leaves the sockets open.
        if (d.userId != target) {
            for (WsClient &s : sockets)
                if (s.deviceRecordId == did && s.ws)
                    s.ws->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("linked"));
        }
        d.userId = target;
        d.linkedAt = nowSecs();
        issueToken(d);
        // Sent to the account that gained the device. Zero stands where the device list passes the
        // asking device's id, as this update is for the whole account and not for one device.
        emitUpdate(target,
                   QJsonObject{{QStringLiteral("type"), QStringLiteral("device")},
                               {QStringLiteral("event"), QStringLiteral("linked")},
                               {QStringLiteral("device"), deviceView(devices[did], 0)}});
        out = Response::json(200, authReply(devices[did]));
        return true;
    }

    // The branch above returns on each of its paths, so dev is not null from here on.
    const qint64 uid = dev->userId;
    if (s0 == QLatin1String("auth") && s1 == QLatin1String("logout") && m == "POST") {
        logoutDevice(*dev, false);
        out = Response::json(200, {});
        return true;
    }
    if (s0 == QLatin1String("me") && seg.size() == 1) {
        if (m == "GET") {
            out = Response::json(200, meReply(*dev));
        } else if (m == "PATCH") {
            // patchProfile reports a refusal through e; an empty string means success. The reply
            // then shows the user as seen by itself, with uid as both subject and viewer.
            QString e;
            patchProfile(uid, body, &e);
            out = e.isEmpty() ? Response::json(200, QJsonObject{{kUser, userView(uid, uid)}})
                              : err(400, e, QStringLiteral("bad_profile"));
        } else if (m == "DELETE") {
            detachAccount(uid, true);
            out = Response::json(200, {});
        } else {
            out = err(405, QStringLiteral("Method not allowed"));
        }
        return true;
    }
    if (s0 == QLatin1String("me") && s1 == QLatin1String("settings") && m == "PATCH") {
        QString e;
        patchSettings(uid, body, &e);
        out = e.isEmpty() ? Response::json(200, QJsonObject{{QStringLiteral("settings"), users[uid].settings.toJson()}})
                          : err(400, e, QStringLiteral("bad_setting"));
        return true;
    }
    if (s0 == QLatin1String("me") && s1 == QLatin1String("invite") && m == "GET") {
        // The token is replaced before the link is built, so the reply carries the new one. The
        // old link stops resolving, because resolve compares with the current token.
        if (req.query.queryItemValue(QStringLiteral("reset")) == QLatin1String("1"))
            users[uid].inviteToken = randomHex(16);
        out = Response::json(
                200,
                QJsonObject{{QStringLiteral("url"), publicUrl() + QStringLiteral("/i/") + users[uid].inviteToken}});
        return true;
    }
    // A name that cannot be used is still a 200 reply: available is false and reason holds the
    // text from usernameError.
    if (s0 == QLatin1String("usernames") && seg.size() == 2 && m == "GET") {
        const QString e = usernameError(s1, uid, 0);
        QJsonObject o{{QStringLiteral("available"), e.isEmpty()}};
        if (!e.isEmpty())
            o.insert(QStringLiteral("reason"), e);
        out = Response::json(200, o);
        return true;
    }
    qint64 other = 0;
    if (s0 == QLatin1String("users") && segId(seg, 1, &other) && m == "GET") {
        if (!users.contains(other)) {
            out = err(404, QStringLiteral("Пользователь не найден"), QStringLiteral("not_found"));
        } else if (seg.size() == 2) {
            out = Response::json(200, QJsonObject{{kUser, userView(other, uid)}});
        } else if (seg.value(2) == QLatin1String("common-chats")) {
            // Chats that both accounts belong to, apart from private and saved ones, each shown as
            // the caller sees it.
            QJsonArray list;
            for (const Chat &c : chats)
                if (c.type != QLatin1String("private") && c.type != QLatin1String("saved") && c.isMember(uid)
                    && c.isMember(other))
                    list.append(chatView(c, uid));
            out = Response::json(200, QJsonObject{{QStringLiteral("chats"), list}});
        } else {
            return false;
        }
        return true;
    }
    // The four contact and block calls share one check: the other account has to exist and may not
    // be the caller's own. Either failure gives the same 404.
    if ((s0 == QLatin1String("contacts") || s0 == QLatin1String("blocked")) && segId(seg, 1, &other)) {
        if (!users.contains(other) || other == uid) {
            out = err(404, QStringLiteral("Пользователь не найден"), QStringLiteral("not_found"));
            return true;
        }
        User &me = users[uid];
        // Each of these calls can be repeated without harm: insert replaces the stored name or
        // finds the id already there, and remove ignores an absent id. A PUT without a name stores
        // an empty one. The update below goes out even if nothing changed.
        if (s0 == QLatin1String("contacts") && m == "PUT")
            me.contacts.insert(other, body.value(QStringLiteral("name")).toString());
        else if (s0 == QLatin1String("contacts") && m == "DELETE")
            me.contacts.remove(other);
        else if (s0 == QLatin1String("blocked") && m == "PUT")
            me.blocked.insert(other);
        else if (s0 == QLatin1String("blocked") && m == "DELETE")
            me.blocked.remove(other);
        else
            return false;
        // Contact and block marks are the viewer's own: the account's other devices learn them from the stream.
        emitUpdate(uid, QJsonObject{{QStringLiteral("type"), QStringLiteral("user")}, {kUser, userView(other, uid)}});
        out = Response::json(200, QJsonObject{{kUser, userView(other, uid)}});
        return true;
    }
    if (s0 == QLatin1String("blocked") && seg.size() == 1 && m == "GET") {
        QJsonArray list;
        for (qint64 b : users[uid].blocked)
            list.append(userView(b, uid));
        out = Response::json(200, QJsonObject{{kUsers, list}});
        return true;
    }
    if (s0 == QLatin1String("devices")) {
        if (seg.size() == 1 && m == "GET") {
            QJsonArray list;
            // The asking device goes first; the loop then passes over it by id so that it is not
            // listed twice.
            list.append(deviceView(*dev, dev->id));
            for (const Device &d : devices)
                if (d.userId == uid && d.id != dev->id)
                    list.append(deviceView(d, dev->id));
            out = Response::json(200, QJsonObject{{QStringLiteral("devices"), list}});
            return true;
        }
        if (s1 == QLatin1String("link-code") && m == "POST") {
            LinkCode lc;
            // Draws again while the code is taken, because insert would otherwise replace another
            // pending code. Expired codes that are still in the map count as taken too.
            do {
                lc.code = linkCodeText();
            } while (linkCodes.contains(lc.code));
            lc.userId = uid;
            lc.expires = nowSecs() + linkCodeLifetime;
            linkCodes.insert(lc.code, lc);
            QJsonObject reply{{QStringLiteral("code"), lc.code}, {QStringLiteral("expires"), lc.expires}};
            // linkCodeUri selects a link with the server address, one without it, or no uri key at
            // all. The address is percent-encoded because it sits inside a query value: its "://"
            // becomes "%3A%2F%2F".
            if (linkCodeUri == LinkUri::Full)
                reply.insert(QStringLiteral("uri"),
                             QStringLiteral("qvrl://link?c=") + lc.code + QStringLiteral("&s=")
                                     + QString::fromLatin1(QUrl::toPercentEncoding(
                                             QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()))));
            else if (linkCodeUri == LinkUri::WithoutServer)
                reply.insert(QStringLiteral("uri"), QStringLiteral("qvrl://link?c=") + lc.code);
            out = Response::json(200, reply);
            return true;
        }
        qint64 rid = 0;
        if (segId(seg, 1, &rid) && m == "DELETE") {
            auto d = devices.find(rid);
            // Another account's device gives the same 404 as an unknown id, so the reply does not
            // reveal that the id exists.
            if (d == devices.end() || d->userId != uid) {
                out = err(404, QStringLiteral("Устройство не найдено"), QStringLiteral("not_found"));
                return true;
            }
            // The flag is true when one device ends another's session and false when the device
            // removes itself, as in auth/logout.
            logoutDevice(*d, d->id != dev->id);
            out = Response::json(200, {});
            return true;
        }
        return false;
    }
    if (s0 == QLatin1String("sync") && m == "GET") {
        out = syncPage(uid, req.query);
        return true;
    }
    if (s0 == QLatin1String("chats") && seg.size() == 1 && m == "GET") {
        QJsonArray list;
        // Starts with the caller, so their own record is returned even when the chat list is
        // empty. Being a set, it also returns a person shared by several chats once.
        QSet<qint64> ids{uid};
        for (const Chat &c : chats) {
            auto mem = c.members.find(uid);
            // Deleting a private chat just for oneself sets hidden, and opening it again through
            // chats/private clears it.
            if (mem == c.members.end() || mem->hidden)
                continue;
            const QJsonObject cu = chatWithUsers(c, uid);
            list.append(cu.value(QStringLiteral("chat")));
            for (const QJsonValue &u : cu.value(kUsers).toArray())
                ids.insert(u.toObject().value(QStringLiteral("id")).toInteger());
        }
        // pts goes out with the list so that the client knows from which number to ask sync for
        // later updates.
        out = Response::json(200,
                             QJsonObject{{QStringLiteral("chats"), list},
                                         {kUsers, usersArray(ids, uid)},
                                         {QStringLiteral("pts"), users[uid].pts}});
        return true;
    }
    if (s0 == QLatin1String("search") && m == "GET") {
        const QString q = req.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
        // The leading @ is dropped for names only. Message text is searched with q as typed, so
        // "@anna" finds the user anna, but only those messages that contain "@anna".
        QString bare = q.startsWith(QLatin1Char('@')) ? q.mid(1) : q;
        bool hasLimit = false;
        const qint64 askedLimit = req.query.queryItemValue(QStringLiteral("limit")).toLongLong(&hasLimit);
        // A missing or unreadable limit gives 20. Others are clamped as 64-bit numbers before the
        // cast, so 0 becomes 1, 500 becomes 100 and a huge value cannot wrap around.
        const int limit = hasLimit ? int(qBound(qint64(1), askedLimit, qint64(100))) : 20;
        // A missing or unreadable chat_id gives 0, which means searching everywhere. With a chat
        // given, people and public chats are not searched.
        const qint64 chatFilter = req.query.queryItemValue(QStringLiteral("chat_id")).toLongLong();
        QJsonArray people, found, publicChats;
        QSet<qint64> senders;
        if (!bare.isEmpty()) {
            if (!chatFilter) {
                for (const User &u : users) {
                    if (u.deleted || people.size() >= limit)
                        continue;
                    // A full username matches at any length, while part of a name or the start of
                    // a username needs three characters: "an" finds only the user an, "ann" also
                    // finds anna.
                    if (u.username.compare(bare, Qt::CaseInsensitive) == 0
                        || (bare.size() >= 3
                            && (u.name.contains(bare, Qt::CaseInsensitive)
                                || u.username.startsWith(bare, Qt::CaseInsensitive))))
                        people.append(userView(u.id, uid));
                }
                // Offers chats to discover: those with a username that the caller is not in.
                for (const Chat &c : chats)
                    if (!c.username.isEmpty() && !c.isMember(uid)
                        && (c.username.startsWith(bare, Qt::CaseInsensitive)
                            || c.title.contains(bare, Qt::CaseInsensitive)))
                        publicChats.append(chatView(c, uid));
            }
            // newest first
            for (auto it = messages.rbegin(); it != messages.rend() && found.size() < limit; ++it) {
                const Message &msg = it->second;
                auto c = chats.find(msg.chatId);
                // Membership is required even for public chats, so messages of a chat the caller
                // has left are not found.
                if (c == chats.end() || !c->isMember(uid) || (chatFilter && msg.chatId != chatFilter)
                    || !visibleTo(msg, uid))
                    continue;
                if (msg.text.contains(q, Qt::CaseInsensitive)) {
                    found.append(messageView(msg, uid));
                    senders.insert(msg.senderId);
                }
            }
        }
        out = Response::json(200,
                             QJsonObject{{kUsers, usersArray(senders, uid)},
                                         {QStringLiteral("people"), people},
                                         {QStringLiteral("messages"), found},
                                         {QStringLiteral("public_chats"), publicChats}});
        return true;
    }
    if (s0 == QLatin1String("resolve") && m == "GET") {
        const QString name = req.query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
        const QString invite = req.query.queryItemValue(QStringLiteral("invite"), QUrl::FullyDecoded);
        const QString chatInvite = req.query.queryItemValue(QStringLiteral("chat_invite"), QUrl::FullyDecoded);
        // Only the first non-empty parameter is used: a username without a match ends in 404 even
        // if an invite was sent too. Users are tried before chats. The test for an empty name also
        // keeps chats that have no username from matching.
        if (!name.isEmpty()) {
            for (const User &u : users)
                if (!u.deleted && u.username.compare(name, Qt::CaseInsensitive) == 0) {
                    out = Response::json(200, QJsonObject{{kUser, userView(u.id, uid)}});
                    return true;
                }
            for (const Chat &c : chats)
                if (c.username.compare(name, Qt::CaseInsensitive) == 0) {
                    out = Response::json(200, chatWithUsers(c, uid));
                    return true;
                }
        } else if (!invite.isEmpty()) {
            for (const User &u : users)
                if (!u.deleted && u.inviteToken == invite) {
                    out = Response::json(200, QJsonObject{{kUser, userView(u.id, uid)}});
                    return true;
                }
        } else if (!chatInvite.isEmpty()) {
            for (const Chat &c : chats)
                if (c.inviteToken == chatInvite) {
                    out = Response::json(200, chatWithUsers(c, uid));
                    return true;
                }
        }
        out = err(404, QStringLiteral("Ничего не найдено"), QStringLiteral("not_found"));
        return true;
    }
    if (s0 == QLatin1String("join") && seg.size() == 1 && m == "POST") {
        const QString token = body.value(QStringLiteral("token")).toString();
        // The empty token is ruled out because it would match a chat whose own inviteToken is
        // empty.
        for (Chat &c : chats)
            if (!token.isEmpty() && c.inviteToken == token) {
                joinChat(uid, c);
                out = Response::json(200, chatWithUsers(chats[c.id], uid));
                return true;
            }
        out = err(404, QStringLiteral("Ссылка недействительна"), QStringLiteral("bad_invite"));
        return true;
    }
    return false;
}

// Returns the updates numbered above the client's pts, one page at a time; the client repeats the
// call with the returned pts while more is true. If its position cannot be served it gets
// too_long, no updates and the current pts, and has to load its state anew.
Response ServerImpl::syncPage(qint64 uid, const QUrlQuery &q)
{
    User &u = users[uid];
    bool ok = false;
    const qint64 from = q.queryItemValue(QStringLiteral("pts")).toLongLong(&ok);
    if (!ok)
        return err(400, QStringLiteral("Не указан pts"), QStringLiteral("bad_pts"));
    // The lowest position from which no update is missing. If the first kept update is 41, a
    // client at 40 can continue, but one at 39 has lost number 40. With nothing kept, only a
    // client exactly at u.pts can continue.
    const qint64 oldest = u.updates.empty() ? u.pts : u.updates.front().first - 1;
    // A position above u.pts is one this account has not reached. A gap equal to tooLongGap is
    // still served; one more is not.
    bool tooLong = from < 0 || from > u.pts || from < oldest || u.pts - from > tooLongGap;
    // While the counter is above zero, each sync call with a readable pts uses up one and gets
    // too_long whatever its position.
    if (tooLongCount > 0) {
        --tooLongCount;
        tooLong = true;
    }
    if (tooLong)
        return Response::json(200,
                              QJsonObject{{QStringLiteral("updates"), QJsonArray()},
                                          {QStringLiteral("pts"), u.pts},
                                          {QStringLiteral("more"), false},
                                          {QStringLiteral("too_long"), true}});
    // Needs u.updates sorted by number. It finds the first number above from, so the client is not
    // sent one it already has, and gaps do no harm: with 5, 8, 9 and from 6 the page starts at 8.
    auto it = std::upper_bound(u.updates.begin(), u.updates.end(), from,
                               [](qint64 v, const std::pair<qint64, QJsonObject> &e) { return v < e.first; });
    QJsonArray list;
    qint64 pagePts = from;
    for (; it != u.updates.end() && list.size() < syncPageSize; ++it) {
        list.append(it->second);
        pagePts = it->first;
    }
    // With updates 5, 8, 9, u.pts 10 and a page size of 2, asking from 4 returns 5 and 8 with pts
    // 8 and more true. Asking from 8 then returns 9 with pts 10 and more false.
    const bool more = it != u.updates.end();
    if (!more)
        pagePts = u.pts; // numbers skipped at the end are covered too
    return Response::json(200,
                          QJsonObject{{QStringLiteral("updates"), list},
                                      {QStringLiteral("pts"), pagePts},
                                      {QStringLiteral("more"), more},
                                      {QStringLiteral("too_long"), false}});
}

} // namespace testserver
