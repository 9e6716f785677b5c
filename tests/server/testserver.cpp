// The public face of the test server: lifecycle, configuration, acting as users, inspection and faults.

#include "server_p.h"

namespace testserver {

// Unparsable bytes and a top-level array both come back as an empty object, so a caller can't tell
// them from a real {} and has to look at body for that.
QJsonObject LoggedRequest::json() const
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() ? doc.object() : QJsonObject{};
}

TestServer::TestServer(QObject *parent) : QObject(parent), d(std::make_unique<ServerImpl>(this)) {}

// Defined here rather than inline because destroying d needs the complete ServerImpl, which comes
// from server_p.h.
TestServer::~TestServer() = default;

bool TestServer::start(quint16 port) { return d->start(port); }
void TestServer::stop() { d->stop(); }
quint16 TestServer::port() const { return d->listener.serverPort(); }
QUrl TestServer::baseUrl() const { return QUrl(baseUrlText()); }
// While the listener isn't listening, serverPort() is 0 and the URL ends in ":0", so read it after
// a successful start().
QString TestServer::baseUrlText() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

// ---- configuration ---------------------------------------------------------------------------------------------

void TestServer::setConfig(const QJsonObject &config) { d->config = config; }
QJsonObject TestServer::config() const { return d->config; }
// Anything below 1 is stored as 1, so a page always has room for at least one update.
void TestServer::setSyncPageSize(int updates) { d->syncPageSize = qMax(1, updates); }
void TestServer::setTooLongGap(qint64 gap) { d->tooLongGap = gap; }
void TestServer::setLinkCodeLifetime(int seconds) { d->linkCodeLifetime = seconds; }
// A negative time becomes 0, which means no expiry rather than immediate expiry; expireToken() and
// expireTokens() end a token at once.
void TestServer::setTokenLifetime(int ms) { d->tokenLifetimeMs = qMax(0, ms); }
void TestServer::setLinkCodeUri(LinkUri form) { d->linkCodeUri = form; }
// The counter only moves forward: with 500 next, asking for 100 leaves 500 and asking for 900
// gives 900. Going back would hand out ids that already key d->messages and break the ascending
// order of Chat::messages.
void TestServer::setNextMessageId(qint64 id) { d->nextMessageId = qMax(d->nextMessageId, id); }
void TestServer::setPongEnabled(bool on) { d->pong = on; }
void TestServer::setMaxUploadPiece(qint64 bytes) { d->maxPiece = qMax<qint64>(1, bytes); }
void TestServer::setNewAccountHook(std::function<void(qint64)> hook) { d->newAccountHook = std::move(hook); }

// ---- acting as users -------------------------------------------------------------------------------------------

namespace {

// The Actor is a snapshot. A token that is reissued or expired later doesn't show in an Actor
// already handed out; actorForDevice() gives the current one.
Actor actorOf(const Device &dev)
{
    Actor a;
    a.userId = dev.userId;
    a.deviceRecordId = dev.id;
    a.deviceId = dev.deviceId;
    a.token = dev.token;
    return a;
}

} // namespace

Actor TestServer::createUser(const QString &name, const QString &username)
{
    const qint64 uid = d->newAccount();
    User &u = d->users[uid];
    u.name = name;
    // A username that usernameError() rejects is dropped silently: the user is still created,
    // without it. Passing uid as selfUser names the account the check is made for, and 0 stands
    // for no chat.
    if (d->usernameError(username, uid, 0).isEmpty())
        u.username = username;
    u.lastSeen = nowSecs();
    return addDevice(uid, QStringLiteral("Test device of %1").arg(name));
}

Actor TestServer::addDevice(qint64 userId, const QString &deviceName)
{
    // An unknown user gets a default Actor, and no device id is used up.
    if (!d->users.contains(userId))
        return {};
    Device dev;
    dev.id = d->nextDeviceId++;
    dev.deviceId = randomHex(64);
    dev.platform = QStringLiteral("linux");
    dev.name = deviceName.isEmpty() ? QStringLiteral("Test device") : deviceName;
    dev.appVersion = QStringLiteral("1.0.0");
    dev.createdAt = dev.linkedAt = dev.lastActive = nowSecs();
    dev.userId = userId;
    d->devices.insert(dev.id, dev);
    d->deviceByHexId.insert(dev.deviceId, dev.id);
    // The insert stored a copy, so the token has to be issued on the record in the map. Issued on
    // the local dev, it would be missing from both the world and the returned Actor.
    d->issueToken(d->devices[dev.id]);
    return actorOf(d->devices[dev.id]);
}

Actor TestServer::actorForDevice(const QString &deviceId) const
{
    auto it = d->deviceByHexId.find(deviceId);
    // The index may still name a device that is gone from d->devices. Without the second test,
    // operator[] below would insert a blank Device and return it as if it were real.
    if (it == d->deviceByHexId.end() || !d->devices.contains(*it))
        return {};
    return actorOf(d->devices[*it]);
}

Actor TestServer::actorForToken(const QString &token) const
{
    auto it = d->deviceByToken.find(token);
    if (it == d->deviceByToken.end() || !d->devices.contains(*it))
        return {};
    return actorOf(d->devices[*it]);
}

qint64 TestServer::userIdForToken(const QString &token) const { return actorForToken(token).userId; }

void TestServer::updateProfile(qint64 userId, const QJsonObject &fields)
{
    // A rejected field is reported only through e, which is dropped here. A test that needs to
    // know must compare userJson() afterwards.
    QString e;
    if (d->users.contains(userId))
        d->patchProfile(userId, fields, &e);
}

void TestServer::updateSettings(qint64 userId, const QJsonObject &fields)
{
    QString e;
    if (d->users.contains(userId))
        d->patchSettings(userId, fields, &e);
}

// Writes the contact straight into the world: pts doesn't move and no frame goes out. Repeating
// the call for the same contact replaces the name.
void TestServer::setContact(qint64 userId, qint64 contactId, const QString &name)
{
    if (d->users.contains(userId) && d->users.contains(contactId))
        d->users[userId].contacts.insert(contactId, name);
}

// Only userId has to exist. otherId goes into the set unchecked, and unblocking someone who wasn't
// blocked changes nothing. Like setContact(), this sends nothing.
void TestServer::setBlocked(qint64 userId, qint64 otherId, bool blocked)
{
    if (!d->users.contains(userId))
        return;
    if (blocked)
        d->users[userId].blocked.insert(otherId);
    else
        d->users[userId].blocked.remove(otherId);
}

qint64 TestServer::privateChat(qint64 userId, qint64 otherId) { return d->privateChatFor(userId, otherId); }

qint64 TestServer::createGroup(qint64 ownerId, const QString &title, const QList<qint64> &memberIds)
{
    if (!d->users.contains(ownerId))
        return 0;
    Chat &c = d->createChat(QStringLiteral("group"), ownerId, title);
    d->addMember(c, ownerId, QStringLiteral("owner"));
    QList<qint64> added;
    // Unknown ids and the owner's own id are passed over. With owner 1001 and the list {1001,
    // 1002, 9999}, where 9999 doesn't exist, only 1002 is added and named in the service message.
    for (qint64 m : memberIds)
        if (d->users.contains(m) && m != ownerId) {
            d->addMember(c, m, QStringLiteral("member"));
            added.append(m);
        }
    const qint64 id = c.id;
    // This comes after the members are in, so the broadcast reaches all of them, and before the
    // service message, so clients hear of the chat before its first message.
    d->broadcastChat(d->chats[id]);
    d->serviceMessage(d->chats[id], ownerId,
                      QJsonObject{{QStringLiteral("a"), QStringLiteral("create_group")},
                                  {QStringLiteral("title"), title},
                                  {QStringLiteral("users"), idsArray(added)}});
    return id;
}

qint64 TestServer::createChannel(qint64 ownerId, const QString &title, const QString &username)
{
    if (!d->users.contains(ownerId))
        return 0;
    Chat &c = d->createChat(QStringLiteral("channel"), ownerId, title);
    // The chat has to exist before this check, because its id is passed as selfChat. A rejected
    // username leaves the channel in place without one.
    if (d->usernameError(username, 0, c.id).isEmpty())
        c.username = username;
    d->addMember(c, ownerId, QStringLiteral("owner"));
    const qint64 id = c.id;
    d->broadcastChat(d->chats[id]);
    d->serviceMessage(d->chats[id], ownerId, QJsonObject{{QStringLiteral("a"), QStringLiteral("create_channel")}});
    return id;
}

void TestServer::addMembers(qint64 actorId, qint64 chatId, const QList<qint64> &userIds)
{
    auto it = d->chats.find(chatId);
    if (it == d->chats.end())
        return;
    // The ids that addMembersTo() leaves out are collected here and dropped, so the caller has to
    // read the chat to see who got in.
    QList<qint64> skipped;
    d->addMembersTo(actorId, *it, userIds, &skipped);
}

// The first argument, the acting user, is ignored: no rights are checked, and any member can be
// given any role.
void TestServer::setRole(qint64, qint64 chatId, qint64 userId, const QString &role)
{
    auto it = d->chats.find(chatId);
    if (it == d->chats.end() || !it->members.contains(userId))
        return;
    // Ownership moves in a fixed order. If 1001 owns the chat and 1002 is promoted, 1001 becomes
    // admin, ownerId becomes 1002, and 1002 then gets the role below. Naming the current owner
    // again is harmless, since the last step restores the role.
    if (role == QLatin1String("owner")) {
        // The owner may no longer be a member; without this test operator[] would add a blank
        // Member for them.
        if (it->members.contains(it->ownerId))
            it->members[it->ownerId].role = QStringLiteral("admin");
        it->ownerId = userId;
    }
    it->members[userId].role = role;
    d->broadcastChat(*it);
}

QJsonObject TestServer::sendMessage(qint64 senderId, qint64 chatId, const QString &text)
{
    OutgoingMessage m;
    m.text = text;
    return sendMessage(senderId, chatId, m);
}

QJsonObject TestServer::sendMessage(qint64 senderId, qint64 chatId, const OutgoingMessage &message)
{
    auto it = d->chats.find(chatId);
    if (it == d->chats.end())
        return {};
    // Optional keys are added only when they are set, so postMessage() sees an absent key and not
    // an empty value. A replyTo of 0 means no reply.
    QJsonObject body{{QStringLiteral("text"), message.text}};
    if (!message.clientId.isEmpty())
        body.insert(QStringLiteral("client_id"), message.clientId);
    if (!message.entities.isEmpty())
        body.insert(QStringLiteral("entities"), message.entities);
    if (!message.media.isEmpty())
        body.insert(QStringLiteral("media"), message.media);
    if (message.replyTo)
        body.insert(QStringLiteral("reply_to"), message.replyTo);
    QString e;
    int status = 0;
    // A refusal shows only as a null pointer, which becomes an empty object; the error text and
    // status are dropped. On success the view is the sender's own.
    Message *m = d->postMessage(senderId, *it, body, &e, &status);
    return m ? d->messageView(*m, senderId) : QJsonObject{};
}

QJsonObject TestServer::editMessage(qint64 userId, qint64 messageId, const QString &text, const QJsonArray &entities)
{
    auto it = d->messages.find(messageId);
    // Only the sender may edit. A missing message and someone else's message give the same empty
    // object.
    if (it == d->messages.end() || it->second.senderId != userId)
        return {};
    it->second.text = text;
    // The entities are replaced as a whole, so an edit with an empty array strips the old
    // formatting.
    it->second.entities = entities;
    it->second.edited = nowSecs();
    d->broadcastMessage(it->second, QStringLiteral("message_edit"));
    return d->messageView(it->second, userId);
}

void TestServer::deleteMessages(qint64 userId, qint64 chatId, const QList<qint64> &ids, bool forAll)
{
    auto it = d->chats.find(chatId);
    if (it != d->chats.end())
        d->deleteMessagesFor(userId, *it, ids, forAll);
}

void TestServer::react(qint64 userId, qint64 messageId, const QString &emoji)
{
    auto it = d->messages.find(messageId);
    if (it != d->messages.end())
        d->reactTo(userId, it->second, emoji);
}

void TestServer::pinMessage(qint64 userId, qint64 messageId, bool pinned)
{
    auto it = d->messages.find(messageId);
    if (it != d->messages.end())
        d->pinTo(userId, it->second, pinned);
}

void TestServer::typing(qint64 userId, qint64 chatId, const QString &action) { d->relayTyping(userId, chatId, action); }

void TestServer::markRead(qint64 userId, qint64 chatId, qint64 maxId)
{
    auto it = d->chats.find(chatId);
    qint64 unread = 0;
    if (it != d->chats.end())
        d->readChat(userId, *it, maxId, &unread);
}

void TestServer::ackDelivered(qint64 userId, qint64 chatId, qint64 maxId)
{
    auto it = d->chats.find(chatId);
    if (it != d->chats.end())
        d->ackChat(userId, *it, maxId);
}

void TestServer::setOnline(qint64 userId, bool online)
{
    auto it = d->users.find(userId);
    if (it == d->users.end())
        return;
    // The computed state is compared, not the flag, so presence is announced only when it really
    // changes. Repeating a call with the same value announces nothing.
    const bool before = d->userOnline(userId);
    it->forcedOnline = online;
    // Stamped before presenceChanged(), so whatever is sent from there can already carry the new
    // time.
    if (!online)
        it->lastSeen = nowSecs();
    if (before != d->userOnline(userId))
        d->presenceChanged(userId);
}

QString TestServer::addFile(const QByteArray &bytes, const QString &name, const QString &mime)
{
    // The content comes from bytes, so the source path stays empty. Owner 0 matches no account, as
    // user ids start at 1001.
    return d->storeFile({}, &bytes, name, mime, 0);
}

// ---- inspection ------------------------------------------------------------------------------------------------

qint64 TestServer::pts(qint64 userId) const { return d->users.value(userId).pts; }
QJsonObject TestServer::userJson(qint64 userId, qint64 viewerId) const { return d->userView(userId, viewerId); }

QJsonObject TestServer::chatJson(qint64 chatId, qint64 viewerId) const
{
    auto it = d->chats.find(chatId);
    return it == d->chats.end() ? QJsonObject{} : d->chatView(*it, viewerId);
}

QJsonObject TestServer::messageJson(qint64 messageId, qint64 viewerId) const
{
    auto it = d->messages.find(messageId);
    return it == d->messages.end() ? QJsonObject{} : d->messageView(it->second, viewerId);
}

// value() yields an empty Chat for an unknown id, so the list is empty and the map gains no entry.
QList<qint64> TestServer::messageIds(qint64 chatId) const { return d->chats.value(chatId).messages; }

QList<QJsonObject> TestServer::updatesOf(qint64 userId) const
{
    QList<QJsonObject> out;
    // value() returns a copy of the user. Binding its updates member in the loop keeps that
    // temporary alive until the loop ends.
    for (const auto &u : d->users.value(userId).updates)
        out.append(u.second);
    return out;
}

int TestServer::socketCount(qint64 userId) const
{
    int n = 0;
    // ws is a QPointer and turns null once its socket object is destroyed, so a leftover list
    // entry isn't counted.
    for (const WsClient &s : d->sockets)
        if (s.userId == userId && s.ws)
            ++n;
    return n;
}

// An unknown id, an unreadable file and a file of zero bytes all give an empty array.
QByteArray TestServer::fileBytes(const QString &fileId) const
{
    auto it = d->files.find(fileId);
    if (it == d->files.end())
        return {};
    QFile f(it->path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestServer::hasUpload(const QString &uploadId) const { return d->uploads.contains(uploadId); }

qint64 TestServer::uploadReceived(const QString &uploadId) const
{
    auto it = d->uploads.find(uploadId);
    // -1 marks an unknown upload, as 0 is a valid count for one that has received nothing yet.
    return it == d->uploads.end() ? -1 : it->received;
}

QList<LoggedRequest> TestServer::requests(const QString &pathPrefix) const
{
    QList<LoggedRequest> out;
    // This is a plain prefix match, so "/chats" also finds "/chats/50001". The order is that of
    // the log.
    for (const LoggedRequest &r : d->log)
        if (r.path.startsWith(pathPrefix))
            out.append(r);
    return out;
}

void TestServer::clearRequests() { d->log.clear(); }

// ---- pushes ----------------------------------------------------------------------------------------------------

qint64 TestServer::pushUpdate(qint64 userId, const QJsonObject &update) { return d->emitUpdate(userId, update); }
void TestServer::pushUnnumbered(qint64 userId, const QJsonObject &update) { d->sendUnnumbered(userId, update); }
void TestServer::sendFrame(qint64 userId, const QJsonObject &frame) { d->sendToUser(userId, frame); }

// The text goes out exactly as given, so a test can send malformed JSON, which sendFrame() can't
// do because it takes an object.
void TestServer::sendRawText(qint64 userId, const QString &text)
{
    for (const WsClient &s : d->sockets)
        if (s.userId == userId && s.ws)
            s.ws->sendTextMessage(text);
}

// ---- faults ----------------------------------------------------------------------------------------------------

namespace {

Fault makeFault(Fault::Kind kind, const Match &m)
{
    Fault f;
    f.kind = kind;
    f.match = m;
    // The time limit starts when the fault is set, not at the first matching request. A negative
    // ttlMs counts as 0, so the deadline is already now.
    f.deadline = nowMs() + qMax(0, m.ttlMs);
    return f;
}

} // namespace

void TestServer::expireToken(const QString &token)
{
    auto it = d->deviceByToken.find(token);
    if (it == d->deviceByToken.end())
        return;
    // The device has to be looked up before the erase, which invalidates the iterator that holds
    // its id.
    auto dev = d->devices.find(*it);
    d->deviceByToken.erase(it);
    // The device may already carry a newer token. Expiring the old one must then leave the current
    // one in place.
    if (dev != d->devices.end() && dev->token == token)
        dev->token.clear();
}

void TestServer::expireTokens(qint64 userId)
{
    for (Device &dev : d->devices)
        if (dev.userId == userId)
            d->revokeToken(dev);
}

void TestServer::removeDevice(qint64 deviceRecordId)
{
    auto it = d->devices.find(deviceRecordId);
    if (it != d->devices.end())
        d->logoutDevice(*it, true);
}

void TestServer::refuseUpgrades(int count, int ttlMs)
{
    // Both values are replaced, not added to: after calls with 3 and then 1, the count is 1, with
    // the second call's deadline.
    d->refuseUpgradeCount = count;
    d->refuseUpgradeDeadline = nowMs() + ttlMs;
}

void TestServer::dropSockets(qint64 userId)
{
    // The loop runs over a copy because abort() can emit signals whose handlers change d->sockets
    // while it is running. The QPointer test still skips sockets destroyed in the meantime.
    const auto socks = d->sockets;
    for (const WsClient &s : socks)
        if (s.userId == userId && s.ws)
            s.ws->abort();
}

void TestServer::failRequests(int status, const QString &code, const Match &match, const QString &error)
{
    Fault f = makeFault(Fault::Kind::Fail, match);
    f.status = status;
    // With neither code nor error the reply has no body at all, rather than {}. With only the code
    // "X" it is {"code":"X"}.
    if (!code.isEmpty() || !error.isEmpty()) {
        QJsonObject o;
        if (!error.isEmpty())
            o.insert(QStringLiteral("error"), error);
        if (!code.isEmpty())
            o.insert(QStringLiteral("code"), code);
        f.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
        f.contentType = "application/json; charset=utf-8";
    }
    d->faults.append(f);
}

// Same fault kind as failRequests(), but the body and content type are used as they are, so a
// reply can carry HTML or broken JSON.
void TestServer::failRequestsRaw(int status, const QByteArray &body, const QByteArray &contentType, const Match &match)
{
    Fault f = makeFault(Fault::Kind::Fail, match);
    f.status = status;
    f.body = body;
    f.contentType = contentType;
    d->faults.append(f);
}

void TestServer::stallReplies(const Match &match, int holdMs)
{
    Fault f = makeFault(Fault::Kind::Stall, match);
    f.ms = holdMs;
    d->faults.append(f);
}

void TestServer::stallBody(qint64 afterBytes, const Match &match, int holdMs)
{
    Fault f = makeFault(Fault::Kind::StallBody, match);
    f.bytes = afterBytes;
    f.ms = holdMs;
    d->faults.append(f);
}

void TestServer::cutUpload(qint64 afterBytes, const Match &match)
{
    Fault f = makeFault(Fault::Kind::CutUpload, match);
    f.bytes = afterBytes;
    d->faults.append(f);
}

void TestServer::cutDownload(qint64 afterBytes, const Match &match)
{
    Fault f = makeFault(Fault::Kind::CutDownload, match);
    f.bytes = afterBytes;
    d->faults.append(f);
}

void TestServer::ignoreRange(const Match &match) { d->faults.append(makeFault(Fault::Kind::IgnoreRange, match)); }
void TestServer::wrongContentRange(const Match &match) { d->faults.append(makeFault(Fault::Kind::WrongRange, match)); }
void TestServer::omitContentLength(const Match &match) { d->faults.append(makeFault(Fault::Kind::NoLength, match)); }

void TestServer::delayReplies(int ms, const Match &match)
{
    Fault f = makeFault(Fault::Kind::Delay, match);
    f.ms = ms;
    d->faults.append(f);
}

// This fault has the same fields as the one from delayReplies(); only the kind tells the two
// apart.
void TestServer::delayAnswers(int ms, const Match &match)
{
    Fault f = makeFault(Fault::Kind::DelayAnswer, match);
    f.ms = ms;
    d->faults.append(f);
}

void TestServer::dropReplyAfterHandling(const Match &match)
{
    d->faults.append(makeFault(Fault::Kind::DropReply, match));
}

void TestServer::holdRequests(const Match &match) { d->faults.append(makeFault(Fault::Kind::Hold, match)); }

void TestServer::holdAnswers(const Match &match) { d->faults.append(makeFault(Fault::Kind::HoldAnswer, match)); }

// Entries whose connection has since closed still count, because nothing removes them before
// releaseHeld().
int TestServer::heldCount() const { return int(d->held.size() + d->heldAnswers.size()); }

void TestServer::releaseHeld()
{
    // The list is emptied first, so a request that gets held again while being answered lands in a
    // fresh list and not in the one being walked. A request whose connection is gone is dropped
    // unhandled, and its effect on the world never happens.
    const auto held = std::exchange(d->held, {});
    for (const ServerImpl::HeldRequest &h : held)
        if (h.conn)
            d->answer(h.conn, h.req);
    // Taken only after the loop above, so an answer that gets held while those requests are
    // handled is released in this same call.
    const auto answers = std::exchange(d->heldAnswers, {});
    for (const ServerImpl::HeldAnswer &a : answers)
        if (a.conn)
            a.conn->respond(a.response);
}

void TestServer::skipPts(qint64 userId, int count)
{
    // Raises the number without storing an update, which leaves a gap: from pts 10, a count of 3
    // gives 13 while updatesOf() stays the same. The contains() test keeps operator[] from
    // creating a user.
    if (d->users.contains(userId))
        d->users[userId].pts += qMax(0, count);
}

void TestServer::withholdLive(qint64 userId, int count)
{
    // Sets the number still to withhold and doesn't add to an earlier one; 0 turns it off.
    if (d->users.contains(userId))
        d->users[userId].withholdLive = qMax(0, count);
}

void TestServer::answerTooLong(int count) { d->tooLongCount = qMax(0, count); }

// Stops faults that haven't struck yet. Requests and answers already held stay held until
// releaseHeld(), and numbers skipped by skipPts() stay skipped.
void TestServer::clearFaults()
{
    d->faults.clear();
    d->refuseUpgradeCount = 0;
    d->tooLongCount = 0;
    for (User &u : d->users)
        u.withholdLive = 0;
}

} // namespace testserver
