// The test server driven over real HTTP and WebSocket by plain Qt clients: what the client relies on from its
// peer (login, updates in sequence, catch-up, dedupe, resumable transfers, a refused upgrade).

#include "testserver.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

using testserver::Actor;
using testserver::Match;
using testserver::TestServer;

namespace {

// A snapshot of one HTTP exchange, filled by Http::call() before the QNetworkReply goes away, so
// tests can inspect it at leisure. The status stays 0 when no HTTP answer came, for instance after
// a cut connection, so a check for "not 200" covers transport errors too.
struct Reply {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Parses the body anew on each call. An empty or non-JSON body gives an empty object, and
    // chained lookups in it give undefined values that convert to 0, false or an empty string, so
    // a test fails on its comparison instead of crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Blocking requests on the test's event loop.
class Http {
public:
    // NoProxy keeps a proxy configured on the machine from getting between the test and the
    // server.
    explicit Http(const QString &base) : m_base(base) { m_nam.setProxy(QNetworkProxy::NoProxy); }
    // Sent as the bearer token; while it is empty no Authorization header goes out. Tests clear it
    // before a login and set another user's token to act as that user.
    QString token;

    // Turns the asynchronous request into a plain call: it sends, waits for the finished signal
    // and copies the result into a Reply. A missing answer only logs a warning here; the caller
    // notices it through status 0 or the error field, so tests must check one of them.
    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const QByteArray &contentType = "application/json; charset=utf-8",
               const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        QNetworkRequest req(QUrl(m_base + path));
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        // Null and empty differ here: get() passes a null array and sends no content type, while
        // post() without fields still sends the two bytes "{}" and declares them as JSON.
        if (!body.isNull())
            req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        for (const auto &h : extra)
            req.setRawHeader(h.first, h.second);
        // The transfer limit has a smaller base value than the wait below (10000 against 15000),
        // so a silent connection is normally aborted by Qt first and shows up as an error in a
        // finished reply.
        req.setTransferTimeout(testwait::ceiling(10000));
        QNetworkReply *r = m_nam.sendCustomRequest(req, method, body);
        // The spy exists only after the request was sent, so a reply that is already finished
        // would never signal again; isFinished() is checked first to avoid waiting for nothing.
        QSignalSpy done(r, &QNetworkReply::finished);
        if (!r->isFinished() && !testwait::signals(done, 1, 15000))
            qWarning("no answer to %s %s", method.constData(), qPrintable(path));
        Reply out;
        out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = r->readAll();
        out.error = r->error();
        // Header names are case-insensitive in HTTP, but the keys of a QHash are not. Storing them
        // in lower case lets tests look up "content-range" however the server spells it.
        for (const auto &h : r->rawHeaderPairs())
            out.headers.insert(h.first.toLower(), h.second);
        // Everything needed has been copied by now. Deletion is left to the event loop, as Qt asks
        // for replies, since the object may still have events pending.
        r->deleteLater();
        return out;
    }
    Reply get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        return call("GET", path, QByteArray(), {}, extra);
    }
    Reply post(const QString &path, const QJsonObject &body = {})
    {
        return call("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

private:
    QString m_base;
    QNetworkAccessManager m_nam;
};

// A live connection that keeps every frame it receives.
class Live : public QObject {
public:
    // Public because tests send their own frames (typing, ack, ping) straight through it.
    QWebSocket ws;
    // Frames in order of arrival. Nothing is ever removed, which keeps the index m_seen valid and
    // lets updates() look back over the whole connection.
    QList<QJsonObject> frames;
    Live()
    {
        // Text that is not a JSON object is stored as an empty object, so it still takes a place
        // in the list but matches no frame type.
        connect(&ws, &QWebSocket::textMessageReceived, this,
                [this](const QString &t) { frames.append(QJsonDocument::fromJson(t.toUtf8()).object()); });
    }
    bool open(const QString &base, const QString &token)
    {
        // The QTRY macro in openInto() leaves its function with a bare return when it fails, which
        // only compiles in a void function. Hence the result travels through a pointer, and ok
        // keeps its false if the macro returns early.
        bool ok = false;
        openInto(base, token, &ok);
        return ok;
    }
    void openInto(const QString &base, const QString &token, bool *ok)
    {
        QNetworkRequest req(QUrl(QString(base).replace(0, 4, QStringLiteral("ws")) + QStringLiteral("/api/v1/ws")));
        req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        ws.setProxy(QNetworkProxy::NoProxy);
        // Both spies are set up before open(), so neither outcome can slip by. A refused upgrade
        // ends in disconnected without connected, which lets the wait stop early instead of
        // running into the time-out.
        QSignalSpy connected(&ws, &QWebSocket::connected);
        QSignalSpy failed(&ws, &QWebSocket::disconnected);
        ws.open(req);
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty() || !failed.isEmpty(), 5000);
        *ok = !connected.isEmpty();
    }
    // Waits for the next frame of type t (skipping others) and returns it; {} on time-out.
    QJsonObject next(const QString &t, int ms = 5000)
    {
        // Searches from m_seen onwards, so frames that arrived before the call count as well. A
        // hit moves m_seen behind it and thereby gives up the frames skipped on the way: with
        // hello, typing, u received, next("u") sets m_seen to 3 and a later next("typing") waits
        // for a new one. On a time-out m_seen stays put, and the same frames can still be found
        // under another type.
        QJsonObject found;
        const bool came = testwait::until(
                [&] {
                    for (int i = m_seen; i < frames.size(); ++i) {
                        if (frames[i].value(QStringLiteral("t")).toString() == t) {
                            m_seen = i + 1;
                            found = frames[i];
                            return true;
                        }
                    }
                    return false;
                },
                ms);
        return came ? found : QJsonObject();
    }
    // The next "u" frame whose update has the given type.
    QJsonObject nextUpdate(const QString &type, int ms = 5000)
    {
        // Updates of other types are consumed and dropped. The time limit applies to each frame
        // waited for, so the total can exceed ms while other updates keep coming; an empty object
        // means that one wait ran out.
        while (true) {
            const QJsonObject f = next(QStringLiteral("u"), ms);
            if (f.isEmpty() || f[QStringLiteral("u")][QStringLiteral("type")].toString() == type)
                return f;
        }
    }
    // Reads all frames regardless of m_seen, so updates already taken or skipped by next() are
    // included. That is what checks on the whole number sequence need.
    QList<QJsonObject> updates() const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &f : frames)
            if (f.value(QStringLiteral("t")).toString() == QLatin1String("u"))
                out.append(f);
        return out;
    }

private:
    // Index of the first frame that next() has not yet passed; it only grows.
    int m_seen = 0;
};

// The login fields for a device. The name holds non-ASCII letters, which QJsonDocument writes as
// UTF-8, matching the charset that call() declares by default.
QJsonObject deviceBody(const QString &id)
{
    return QJsonObject{{QStringLiteral("device_id"), id},
                       {QStringLiteral("platform"), QStringLiteral("windows")},
                       {QStringLiteral("device_name"), QStringLiteral("Тест A")},
                       {QStringLiteral("app_version"), QStringLiteral("1.0.0")}};
}

// One fixed id of 64 characters shared by the login and link tests. Sending it again is what makes
// a second login come from the same device.
const QString kDevA = QString(64, QLatin1Char('a'));

} // namespace

// Each test, and each data row, gets its own server and HTTP client from init(), so accounts,
// update numbers and leftover faults cannot leak into the next. Tests typically prepare users and
// faults by direct calls on the server object, then act and observe over HTTP and WebSocket, and
// use the server object again to compare with its stored state.
class TestServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // If this fails, Qt Test does not run the test function, so the tests may use both pointers
    // without checking them. The base URL is asked for only once the server has started.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        http = std::make_unique<Http>(server->baseUrlText());
    }
    void cleanup()
    {
        // The client goes first, so its connections are gone before the server they lead to is
        // destroyed.
        http.reset();
        server.reset();
    }

    void deviceLoginKeepsAccountAndRenewsExpiredToken()
    {
        const Reply first = http->post(QStringLiteral("/api/v1/auth/device"), deviceBody(kDevA));
        QCOMPARE(first.status, 200);
        const qint64 uid = first.json()[QStringLiteral("user")][QStringLiteral("id")].toInteger();
        QVERIFY(uid > 0);
        QCOMPARE(first.json()[QStringLiteral("user")][QStringLiteral("name")].toString(), QString());
        http->token = first.json()[QStringLiteral("token")].toString();
        QCOMPARE(http->get(QStringLiteral("/api/v1/me"))
                         .json()[QStringLiteral("user")][QStringLiteral("id")]
                         .toInteger(),
                 uid);

        // Ends the token on the server while the client goes on sending it, which is how a real
        // client finds out. The 401 must carry a code string, unlike the bare gateway errors
        // tested further down.
        server->expireToken(http->token);
        const Reply expired = http->get(QStringLiteral("/api/v1/me"));
        QCOMPARE(expired.status, 401);
        QVERIFY(expired.json().value(QStringLiteral("code")).isString());

        // the same device logs in again: same account, new token
        const QString old = http->token;
        // Cleared so that the login goes out without the dead token; the device id in the body
        // alone has to lead back to the account.
        http->token.clear();
        const Reply again = http->post(QStringLiteral("/api/v1/auth/device"), deviceBody(kDevA));
        QCOMPARE(again.json()[QStringLiteral("user")][QStringLiteral("id")].toInteger(), uid);
        http->token = again.json()[QStringLiteral("token")].toString();
        QVERIFY(http->token != old);
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 200);

        // sign-out leaves the device with a fresh, empty account
        QCOMPARE(http->post(QStringLiteral("/api/v1/auth/logout")).status, 200);
        // Still sends the signed-out token on purpose, to show that it no longer works.
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 401);
        http->token.clear();
        const Reply fresh = http->post(QStringLiteral("/api/v1/auth/device"), deviceBody(kDevA));
        QVERIFY(fresh.json()[QStringLiteral("user")][QStringLiteral("id")].toInteger() != uid);
    }

    // With a lifetime, a token works until it has run out, then answers 401 until the
    // same device logs in again and gets a new one for the same account.
    void tokensRunOutAfterTheirLifetime()
    {
        // Set before the first login, so the token issued there already falls under it. The check
        // for 200 right after the login has to finish within this span.
        server->setTokenLifetime(300);
        const Reply first = http->post(QStringLiteral("/api/v1/auth/device"), deviceBody(kDevA));
        const qint64 uid = first.json()[QStringLiteral("user")][QStringLiteral("id")].toInteger();
        http->token = first.json()[QStringLiteral("token")].toString();
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 200);
        // QTRY_COMPARE evaluates its expression again on each poll, so this sends a fresh request
        // every time until the token has run out, within the macro's default limit of 5 seconds.
        QTRY_COMPARE(http->get(QStringLiteral("/api/v1/me")).status, 401);
        http->token.clear();
        const Reply again = http->post(QStringLiteral("/api/v1/auth/device"), deviceBody(kDevA));
        QCOMPARE(again.json()[QStringLiteral("user")][QStringLiteral("id")].toInteger(), uid);
        http->token = again.json()[QStringLiteral("token")].toString();
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 200);
    }

    void refusedUpgradeIsHttp401()
    {
        // raw socket: the answer to the upgrade must be a real HTTP 401, not a closed WebSocket
        QTcpSocket sock;
        sock.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(sock.waitForConnected(testwait::ceiling(3000)));
        // A complete upgrade request written by hand, closed by the empty line, with a bearer
        // token the server never issued. QWebSocket would hide the raw answer, so the status line
        // is read from the socket itself.
        sock.write("GET /api/v1/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   "Authorization: Bearer nope\r\n\r\n");
        // Stops at the first bytes or when the connection is gone, whichever comes first, and
        // keeps the event loop running meanwhile. Without the state check, a server that closes
        // without answering would cost the full time-out.
        QTRY_VERIFY_WITH_TIMEOUT(sock.bytesAvailable() > 0 || sock.state() != QAbstractSocket::ConnectedState, 3000);
        QVERIFY(sock.readAll().startsWith("HTTP/1.1 401"));

        const Actor a = server->createUser(QStringLiteral("A"));
        // The refusal covers one attempt. The second one uses the same valid token and succeeds,
        // which shows that the refusal came from the fault and not from the token.
        server->refuseUpgrades(1);
        Live refused;
        QVERIFY(!refused.open(server->baseUrlText(), a.token));
        Live ok;
        QVERIFY(ok.open(server->baseUrlText(), a.token));
        // The hello frame carries the user's current update number, the point from which a client
        // counts the updates that follow.
        QCOMPARE(ok.next(QStringLiteral("hello")).value(QStringLiteral("pts")).toInteger(), server->pts(a.userId));
    }

    void messageRoundTripInSequence()
    {
        const Actor a = server->createUser(QStringLiteral("Anna"));
        const Actor b = server->createUser(QStringLiteral("Boris"));
        // A second device of the same user: it has its own token and connection but shares the
        // user id.
        const Actor a2 = server->addDevice(a.userId);
        Live liveA, liveA2, liveB;
        QVERIFY(liveA.open(server->baseUrlText(), a.token));
        QVERIFY(liveA2.open(server->baseUrlText(), a2.token));
        QVERIFY(liveB.open(server->baseUrlText(), b.token));
        // The starting number for the sequence checks at the end of this test. Waiting for hello
        // on the other two connections as well makes sure that all three are live before anything
        // is sent.
        const qint64 ptsB = liveB.next(QStringLiteral("hello")).value(QStringLiteral("pts")).toInteger();
        liveA.next(QStringLiteral("hello"));
        liveA2.next(QStringLiteral("hello"));

        http->token = a.token;
        const Reply chat = http->post(QStringLiteral("/api/v1/chats/private"),
                                      QJsonObject{{QStringLiteral("user_id"), b.userId}});
        QCOMPARE(chat.status, 200);
        const qint64 chatId = chat.json()[QStringLiteral("chat")][QStringLiteral("id")].toInteger();
        QCOMPARE(chat.json()[QStringLiteral("chat")][QStringLiteral("peer_id")].toInteger(), b.userId);

        // typing reaches the other side with the typist's id
        liveA.ws.sendTextMessage(QStringLiteral(R"({"t":"typing","chat_id":%1,"action":"voice"})").arg(chatId));
        // Typing comes as a frame type of its own and not as a "u" update, so it has no place in
        // the numbered stream checked below.
        const QJsonObject typing = liveB.next(QStringLiteral("typing"));
        QCOMPARE(typing.value(QStringLiteral("user_id")).toInteger(), a.userId);
        QCOMPARE(typing.value(QStringLiteral("action")).toString(), QStringLiteral("voice"));

        // Chosen by the sender and echoed in the stored message, so a client can match the
        // server's copy to its own pending one.
        const QString cid = QStringLiteral("0123456789abcdef01234567");
        const Reply sent = http->post(
                QStringLiteral("/api/v1/chats/%1/messages").arg(chatId),
                QJsonObject{{QStringLiteral("client_id"), cid}, {QStringLiteral("text"), QStringLiteral("Привет")}});
        QCOMPARE(sent.status, 200);
        const QJsonObject msg = sent.json()[QStringLiteral("message")].toObject();
        QCOMPARE(msg.value(QStringLiteral("client_id")).toString(), cid);
        QCOMPARE(msg.value(QStringLiteral("type")).toString(), QStringLiteral("text"));
        const qint64 mid = msg.value(QStringLiteral("id")).toInteger();

        // every device of every member gets it, the sender's own devices included, numbered in sequence
        for (Live *l : {&liveA, &liveA2, &liveB}) {
            // nextUpdate() skips other kinds of updates, and this moves each connection past its
            // copy of the message, so that the later next() calls start behind it.
            const QJsonObject u = l->nextUpdate(QStringLiteral("message"));
            QCOMPARE(u[QStringLiteral("u")][QStringLiteral("message")][QStringLiteral("id")].toInteger(), mid);
        }
        // The message is the first numbered update B has received since hello; opening the private
        // chat gave B no number of its own.
        QCOMPARE(liveB.updates().last().value(QStringLiteral("pts")).toInteger(), ptsB + 1);

        // the recipient acknowledges delivery and reads: the sender sees "delivered", then "read_outbox"
        liveB.ws.sendTextMessage(QStringLiteral(R"({"t":"ack","chat_id":%1,"max_id":%2})").arg(chatId).arg(mid));
        // Plain next() on purpose: the very next update must be "delivered", and any other update
        // in between fails the check.
        QJsonObject u = liveA.next(QStringLiteral("u"));
        QCOMPARE(u[QStringLiteral("u")][QStringLiteral("type")].toString(), QStringLiteral("delivered"));
        QCOMPARE(u[QStringLiteral("u")][QStringLiteral("max_id")].toInteger(), mid);
        // A second client for B, so that http keeps acting as A.
        Http httpB(server->baseUrlText());
        httpB.token = b.token;
        // Still 1 after the ack: acknowledging delivery does not count as reading. Only the read
        // request below brings it to 0.
        QCOMPARE(httpB.get(QStringLiteral("/api/v1/chats"))
                         .json()[QStringLiteral("chats")][0][QStringLiteral("unread")]
                         .toInt(),
                 1);
        const Reply read = httpB.post(QStringLiteral("/api/v1/chats/%1/read").arg(chatId),
                                      QJsonObject{{QStringLiteral("max_id"), mid}});
        QCOMPARE(read.json().value(QStringLiteral("unread")).toInt(), 0);
        u = liveA.next(QStringLiteral("u"));
        QCOMPARE(u[QStringLiteral("u")][QStringLiteral("type")].toString(), QStringLiteral("read_outbox"));
        u = liveB.next(QStringLiteral("u"));
        QCOMPARE(u[QStringLiteral("u")][QStringLiteral("type")].toString(), QStringLiteral("read_inbox"));

        // the numbered stream has no holes
        qint64 expected = ptsB;
        // Each number must be one above the last. With ptsB at 10, the message is 11 and
        // "read_inbox" is 12. The comparison with the server's own number afterwards shows that
        // none was assigned without a frame having arrived.
        for (const QJsonObject &f : liveB.updates())
            QCOMPARE(f.value(QStringLiteral("pts")).toInteger(), ++expected);
        QCOMPARE(server->pts(b.userId), expected);

        // pings are answered so the socket never looks silent
        liveB.ws.sendTextMessage(QStringLiteral(R"({"t":"ping"})"));
        QVERIFY(!liveB.next(QStringLiteral("pong")).isEmpty());
    }

    void duplicateClientIdStoresOnce()
    {
        const Actor a = server->createUser(QStringLiteral("Anna"));
        const Actor b = server->createUser(QStringLiteral("Boris"));
        const qint64 chatId = server->privateChat(a.userId, b.userId);
        http->token = a.token;
        const QJsonObject body{{QStringLiteral("client_id"), QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaa")},
                               {QStringLiteral("text"), QStringLiteral("once")}};
        const QString path = QStringLiteral("/api/v1/chats/%1/messages").arg(chatId);
        // the first replies are lost after the message was stored; the resend gets the stored message
        server->dropReplyAfterHandling(Match{path, QString(), 3});
        QVERIFY(http->post(path, body).status != 200);
        Reply again;
        // How many of the three uses the first call took depends on the silent resends, so the
        // loop posts until the fault is used up, at most four times. The default status 0 lets it
        // start.
        for (int i = 0; i < 4 && again.status != 200; ++i)
            again = http->post(path, body);
        QCOMPARE(again.status, 200);
        // At least three requests whose replies were dropped plus the one that was answered, yet
        // only a single message is stored.
        QVERIFY(server->requests(path).size() >= 4);
        QCOMPARE(server->messageIds(chatId).size(), 1);
        QCOMPARE(again.json()[QStringLiteral("message")][QStringLiteral("id")].toInteger(),
                 server->messageIds(chatId).first());
        // another chat or another sender with the same client id is a different message
        const qint64 saved = server->privateChat(a.userId, a.userId);
        QCOMPARE(http->post(QStringLiteral("/api/v1/chats/%1/messages").arg(saved), body).status, 200);
        http->token = b.token;
        QCOMPARE(http->post(path, body).status, 200);
        // One message from A and one from B under the same client id; the copy in the other chat
        // is counted there.
        QCOMPARE(server->messageIds(chatId).size(), 2);
        QCOMPARE(server->messageIds(saved).size(), 1);
    }

    void catchUpPagesAndTooLong()
    {
        const Actor a = server->createUser(QStringLiteral("Anna"));
        const Actor b = server->createUser(QStringLiteral("Boris"));
        const qint64 chatId = server->privateChat(a.userId, b.userId);
        const qint64 start = server->pts(b.userId);
        for (int i = 0; i < 7; ++i)
            server->sendMessage(a.userId, chatId, QStringLiteral("m%1").arg(i));
        // Seven messages and two empty numbers put B at start + 9. In pages of three, the loop
        // below needs three requests either way, and it must end on the final number although the
        // last two carry no update.
        server->skipPts(b.userId, 2); // numbers that carry nothing must not stall the catch-up
        server->setSyncPageSize(3);
        http->token = b.token;
        qint64 pts = start;
        QList<qint64> ids;
        int pages = 0;
        bool more = true;
        // The limit of ten pages, together with the check that the number grows on each page,
        // keeps a wrong "more" flag from looping forever.
        while (more && pages < 10) {
            const QJsonObject page = http->get(QStringLiteral("/api/v1/sync?pts=%1").arg(pts)).json();
            QVERIFY(!page.value(QStringLiteral("too_long")).toBool());
            for (const QJsonValue &u : page.value(QStringLiteral("updates")).toArray())
                ids.append(u[QStringLiteral("message")][QStringLiteral("id")].toInteger());
            QVERIFY(page.value(QStringLiteral("pts")).toInteger() > pts);
            pts = page.value(QStringLiteral("pts")).toInteger();
            more = page.value(QStringLiteral("more")).toBool();
            ++pages;
        }
        QCOMPARE(pages, 3);
        QCOMPARE(ids, server->messageIds(chatId));
        QCOMPARE(pts, server->pts(b.userId));
        // up to date: an empty page at the same number
        QJsonObject page = http->get(QStringLiteral("/api/v1/sync?pts=%1").arg(pts)).json();
        QCOMPARE(page.value(QStringLiteral("updates")).toArray().size(), 0);
        QCOMPARE(page.value(QStringLiteral("pts")).toInteger(), pts);

        // too long: a gap over the threshold, a number from the future, or a forced answer
        server->setTooLongGap(5);
        QVERIFY(http->get(QStringLiteral("/api/v1/sync?pts=%1").arg(start))
                        .json()
                        .value(QStringLiteral("too_long"))
                        .toBool());
        QVERIFY(http->get(QStringLiteral("/api/v1/sync?pts=%1").arg(pts + 1))
                        .json()
                        .value(QStringLiteral("too_long"))
                        .toBool());
        // Forces a single answer. The request is fully up to date and would otherwise be fine, as
        // the repeat right after it shows.
        server->answerTooLong(1);
        QVERIFY(http->get(QStringLiteral("/api/v1/sync?pts=%1").arg(pts))
                        .json()
                        .value(QStringLiteral("too_long"))
                        .toBool());
        QVERIFY(!http->get(QStringLiteral("/api/v1/sync?pts=%1").arg(pts))
                         .json()
                         .value(QStringLiteral("too_long"))
                         .toBool());
        // the full reload carries the same number
        QCOMPARE(http->get(QStringLiteral("/api/v1/chats")).json().value(QStringLiteral("pts")).toInteger(), pts);
    }

    void liveGapIsServedByCatchUp()
    {
        const Actor a = server->createUser(QStringLiteral("Anna"));
        const Actor b = server->createUser(QStringLiteral("Boris"));
        const qint64 chatId = server->privateChat(a.userId, b.userId);
        Live live;
        QVERIFY(live.open(server->baseUrlText(), b.token));
        const qint64 hello = live.next(QStringLiteral("hello")).value(QStringLiteral("pts")).toInteger();
        // Holds back one live frame only; the update still takes its number. The client therefore
        // sees hello + 2 with hello + 1 missing, which is the sign of a gap.
        server->withholdLive(b.userId, 1);
        const qint64 first = server->sendMessage(a.userId, chatId, QStringLiteral("lost live"))
                                     .value(QStringLiteral("id"))
                                     .toInteger();
        server->sendMessage(a.userId, chatId, QStringLiteral("arrives"));
        const QJsonObject u = live.next(QStringLiteral("u"));
        QCOMPARE(u.value(QStringLiteral("pts")).toInteger(), hello + 2);
        http->token = b.token;
        const QJsonArray missed = http->get(QStringLiteral("/api/v1/sync?pts=%1").arg(hello))
                                          .json()
                                          .value(QStringLiteral("updates"))
                                          .toArray();
        // Catch-up from the old number returns the lost message and also the one that already
        // arrived live, so a client meets the second message twice and has to recognise it.
        QCOMPARE(missed.size(), 2);
        QCOMPARE(missed[0][QStringLiteral("message")][QStringLiteral("id")].toInteger(), first);
    }

    void resumableUploadAndRangedDownload()
    {
        const Actor a = server->createUser(QStringLiteral("Anna"));
        http->token = a.token;
        QByteArray data(5 * 1000 + 17, Qt::Uninitialized);
        // Neighbouring bytes differ by 31 modulo 256, so the pattern repeats only after 256 bytes.
        // Offsets used here, such as 1000, 2000 and 4000, are not multiples of 256, so a misplaced
        // piece would show in the comparison.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 31 + 7);
        // With this limit the 5017 bytes take three pieces: 2000, 2000 and 1017.
        server->setMaxUploadPiece(2000);
        const Reply open = http->post(QStringLiteral("/api/v1/uploads"),
                                      QJsonObject{{QStringLiteral("name"), QStringLiteral("big.bin")},
                                                  {QStringLiteral("size"), data.size()},
                                                  {QStringLiteral("mime"), QStringLiteral("application/x-test")}});
        QCOMPARE(open.status, 200);
        const QString id = open.json()[QStringLiteral("upload")][QStringLiteral("id")].toString();
        const QString path = QStringLiteral("/api/v1/uploads/") + id;
        // mid() stops at the end of the data, so piece(4000, 2000) sends just the remaining 1017
        // bytes.
        const auto piece = [&](qint64 offset, qint64 len) {
            return http->call("PATCH", path + QStringLiteral("?offset=%1").arg(offset), data.mid(offset, len),
                              "application/octet-stream");
        };
        Reply r = piece(0, 2000);
        QCOMPARE(r.json()[QStringLiteral("upload")][QStringLiteral("received")].toInteger(), 2000);
        // a piece at the wrong offset is refused with what the server holds
        r = piece(4000, 1000);
        QCOMPARE(r.status, 409);
        // The refusal names the offset to continue from, so a client can resume without a further
        // request.
        QCOMPARE(r.json()[QStringLiteral("upload")][QStringLiteral("received")].toInteger(), 2000);
        // a connection cut mid-piece keeps nothing of that piece
        server->cutUpload(500, Match{path, QString(), 3});
        r = piece(2000, 2000);
        QVERIFY(r.error != QNetworkReply::NoError);
        // Still 2000, not 2500: the 500 bytes that got through before the cut do not count, and
        // the whole piece has to be sent again.
        QCOMPARE(http->get(path).json()[QStringLiteral("upload")][QStringLiteral("received")].toInteger(), 2000);
        // a gateway failure without a code of the server's own, then the piece goes through
        server->failRequests(503, QString(), Match{path, QStringLiteral("PATCH")});
        r = piece(2000, 2000);
        QCOMPARE(r.status, 503);
        QVERIFY(r.body.isEmpty());
        // The same piece at the same offset is accepted now, so the attempt answered with 503 had
        // stored nothing.
        QCOMPARE(piece(2000, 2000).json()[QStringLiteral("upload")][QStringLiteral("received")].toInteger(), 4000);
        r = piece(4000, 2000);
        QCOMPARE(r.status, 200);
        // The last piece is answered with the finished file in place of the upload state, and the
        // upload itself is gone from the server.
        const QJsonObject file = r.json()[QStringLiteral("file")].toObject();
        QCOMPARE(file.value(QStringLiteral("size")).toInteger(), data.size());
        QVERIFY(!server->hasUpload(id));
        const QString fpath = QStringLiteral("/api/v1/files/") + file.value(QStringLiteral("id")).toString();

        Reply whole = http->get(fpath);
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body, data);
        Reply part = http->get(fpath, {{"Range", "bytes=1000-"}});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, data.mid(1000));
        QCOMPARE(part.headers.value("content-length").toLongLong(), data.size() - 1000);
        // The end of a range is inclusive, so the last byte of 5017 is number 5016, and 1000 to
        // 5016 makes the 4017 bytes of the length checked above.
        QCOMPARE(part.headers.value("content-range"), QByteArray("bytes 1000-5016/5017"));
        // The first byte asked for is one past the end. A client that already holds the complete
        // file and tries to resume gets this answer.
        QCOMPARE(http->get(fpath, {{"Range", QByteArray("bytes=") + QByteArray::number(data.size()) + "-"}}).status,
                 416);
        server->ignoreRange(Match{fpath, QString()});
        part = http->get(fpath, {{"Range", "bytes=1000-"}});
        // A 200 to a range request means the body starts at byte 0. A client that appended it to a
        // partial file would damage the file, so the status has to decide.
        QCOMPARE(part.status, 200);
        QCOMPARE(part.body, data);
        server->cutDownload(3000, Match{fpath, QString(), 3});
        part = http->get(fpath);
        // Looks only at the length, since the cut shows reliably in the missing bytes.
        QVERIFY(part.body.size() < data.size());
        // not an image: no thumbnail
        QCOMPARE(http->get(fpath + QStringLiteral("?thumb=160")).status, 404);
    }

    void thumbnailIsScaledJpeg()
    {
        const Actor a = server->createUser(QStringLiteral("Anna"));
        http->token = a.token;
        QImage img(1200, 600, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so it is filled before being encoded.
        img.fill(Qt::red);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QVERIFY(img.save(&buf, "PNG"));
        // The single-request form of upload: the raw bytes are the body, while name and type
        // travel in the query.
        const Reply up = http->call("POST", QStringLiteral("/api/v1/files?name=a.png&mime=image/png"), png,
                                    "application/octet-stream");
        QCOMPARE(up.status, 200);
        const QString id = up.json()[QStringLiteral("file")][QStringLiteral("id")].toString();
        const Reply thumb = http->get(QStringLiteral("/api/v1/files/%1?thumb=320").arg(id));
        QCOMPARE(thumb.status, 200);
        QCOMPARE(thumb.headers.value("content-type"), QByteArray("image/jpeg"));
        const QImage t = QImage::fromData(thumb.body, "JPEG");
        // The requested 320 bounds the longer side: 1200 shrinks by 3.75, and 600 by the same
        // factor gives 160.
        QCOMPARE(t.size(), QSize(320, 160));
    }

    void failuresAreBoundedAndMatched_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("bodyEmpty");
        // An empty code stands for a gateway failure without a body; a code makes the server
        // answer with JSON of its own.
        QTest::newRow("502 bare") << 502 << QString() << true;
        QTest::newRow("504 bare") << 504 << QString() << true;
        QTest::newRow("503 own code") << 503 << QStringLiteral("maintenance") << false;
    }
    void failuresAreBoundedAndMatched()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, bodyEmpty);
        const Actor a = server->createUser(QStringLiteral("Anna"));
        http->token = a.token;
        // Armed for two requests on this path. The request for the chats in between must neither
        // fail nor use up one of the two.
        server->failRequests(status, code, Match{QStringLiteral("/api/v1/me"), QString(), 2});
        QCOMPARE(http->get(QStringLiteral("/api/v1/chats")).status, 200); // other paths are untouched
        for (int i = 0; i < 2; ++i) {
            const Reply r = http->get(QStringLiteral("/api/v1/me"));
            QCOMPARE(r.status, status);
            QCOMPARE(r.body.isEmpty(), bodyEmpty);
            // Holds for the bare rows too, as an empty body parses to an empty object and its code
            // reads as an empty string.
            QCOMPARE(r.json().value(QStringLiteral("code")).toString(), code);
        }
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 200);
        // Two failed requests and one good one: failed requests are recorded as well, with their
        // headers, and an HTTP error status is not resent by the network layer.
        QCOMPARE(server->requests(QStringLiteral("/api/v1/me")).size(), 3);
        QCOMPARE(server->requests(QStringLiteral("/api/v1/me")).first().authorization, "Bearer " + a.token.toLatin1());
    }

    void deviceLinkMovesDeviceAndTellsTheOthers()
    {
        const Actor a = server->createUser(QStringLiteral("Anna"));
        Live live;
        QVERIFY(live.open(server->baseUrlText(), a.token));
        live.next(QStringLiteral("hello"));
        http->token = a.token;
        const QJsonObject code = http->post(QStringLiteral("/api/v1/devices/link-code")).json();
        QCOMPARE(code.value(QStringLiteral("code")).toString().size(), 8);
        QVERIFY(code.value(QStringLiteral("uri")).toString().contains(QLatin1String("s=http")));
        // Given in whole seconds since the epoch, not milliseconds.
        QVERIFY(code.value(QStringLiteral("expires")).toInteger() > QDateTime::currentSecsSinceEpoch());
        // The joining device has no account yet, so the link request goes out without a token and
        // rests on the code alone.
        http->token.clear();
        QJsonObject body = deviceBody(kDevA);
        // As long as a real code, eight characters, so the length alone does not give it away as
        // wrong.
        body.insert(QStringLiteral("code"), QStringLiteral("WRONG123"));
        const Reply bad = http->post(QStringLiteral("/api/v1/auth/link"), body);
        QCOMPARE(bad.status, 400);
        QVERIFY(!bad.json().value(QStringLiteral("error")).toString().isEmpty());
        // insert() replaces the wrong code under the same key; the rest of the body stays as it
        // was.
        body.insert(QStringLiteral("code"), code.value(QStringLiteral("code")));
        const Reply linked = http->post(QStringLiteral("/api/v1/auth/link"), body);
        QCOMPARE(linked.status, 200);
        QCOMPARE(linked.json()[QStringLiteral("user")][QStringLiteral("id")].toInteger(), a.userId);
        // The first update since hello is the linking itself, so neither creating the code nor the
        // failed attempt sent one.
        const QJsonObject u = live.next(QStringLiteral("u"))[QStringLiteral("u")].toObject();
        QCOMPARE(u.value(QStringLiteral("type")).toString(), QStringLiteral("device"));
        QCOMPARE(u.value(QStringLiteral("event")).toString(), QStringLiteral("linked"));
        // a code works once
        QCOMPARE(http->post(QStringLiteral("/api/v1/auth/link"), body).status, 400);
    }

    void historyForms_data()
    {
        QTest::addColumn<QString>("query"); // %1 = id of the 30th message (index 29)
        QTest::addColumn<int>("first");     // index of the first message in the page, -1 = empty page
        QTest::addColumn<int>("count");
        // The 120 messages have indices 0 to 119 and the service message about the pin has 120.
        // The newest 50 of these 121 are therefore 71 to 120.
        QTest::newRow("newest") << QStringLiteral("limit=50") << 71 << 50;
        // Message 29 itself is left out, which leaves 0 to 28, fewer than the limit.
        QTest::newRow("before exclusive") << QStringLiteral("limit=50&before=%1") << 0 << 29;
        QTest::newRow("after exclusive") << QStringLiteral("limit=50&after=%1") << 30 << 50;
        // The page covers 4 to 53: 25 messages before index 29, the message itself and 24 after
        // it.
        QTest::newRow("around holds the id") << QStringLiteral("limit=50&around=%1") << 4 << 50;
        QTest::newRow("pinned only") << QStringLiteral("pinned=1&limit=100") << 29 << 1;
    }
    void historyForms()
    {
        QFETCH(QString, query);
        QFETCH(int, first);
        QFETCH(int, count);
        const Actor a = server->createUser(QStringLiteral("Anna"));
        const Actor b = server->createUser(QStringLiteral("Boris"));
        const qint64 chatId = server->privateChat(a.userId, b.userId);
        for (int i = 0; i < 120; ++i)
            server->sendMessage(i % 2 ? a.userId : b.userId, chatId, QStringLiteral("m%1").arg(i));
        // Taken before the pin so that index 29 refers to a sent message. The list is read again
        // after the request, because the service message belongs in the expected pages.
        const QList<qint64> ids = server->messageIds(chatId);
        server->pinMessage(a.userId, ids[29], true); // adds a service message after the 120
        http->token = a.token;
        // QString::arg() prints a warning when there is no place marker, so it is called only for
        // the queries that have one.
        const QString q = query.contains(QLatin1String("%1")) ? query.arg(ids[29]) : query;
        const QJsonArray page = http->get(QStringLiteral("/api/v1/chats/%1/messages?%2").arg(chatId).arg(q))
                                        .json()
                                        .value(QStringLiteral("messages"))
                                        .toArray();
        QCOMPARE(page.size(), count);
        const QList<qint64> all = server->messageIds(chatId);
        // Compares position by position, so the page must also be in the order of messageIds(),
        // including the forms that count back from the newest.
        for (int i = 0; i < count; ++i)
            QCOMPARE(page[i][QStringLiteral("id")].toInteger(), all[first + i]);
    }

    void groupMembershipUpdates()
    {
        const Actor owner = server->createUser(QStringLiteral("Owner"));
        const Actor friendly = server->createUser(QStringLiteral("Friend"));
        const Actor picky = server->createUser(QStringLiteral("Picky"));
        // Only contacts may add this user to groups, and the owner is not one. The group is
        // created all the same, and the user is reported as skipped.
        server->updateSettings(picky.userId, QJsonObject{{QStringLiteral("groups"), QStringLiteral("contacts")}});
        Live liveFriend;
        QVERIFY(liveFriend.open(server->baseUrlText(), friendly.token));
        liveFriend.next(QStringLiteral("hello"));
        http->token = owner.token;
        const Reply created
                = http->post(QStringLiteral("/api/v1/chats/group"),
                             QJsonObject{{QStringLiteral("title"), QStringLiteral(" Hikers ")},
                                         {QStringLiteral("member_ids"), QJsonArray{friendly.userId, picky.userId}}});
        QCOMPARE(created.status, 200);
        QCOMPARE(created.json()[QStringLiteral("skipped")].toArray(), QJsonArray{picky.userId});
        const QJsonObject chat = created.json()[QStringLiteral("chat")].toObject();
        // The title was sent with a space on either side and comes back trimmed.
        QCOMPARE(chat.value(QStringLiteral("title")).toString(), QStringLiteral("Hikers"));
        QCOMPARE(chat.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
        const qint64 chatId = chat.value(QStringLiteral("id")).toInteger();

        // the new member gets the chat as it sees it, then the service message
        QJsonObject u = liveFriend.nextUpdate(QStringLiteral("chat"))[QStringLiteral("u")].toObject();
        QCOMPARE(u[QStringLiteral("chat")][QStringLiteral("role")].toString(), QStringLiteral("member"));
        // Since nextUpdate() never goes back, this also checks the order: a service message that
        // came before the chat would have been skipped, and this wait would run out.
        u = liveFriend.nextUpdate(QStringLiteral("message"))[QStringLiteral("u")].toObject();
        QCOMPARE(u[QStringLiteral("message")][QStringLiteral("service")][QStringLiteral("a")].toString(),
                 QStringLiteral("create_group"));

        // leaving removes the chat for the leaver
        Http httpFriend(server->baseUrlText());
        httpFriend.token = friendly.token;
        QCOMPARE(httpFriend.post(QStringLiteral("/api/v1/chats/%1/leave").arg(chatId)).status, 200);
        u = liveFriend.nextUpdate(QStringLiteral("chat_delete"))[QStringLiteral("u")].toObject();
        QCOMPARE(u.value(QStringLiteral("chat_id")).toInteger(), chatId);
        // The answer is 403 and not 404: the chat still exists, but the user is no longer a
        // member.
        QCOMPARE(httpFriend.get(QStringLiteral("/api/v1/chats/%1").arg(chatId)).status, 403);
        // the owner's flags come back as the owner's view, pin as an ordering value
        const Reply pinned
                = http->call("PATCH", QStringLiteral("/api/v1/chats/%1/settings").arg(chatId), R"({"pinned":true})");
        // The request sets a boolean, but the answer holds a number, so a test for true would not
        // do here.
        QVERIFY(pinned.json()[QStringLiteral("chat")][QStringLiteral("pinned")].toInteger() > 0);
        // Only the owner is left: one invited user was skipped and the other has gone.
        QCOMPARE(server->chatJson(chatId, owner.userId).value(QStringLiteral("members_count")).toInt(), 1);
    }

    void transportFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("delay") << QStringLiteral("delay");
        QTest::newRow("stall") << QStringLiteral("stall");
        QTest::newRow("stall body") << QStringLiteral("stallBody");
        QTest::newRow("no length") << QStringLiteral("noLength");
        QTest::newRow("wrong range") << QStringLiteral("wrongRange");
    }
    void transportFaults()
    {
        QFETCH(QString, fault);
        const Actor a = server->createUser(QStringLiteral("Anna"));
        http->token = a.token;
        const QByteArray data(300000, 'x');
        const QString path
                = QStringLiteral("/api/v1/files/") + server->addFile(data, QStringLiteral("x.bin"), QString());
        // Started before the fault is armed, so the measured time covers the whole wait and the
        // lower bounds below hold.
        QElapsedTimer timer;
        timer.start();
        if (fault == QLatin1String("delay")) {
            server->delayReplies(300, Match{path});
            QCOMPARE(http->get(path).body.size(), data.size());
            QVERIFY(timer.elapsed() >= 300);
        } else if (fault == QLatin1String("stall")) {
            // the network layer resends a request that got no answer at all, so allow for its retries
            server->stallReplies(Match{path, QString(), 3}, 200);
            QVERIFY(http->get(path).error != QNetworkReply::NoError);
            QVERIFY(timer.elapsed() >= 200);
            // Removes whatever is left of the three uses; otherwise the normal request at the end
            // of the test could still run into the fault.
            server->clearFaults();
        } else if (fault == QLatin1String("stallBody")) {
            // After its silent resend the network layer may even report success; the short body is the fault.
            server->stallBody(1000, Match{path, QString(), 3}, 200);
            const Reply r = http->get(path);
            QCOMPARE(r.body.size(), 1000);
            QVERIFY(timer.elapsed() >= 200);
            server->clearFaults();
        } else if (fault == QLatin1String("noLength")) {
            server->omitContentLength(Match{path});
            const Reply r = http->get(path);
            QCOMPARE(r.status, 200);
            QVERIFY(!r.headers.contains("content-length"));
            QCOMPARE(r.body, data);
        } else {
            server->wrongContentRange(Match{path});
            const Reply r = http->get(path, {{"Range", "bytes=100-"}});
            // Status and body length are those of a correct answer, 299900 bytes from offset 100.
            // Only the content-range header is off, so a client has to compare it with the offset
            // it asked for.
            QCOMPARE(r.status, 206);
            QVERIFY(r.headers.value("content-range").startsWith("bytes 0-"));
            QCOMPARE(r.body.size(), data.size() - 100);
        }
        // the fault is used up: the next request is normal
        QCOMPARE(http->get(path).body, data);
    }

    void removedDeviceGetsLogoutFrame()
    {
        const Actor a = server->createUser(QStringLiteral("Anna"));
        const Actor other = server->addDevice(a.userId);
        Live live;
        QVERIFY(live.open(server->baseUrlText(), other.token));
        live.next(QStringLiteral("hello"));
        // Takes the id of the server's device record, which is a different field from the device
        // id used at login.
        server->removeDevice(other.deviceRecordId);
        QVERIFY(!live.next(QStringLiteral("logout")).isEmpty());
        http->token = other.token;
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 401); // already rejected when the frame comes
        http->token = a.token;
        // The other device of the same account stays signed in: the removal ends one token, not
        // the account.
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 200);
    }

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<Http> http;
};

QTEST_GUILESS_MAIN(TestServerTest)
#include "tst_server.moc"
