// Transport glue (HTTP dispatch with faults, the WebSocket upgrade and frames), accounts, tokens and the
// per-account numbered update streams.

#include "server_p.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRandomGenerator>

namespace testserver {

qint64 nowSecs() { return QDateTime::currentSecsSinceEpoch(); }
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Each character carries 4 random bits, so 16 characters give 64 bits.
QString randomHex(int chars)
{
    static const char digits[] = "0123456789abcdef";
    QString s;
    s.reserve(chars);
    for (int i = 0; i < chars; ++i)
        s.append(QLatin1Char(digits[QRandomGenerator::global()->bounded(16)]));
    return s;
}

QString randomToken() { return QStringLiteral("t") + randomHex(47); }

bool readInt(const QJsonValue &v, qint64 *out)
{
    if (!v.isDouble())
        return false;
    *out = v.toInteger(qint64(v.toDouble()));
    return true;
}

qint64 toInt(const QJsonValue &v, qint64 def)
{
    qint64 x = def;
    return readInt(v, &x) ? x : def;
}

QJsonArray idsArray(const QList<qint64> &ids)
{
    QJsonArray a;
    for (qint64 id : ids)
        a.append(id);
    return a;
}

ServerImpl::ServerImpl(TestServer *owner) : q(owner)
{
    config = QJsonObject{{QStringLiteral("max_file_size"), qint64(2147483648LL)},
                         {QStringLiteral("edit_window"), 172800}};
    // Sockets handed over by handleUpgrade come back through this signal once their WebSocket
    // handshake is done.
    connect(&wsServer, &QWebSocketServer::newConnection, this, &ServerImpl::onWsConnection);
}

ServerImpl::~ServerImpl() { stop(); }

// Calling it while already listening succeeds and keeps the current port, even if another one is
// asked for. It binds to loopback only. Port 0 lets the system choose a free port, which publicUrl
// then reads back.
bool ServerImpl::start(quint16 port)
{
    if (listener.isListening())
        return true;
    return listener.listen(QHostAddress::LocalHost, port);
}

QString ServerImpl::publicUrl() const
{
    const QString configured = config.value(QStringLiteral("public_url")).toString();
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
}

void ServerImpl::stop()
{
    // Closed first so that no new connection arrives during the teardown. The loop below runs over
    // a copy, which stays valid if closing a connection changes the list.
    listener.close();
    const auto conns = connections;
    for (HttpConnection *c : conns) {
        c->closeNow();
        delete c;
    }
    connections.clear();
    const auto socks = sockets;
    // Cleared before the sockets are aborted. abort() can emit disconnected and so run onWsClosed,
    // which then finds no entries and neither updates lastSeen nor broadcasts presence in the
    // middle of a shutdown.
    sockets.clear();
    for (const WsClient &s : socks)
        if (s.ws) {
            s.ws->abort();
            s.ws->deleteLater();
        }
}

void ServerImpl::acceptSocket(QTcpSocket *sock) { new HttpConnection(sock, this); }

// ---- faults ----------------------------------------------------------------------------------------------------

std::optional<Fault> ServerImpl::takeFault(const Request &req, std::initializer_list<Fault::Kind> kinds)
{
    // Picks the first fault in list order that fits the kind, path and method, and uses up one of
    // its count. With a count of 2, the first match leaves 1 and the second removes the entry.
    const qint64 now = nowMs();
    for (int i = 0; i < faults.size(); ++i) {
        Fault &f = faults[i];
        // Expired and used-up faults are dropped in passing, whatever kind is being looked for.
        // The i-- makes the loop visit the element that moved into the freed slot.
        if (f.deadline <= now || f.match.count <= 0) {
            faults.removeAt(i--);
            continue;
        }
        if (std::find(kinds.begin(), kinds.end(), f.kind) == kinds.end())
            continue;
        // An empty path prefix or method matches every request.
        if (!f.match.pathPrefix.isEmpty() && !req.path.startsWith(f.match.pathPrefix))
            continue;
        if (!f.match.method.isEmpty() && f.match.method.toLatin1() != req.method)
            continue;
        // Copied before the count drops, because removeAt would leave f dangling.
        Fault taken = f;
        if (--f.match.count <= 0)
            faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// Runs on the request head alone. A request without a body does not use up a CutUpload fault, and
// cutUploadAfter is written only when such a fault matches.
void ServerImpl::onHead(HttpConnection *, const Request &req, qint64 *cutUploadAfter)
{
    if (req.contentLength <= 0)
        return;
    if (auto f = takeFault(req, {Fault::Kind::CutUpload}))
        *cutUploadAfter = f->bytes;
}

void ServerImpl::logRequest(const Request &req)
{
    LoggedRequest l;
    l.method = QString::fromLatin1(req.method);
    l.path = req.path;
    l.query = req.query;
    l.authorization = req.header("authorization");
    l.range = req.header("range");
    l.contentType = req.header("content-type");
    l.contentLength = req.contentLength;
    // Bodies sent as raw bytes are not kept, which stops large uploads from filling memory;
    // contentLength still records their size.
    if (!l.contentType.startsWith("application/octet-stream"))
        l.body = req.body;
    // Keeps the newest 20000 entries. The signal follows the append, so a slot connected to it
    // already finds the request in the log.
    if (log.size() >= 20000)
        log.removeFirst();
    log.append(l);
    Q_EMIT q->requestReceived(l.method, l.path);
}

void ServerImpl::applyWriteFaults(const Request &req, Response &r)
{
    const bool fileBody = !r.filePath.isEmpty();
    if (fileBody && (r.status == 206)) {
        // Plays a server that does not honour Range. For "bytes=200-" on 1000 bytes, offset 200
        // and length 800 become offset 0 and length 1000. Content-Range must go, since it does not
        // belong in a 200 reply.
        if (auto f = takeFault(req, {Fault::Kind::IgnoreRange})) {
            Q_UNUSED(f);
            r.status = 200;
            r.fileLength += r.fileOffset;
            r.fileOffset = 0;
            r.headers.removeIf([](const auto &h) { return h.first == "Content-Range"; });
        } else if (auto g = takeFault(req, {Fault::Kind::WrongRange})) {
            Q_UNUSED(g);
            // Only the header is falsified. For the same request it claims "bytes 0-999/1000"
            // while the body still starts at byte 200, which a client can notice only by comparing
            // the header with what it asked for.
            r.setHeader("Content-Range",
                        "bytes 0-" + QByteArray::number(r.fileOffset + r.fileLength - 1) + "/"
                                + QByteArray::number(r.fileOffset + r.fileLength));
        }
    }
    // These three are tested separately, so one successful reply can lose its length, be cut and
    // stall at once. Error replies leave the faults for a later request.
    if (r.status >= 200 && r.status < 300) {
        if (auto f = takeFault(req, {Fault::Kind::NoLength}))
            r.noContentLength = true;
        if (auto f = takeFault(req, {Fault::Kind::CutDownload}))
            r.cutAfter = f->bytes;
        if (auto f = takeFault(req, {Fault::Kind::StallBody})) {
            r.stallAfter = f->bytes;
            r.stallHoldMs = f->ms;
        }
    }
}

void ServerImpl::handleRequest(HttpConnection *c, const Request &req)
{
    // Logged before any fault is looked up, so requests that are failed, stalled or held show up
    // as well.
    logRequest(req);
    // Fail, Stall and Hold are tried in this order and the first match ends the handling. None of
    // them reaches route() here, so the request has no effect on the server's state at this point.
    if (auto f = takeFault(req, {Fault::Kind::Fail})) {
        Response r;
        r.status = f->status;
        r.body = f->body;
        if (!f->contentType.isEmpty())
            r.setHeader("Content-Type", f->contentType);
        c->respond(r);
        return;
    }
    if (auto f = takeFault(req, {Fault::Kind::Stall})) {
        c->holdThenClose(f->ms);
        return;
    }
    if (auto f = takeFault(req, {Fault::Kind::Hold})) {
        // Parked with its full request but not carried out. The QPointer turns null if the
        // connection is destroyed in the meantime.
        held.append({QPointer<HttpConnection>(c), req});
        return;
    }
    answer(c, req);
}

void ServerImpl::answer(HttpConnection *c, const Request &req)
{
    // All four are taken on arrival and not when a delay ends, so their counts follow the order in
    // which requests came in. Each match is used up even if another one decides the outcome: with
    // both DropReply and DelayAnswer, the connection is simply closed.
    const std::optional<Fault> drop = takeFault(req, {Fault::Kind::DropReply});
    const std::optional<Fault> delay = takeFault(req, {Fault::Kind::Delay});
    const std::optional<Fault> late = takeFault(req, {Fault::Kind::DelayAnswer});
    const std::optional<Fault> keep = takeFault(req, {Fault::Kind::HoldAnswer});
    QPointer<HttpConnection> conn(c);
    // Captures copies, since req may be gone by the time a delayed run starts.
    auto run = [this, conn, req, drop, late, keep] {
        // Handled even when the client gave up meanwhile: the work is done, only the answer is lost.
        Response r;
        // conn may be null here after a delay, so the routes have to cope with a null connection.
        route(conn.data(), req, r);
        if (!conn)
            return;
        // Dropped after route() has run: the change is made but the client sees only a closed
        // connection, as when a reply gets lost on the way.
        if (drop) {
            conn->closeNow();
            return;
        }
        applyWriteFaults(req, r);
        if (keep) {
            heldAnswers.append({conn, r});
            return;
        }
        if (late) {
            // Done now, told later: a later request on another connection may be answered first.
            QTimer::singleShot(late->ms, Qt::PreciseTimer, this, [conn, r] {
                if (conn)
                    conn->respond(r);
            });
            return;
        }
        conn->respond(r);
    };
    if (delay)
        QTimer::singleShot(delay->ms, Qt::PreciseTimer, this, run);
    else
        run();
}

// ---- WebSocket -------------------------------------------------------------------------------------------------

void ServerImpl::handleUpgrade(QTcpSocket *sock, const Request &head)
{
    logRequest(head);
    // The socket now belongs to this object, which frees it at the latest in its own destruction.
    sock->setParent(this);
    bool refuse = head.path != QLatin1String("/api/v1/ws");
    // The count is used up only by requests for the right path that arrive before the deadline.
    // These get the same 401 as a bad token.
    if (!refuse && refuseUpgradeCount > 0 && nowMs() < refuseUpgradeDeadline) {
        --refuseUpgradeCount;
        refuse = true;
    }
    if (!refuse && !deviceForToken(head.header("authorization")))
        refuse = true;
    if (refuse) {
        const QByteArray body = head.path == QLatin1String("/api/v1/ws")
                ? QByteArray(R"({"error":"Требуется вход","code":"unauthorized"})")
                : QByteArray(R"({"error":"Not found","code":"not_found"})");
        const int status = head.path == QLatin1String("/api/v1/ws") ? 401 : 404;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 401 ? " Unauthorized" : " Not Found")
                + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        sock->write(out);
        // disconnectFromHost first sends what was written and then closes, so deletion waits for
        // the disconnected signal; deleting at once could lose the reply.
        connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
        sock->disconnectFromHost();
        return;
    }
    Request copy = head;
    copy.path = QStringLiteral("/api/v1/ws");
    if (auto f = takeFault(copy, {Fault::Kind::Fail})) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(f->status)
                + " Failed\r\nContent-Length: " + QByteArray::number(f->body.size()) + "\r\n";
        if (!f->contentType.isEmpty())
            out += "Content-Type: " + f->contentType + "\r\n";
        out += "Connection: close\r\n\r\n" + f->body;
        sock->write(out);
        connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
        sock->disconnectFromHost();
        return;
    }
    std::optional<Fault> delay = takeFault(copy, {Fault::Kind::Delay});
    std::optional<Fault> stall = takeFault(copy, {Fault::Kind::Stall});
    QPointer<QTcpSocket> ps(sock);
    // May run after a delay, by which time the client can have left, hence the check of the
    // guarded pointer. The readyRead is queued so that it fires after handleConnection has
    // returned.
    auto hand = [this, ps] {
        if (!ps)
            return;
        wsServer.handleConnection(ps);
        // The head is already buffered: make the handshake reader look at it.
        QMetaObject::invokeMethod(
                ps,
                [ps] {
                    if (ps && ps->bytesAvailable() > 0)
                        Q_EMIT ps->readyRead();
                },
                Qt::QueuedConnection);
    };
    // The upgrade gets no answer at all, and the connection is aborted when the time is up. A
    // matching Delay has already been used up by then but has no effect.
    if (stall) {
        QTimer::singleShot(stall->ms, Qt::PreciseTimer, sock, [ps] {
            if (ps)
                ps->abort();
        });
        return;
    }
    if (delay)
        QTimer::singleShot(delay->ms, Qt::PreciseTimer, this, hand);
    else
        hand();
}

void ServerImpl::onWsConnection()
{
    while (wsServer.hasPendingConnections()) {
        QWebSocket *ws = wsServer.nextPendingConnection();
        if (!ws)
            continue;
        ws->setParent(this);
        // The token is checked again although handleUpgrade did so, because it may have been
        // revoked or have expired during a delay or the handshake.
        Device *d = deviceForToken(ws->request().rawHeader("Authorization"));
        if (!d) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
            ws->deleteLater();
            continue;
        }
        WsClient wc;
        wc.ws = ws;
        wc.deviceRecordId = d->id;
        wc.userId = d->userId;
        // Must be read before the append below. Afterwards the new socket itself would count as
        // online, and peers would not be told that the user has appeared.
        const bool wasOnline = userOnline(d->userId);
        sockets.append(wc);
        d->lastActive = nowSecs();
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString &t) { onWsText(ws, t); });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] { onWsClosed(ws); });
        // Tells the client the current number of its update stream. A client that last saw 40 and
        // reads 43 here knows that it missed three updates.
        ws->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("hello")},
                                                                        {QStringLiteral("pts"), users[d->userId].pts}})
                                                      .toJson(QJsonDocument::Compact)));
        Q_EMIT q->socketOpened(d->userId);
        if (!wasOnline)
            presenceChanged(d->userId);
    }
}

void ServerImpl::onWsClosed(QWebSocket *ws)
{
    for (int i = 0; i < sockets.size(); ++i) {
        // Also sweeps out entries whose socket has already been destroyed. The entry is removed
        // before userOnline is asked, so only the remaining sockets count: with two devices
        // connected, closing one changes neither lastSeen nor presence.
        if (sockets[i].ws == ws || !sockets[i].ws) {
            const qint64 uid = sockets[i].userId;
            sockets.removeAt(i--);
            if (uid && users.contains(uid)) {
                if (!userOnline(uid)) {
                    users[uid].lastSeen = nowSecs();
                    presenceChanged(uid);
                }
                Q_EMIT q->socketClosed(uid);
            }
        }
    }
    ws->deleteLater();
}

void ServerImpl::onWsText(QWebSocket *ws, const QString &text)
{
    const WsClient *wc = nullptr;
    for (const WsClient &s : sockets)
        if (s.ws == ws)
            wc = &s;
    if (!wc)
        return;
    // Both ids are copied because wc points into sockets, and a slot on frameReceived may change
    // that list.
    const qint64 uid = wc->userId;
    const qint64 dev = wc->deviceRecordId;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject f = doc.object();
    Q_EMIT q->frameReceived(uid, f);
    // Checked anew for each frame: the account or device may have been removed, or the device may
    // have moved to another user, while the socket stayed open.
    if (!users.contains(uid) || !devices.contains(dev) || devices[dev].userId != uid)
        return;
    devices[dev].lastActive = nowSecs();
    const QString t = f.value(QStringLiteral("t")).toString();
    if (t == QLatin1String("ping")) {
        // With pong switched off, pings still refresh lastActive but go unanswered, which looks
        // like a dead link to the client.
        if (pong && ws)
            ws->sendTextMessage(QStringLiteral(R"({"t":"pong"})"));
    } else if (t == QLatin1String("active")) {
        // Loops again with mutable references, as wc is const and may be stale after the signal.
        for (WsClient &s : sockets)
            if (s.ws == ws)
                s.active = f.value(QStringLiteral("v")).toBool();
    } else if (t == QLatin1String("typing")) {
        const qint64 chatId = toInt(f.value(QStringLiteral("chat_id")));
        QString action = f.value(QStringLiteral("action")).toString();
        if (action.isEmpty())
            action = QStringLiteral("typing");
        relayTyping(uid, chatId, action);
    } else if (t == QLatin1String("ack")) {
        const qint64 chatId = toInt(f.value(QStringLiteral("chat_id")));
        auto it = chats.find(chatId);
        // An ack for an unknown chat is ignored without an error frame.
        if (it != chats.end())
            ackChat(uid, *it, toInt(f.value(QStringLiteral("max_id"))));
    }
}

// ---- accounts --------------------------------------------------------------------------------------------------

Device *ServerImpl::deviceForToken(const QByteArray &authorization)
{
    // The scheme must match exactly, including its case and the space; anything else counts as not
    // logged in.
    if (!authorization.startsWith("Bearer "))
        return nullptr;
    const QString token = QString::fromLatin1(authorization.mid(7).trimmed());
    auto it = deviceByToken.find(token);
    if (it == deviceByToken.end())
        return nullptr;
    auto d = devices.find(*it);
    // The index alone is not enough. The device must still hold this very token and be tied to an
    // account, where userId 0 means that it is not.
    if (d == devices.end() || d->token != token || d->userId == 0)
        return nullptr;
    // An expired token is refused like a revoked one; the device login issues a new one.
    if (tokenLifetimeMs > 0 && QDateTime::currentMSecsSinceEpoch() - d->tokenIssuedMs >= tokenLifetimeMs)
        return nullptr;
    return &*d;
}

qint64 ServerImpl::newAccount()
{
    User u;
    u.id = nextUserId++;
    // Spreads accounts over the values 0 to 7 by id, so id 10 gets 2.
    u.color = int(u.id % 8);
    u.createdAt = nowSecs();
    u.inviteToken = randomHex(16);
    users.insert(u.id, u);
    return u.id;
}

// Finds the device by its client-supplied id or creates a record for it. isNew tells the caller
// which of the two happened and must not be null.
Device &ServerImpl::deviceFor(const QJsonObject &body, bool *isNew)
{
    const QString hex = body.value(QStringLiteral("device_id")).toString();
    *isNew = false;
    auto it = deviceByHexId.find(hex);
    if (it == deviceByHexId.end() || !devices.contains(*it)) {
        Device d;
        d.id = nextDeviceId++;
        d.deviceId = hex;
        d.createdAt = nowSecs();
        devices.insert(d.id, d);
        deviceByHexId.insert(hex, d.id);
        *isNew = true;
        it = deviceByHexId.find(hex);
    }
    Device &d = devices[*it];
    // The stored value serves as the default, so a login that leaves a field out, or sends
    // something other than a string, keeps what was known before.
    d.platform = body.value(QStringLiteral("platform")).toString(d.platform);
    d.name = body.value(QStringLiteral("device_name")).toString(d.name);
    d.appVersion = body.value(QStringLiteral("app_version")).toString(d.appVersion);
    d.lastActive = nowSecs();
    return d;
}

QString ServerImpl::issueToken(Device &d)
{
    // A device holds one token at a time. The old one has to be revoked before d.token is
    // overwritten, because that string is the key for removing its index entry.
    revokeToken(d);
    d.token = randomToken();
    d.tokenIssuedMs = QDateTime::currentMSecsSinceEpoch();
    deviceByToken.insert(d.token, d.id);
    return d.token;
}

// Clears both the index and the record. With no token set it changes nothing, so it can be called
// repeatedly.
void ServerImpl::revokeToken(Device &d)
{
    if (!d.token.isEmpty())
        deviceByToken.remove(d.token);
    d.token.clear();
}

// ---- update streams --------------------------------------------------------------------------------------------

qint64 ServerImpl::emitUpdate(qint64 uid, const QJsonObject &update)
{
    // An unknown user gets 0 and nothing is stored.
    auto it = users.find(uid);
    if (it == users.end())
        return 0;
    User &u = *it;
    // Numbers rise by one without gaps: after 41 comes 42. The update is stored under its number
    // before it is sent, so it is on record even when no socket is open.
    const qint64 pts = ++u.pts;
    u.updates.emplace_back(pts, update);
    // The number is taken and the update stored, only the live frame is left out. The client's
    // next live frame then shows a gap, for example 43 after 41.
    if (u.withholdLive > 0) {
        --u.withholdLive;
        return pts;
    }
    sendToUser(uid,
               QJsonObject{{QStringLiteral("t"), QStringLiteral("u")},
                           {QStringLiteral("u"), update},
                           {QStringLiteral("pts"), pts}});
    return pts;
}

// Carries no pts and is not stored, so an account without an open socket misses it for good.
void ServerImpl::sendUnnumbered(qint64 uid, const QJsonObject &update)
{
    sendToUser(uid, QJsonObject{{QStringLiteral("t"), QStringLiteral("u")}, {QStringLiteral("u"), update}});
}

// Reaches all open sockets of the account except those of exceptDevice, which lets a caller leave
// out the device that caused the change. The frame is serialized once for all of them.
void ServerImpl::sendToUser(qint64 uid, const QJsonObject &frame, qint64 exceptDevice)
{
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    for (const WsClient &s : sockets)
        if (s.userId == uid && s.deviceRecordId != exceptDevice && s.ws)
            s.ws->sendTextMessage(text);
}

void ServerImpl::sendToDevice(qint64 deviceRecordId, const QJsonObject &frame)
{
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    for (const WsClient &s : sockets)
        if (s.deviceRecordId == deviceRecordId && s.ws)
            s.ws->sendTextMessage(text);
}

bool ServerImpl::userOnline(qint64 uid) const
{
    auto it = users.find(uid);
    // A forced user counts as online without any socket, so closing the last one does not set
    // lastSeen either.
    if (it != users.end() && it->forcedOnline)
        return true;
    for (const WsClient &s : sockets)
        if (s.userId == uid && s.ws)
            return true;
    return false;
}

QSet<qint64> ServerImpl::peersOf(qint64 uid) const
{
    QSet<qint64> out;
    for (const Chat &c : chats) {
        // Channels are left out: sharing one does not make two members see each other's presence.
        if (!c.isMember(uid) || c.type == QLatin1String("channel"))
            continue;
        for (qint64 m : c.memberOrder)
            if (m != uid)
                out.insert(m);
    }
    // Adds people who hold uid as a contact even without a common chat. The relation runs one way,
    // so those whom uid has saved are not added by this loop. The set removes duplicates.
    for (const User &u : users)
        if (u.contacts.contains(uid))
            out.insert(u.id);
    return out;
}

void ServerImpl::presenceChanged(qint64 uid)
{
    const bool online = userOnline(uid);
    for (qint64 peer : peersOf(uid)) {
        // The view is built for each peer, since what may be seen can depend on who is looking. A
        // last_seen of -1 forces online to false for that peer even while the user is connected; a
        // missing last_seen reads as 0 and does not.
        const QJsonObject view = userView(uid, peer);
        QJsonObject f{{QStringLiteral("t"), QStringLiteral("presence")},
                      {QStringLiteral("user_id"), uid},
                      {QStringLiteral("online"), online && view.value(QStringLiteral("last_seen")).toInteger() != -1}};
        if (view.contains(QStringLiteral("last_seen")))
            f.insert(QStringLiteral("last_seen"), view.value(QStringLiteral("last_seen")));
        sendToUser(peer, f);
    }
}

} // namespace testserver
