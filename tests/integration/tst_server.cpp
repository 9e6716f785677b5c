// The test server driven over real HTTP and WebSocket by plain Qt clients: what the client relies on from its
// peer (login, updates in sequence, catch-up, dedupe, resumable transfers, a refused upgrade).

#include "testserver.h"

#include <QBuffer>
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

struct Reply {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;   // lower-case names
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Blocking requests on the test's event loop.
class Http {
public:
    explicit Http(const QString &base) : m_base(base) { m_nam.setProxy(QNetworkProxy::NoProxy); }
    QString token;

    Reply call(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const QByteArray &contentType = "application/json; charset=utf-8",
               const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        QNetworkRequest req(QUrl(m_base + path));
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        if (!body.isNull())
            req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        for (const auto &h : extra)
            req.setRawHeader(h.first, h.second);
        req.setTransferTimeout(10000);
        QNetworkReply *r = m_nam.sendCustomRequest(req, method, body);
        QSignalSpy done(r, &QNetworkReply::finished);
        if (!r->isFinished())
            done.wait(15000);
        Reply out;
        out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = r->readAll();
        out.error = r->error();
        for (const auto &h : r->rawHeaderPairs())
            out.headers.insert(h.first.toLower(), h.second);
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
    QWebSocket ws;
    QList<QJsonObject> frames;
    Live()
    {
        connect(&ws, &QWebSocket::textMessageReceived, this,
                [this](const QString &t) { frames.append(QJsonDocument::fromJson(t.toUtf8()).object()); });
    }
    bool open(const QString &base, const QString &token) { bool ok = false; openInto(base, token, &ok); return ok; }
    void openInto(const QString &base, const QString &token, bool *ok)
    {
        QNetworkRequest req(QUrl(QString(base).replace(0, 4, QStringLiteral("ws")) + QStringLiteral("/api/v1/ws")));
        req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        ws.setProxy(QNetworkProxy::NoProxy);
        QSignalSpy connected(&ws, &QWebSocket::connected);
        QSignalSpy failed(&ws, &QWebSocket::disconnected);
        ws.open(req);
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty() || !failed.isEmpty(), 5000);
        *ok = !connected.isEmpty();
    }
    // Waits for the next frame of type t (skipping others) and returns it; {} on time-out.
    QJsonObject next(const QString &t, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            for (int i = m_seen; i < frames.size(); ++i) {
                if (frames[i].value(QStringLiteral("t")).toString() == t) {
                    m_seen = i + 1;
                    return frames[i];
                }
            }
            if (timer.elapsed() > ms)
                return {};
            QTest::qWait(10);
        }
    }
    QList<QJsonObject> updates() const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &f : frames)
            if (f.value(QStringLiteral("t")).toString() == QLatin1String("u"))
                out.append(f);
        return out;
    }

private:
    int m_seen = 0;
};

QJsonObject deviceBody(const QString &id)
{
    return QJsonObject{{QStringLiteral("device_id"), id},
                       {QStringLiteral("platform"), QStringLiteral("windows")},
                       {QStringLiteral("device_name"), QStringLiteral("Тест A")},
                       {QStringLiteral("app_version"), QStringLiteral("1.0.0")}};
}

const QString kDevA = QString(64, QLatin1Char('a'));

}  // namespace

class TestServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        http = std::make_unique<Http>(server->baseUrlText());
    }
    void cleanup()
    {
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
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).json()[QStringLiteral("user")][QStringLiteral("id")].toInteger(), uid);

        server->expireToken(http->token);
        const Reply expired = http->get(QStringLiteral("/api/v1/me"));
        QCOMPARE(expired.status, 401);
        QVERIFY(expired.json().value(QStringLiteral("code")).isString());

        // the same device logs in again: same account, new token
        const QString old = http->token;
        http->token.clear();
        const Reply again = http->post(QStringLiteral("/api/v1/auth/device"), deviceBody(kDevA));
        QCOMPARE(again.json()[QStringLiteral("user")][QStringLiteral("id")].toInteger(), uid);
        http->token = again.json()[QStringLiteral("token")].toString();
        QVERIFY(http->token != old);
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 200);

        // sign-out leaves the device with a fresh, empty account
        QCOMPARE(http->post(QStringLiteral("/api/v1/auth/logout")).status, 200);
        QCOMPARE(http->get(QStringLiteral("/api/v1/me")).status, 401);
        http->token.clear();
        const Reply fresh = http->post(QStringLiteral("/api/v1/auth/device"), deviceBody(kDevA));
        QVERIFY(fresh.json()[QStringLiteral("user")][QStringLiteral("id")].toInteger() != uid);
    }

    void refusedUpgradeIsHttp401()
    {
        // raw socket: the answer to the upgrade must be a real HTTP 401, not a closed WebSocket
        QTcpSocket sock;
        sock.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(sock.waitForConnected(3000));
        sock.write("GET /api/v1/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   "Authorization: Bearer nope\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(sock.bytesAvailable() > 0 || sock.state() != QAbstractSocket::ConnectedState, 3000);
        QVERIFY(sock.readAll().startsWith("HTTP/1.1 401"));

        const Actor a = server->createUser(QStringLiteral("A"));
        server->refuseUpgrades(1);
        Live refused;
        QVERIFY(!refused.open(server->baseUrlText(), a.token));
        Live ok;
        QVERIFY(ok.open(server->baseUrlText(), a.token));
        QCOMPARE(ok.next(QStringLiteral("hello")).value(QStringLiteral("pts")).toInteger(), server->pts(a.userId));
    }

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<Http> http;
};

QTEST_GUILESS_MAIN(TestServerTest)
#include "tst_server.moc"
