/*
 * Drives WsConnection over real loopback sockets and checks its URL building, frame bytes,
 * callbacks and reconnect schedule. Peer plays the server: it reads the HTTP upgrade request
 * itself, then passes the socket to a QWebSocketServer, refuses it or leaves it unanswered.
 * Fixture joins one Peer to one WsConnection, whose callbacks count events and store frames for
 * the tests to compare. Behaviours for the next attempt are chosen by setting the peer's mode, and
 * spies, clock and jitter are set before start(). Results arrive through the event loop, so tests
 * poll with QTRY macros before making plain comparisons.
 */
#include "core/endpoints.h"
#include "core/ws.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

namespace {

// A loopback peer that can accept, refuse the upgrade with 401, or swallow connections.
class Peer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Accept, Refuse401, Silent };
    Mode mode = Mode::Accept;
    QList<QByteArray> authHeaders;
    // Guarded pointers turn null when a socket is deleted, so closeAll() and the tests check for
    // null before using one.
    QList<QPointer<QWebSocket>> sockets;
    QList<QByteArray> received;
    int connections = 0;

    // _ws never listens. Connections come in through _tcp, which lets onHead() see the request
    // before any WebSocket handling starts; _ws gets a socket only in Accept mode.
    Peer() : _ws(QStringLiteral("peer"), QWebSocketServer::NonSecureMode)
    {
        _tcp.listen(QHostAddress::LocalHost);
        connect(&_tcp, &QTcpServer::newConnection, this, [this] {
            // Drains the whole queue, since several connections may be waiting by the time the
            // slot runs.
            while (QTcpSocket *s = _tcp.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onHead(s); });
            }
        });
        connect(&_ws, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *w = _ws.nextPendingConnection()) {
                sockets << w;
                connect(w, &QWebSocket::textMessageReceived, this,
                        [this](const QString &t) { received << t.toUtf8(); });
            }
        });
    }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1/api/v1/ws").arg(_tcp.serverPort()); }
    quint16 port() const { return _tcp.serverPort(); }
    void closeAll()
    {
        for (auto &w : sockets)
            if (w)
                w->close();
    }

private:
    void onHead(QTcpSocket *s)
    {
        // Peeking leaves the request in the socket's buffer, because _ws must read the same bytes
        // again for its handshake. It also makes a partial head harmless: the next readyRead sees
        // it again from the start. A head whose blank line lies beyond 8192 bytes would never be
        // acted on.
        const QByteArray head = s->peek(8192);
        if (!head.contains("\r\n\r\n"))
            return;
        // The head is handled once per socket. Without this, later WebSocket traffic would call
        // onHead() again on a socket that _ws already owns.
        disconnect(s, &QTcpSocket::readyRead, this, nullptr);
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("authorization:"))
                authHeaders << line.mid(14).trimmed();
        switch (mode) {
        case Mode::Accept:
            _ws.handleConnection(s);
            break;
        case Mode::Refuse401:
            s->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // Bytes still waiting to be written go out before the socket closes, so the client
            // receives the 401.
            s->disconnectFromHost();
            break;
        // The socket stays open with no reply, so the attempt ends only when the client gives up
        // on it.
        case Mode::Silent:
            break;
        }
    }

    QTcpServer _tcp;
    QWebSocketServer _ws;
};

// Short delays keep the reconnect tests quick. The two 100 s intervals keep periodic pings out of
// tests that finish sooner, so received frames are the ones a test caused.
WsTimings fastTimings()
{
    WsTimings t;
    t.backoffMs = {20, 40, 80, 160, 300, 600};
    t.attemptTimeoutMs = 100;
    t.transportPingMs = 100000;
    t.heartbeatMs = 100000;
    return t;
}

struct Fixture {
    Peer peer;
    QString token = QStringLiteral("t1");
    int opens = 0, closes = 0, authErrors = 0;
    QList<QByteArray> frames;
    // Declared after the peer, token, counters and frames that its callbacks use, so it is
    // destroyed before them.
    std::unique_ptr<WsConnection> ws;
    qint64 fakeNow = 0;

    explicit Fixture(WsTimings t = fastTimings())
    {
        ws = std::make_unique<WsConnection>([this] { return peer.url(); }, [this] { return token; },
                                            [this](const json::DocPtr &d) { frames << json::serialize(*d); },
                                            [this] { ++opens; }, [this] { ++closes; },
                                            [this]() -> QCoro::Task<> {
                                                // Stands in for a token refresh: after one refusal
                                                // the token becomes "t2" and the peer starts
                                                // accepting, so the following attempt can succeed.
                                                ++authErrors;
                                                token = QStringLiteral("t2");
                                                peer.mode = Peer::Mode::Accept;
                                                co_return;
                                            },
                                            nullptr, t);
        // Zero jitter makes each delay equal its table entry, so tests can compare exact values.
        ws->setJitter([] { return 0; });
    }
};

} // namespace

class TestWs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void urlFromBase_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("http") << "http://127.0.0.1:8080"
                              << "ws://127.0.0.1:8080/api/v1/ws";
        QTest::newRow("https") << "https://chat.example.org"
                               << "wss://chat.example.org/api/v1/ws";
        // A plain replace of every "http" would also damage the host name.
        QTest::newRow("only the first http") << "http://http.example.org"
                                             << "ws://http.example.org/api/v1/ws";
    }
    void urlFromBase()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(WsConnection::urlFor(base), url);
    }

    // The server reads these keys in this order; ids beyond 2^53 stay exact.
    void framesAsSent_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ping") << endpoints::pingFrame() << QByteArray(R"({"t":"ping"})");
        QTest::newRow("active") << endpoints::activeFrame(true) << QByteArray(R"({"t":"active","v":true})");
        QTest::newRow("away") << endpoints::activeFrame(false) << QByteArray(R"({"t":"active","v":false})");
        // 9007199254740993 is 2^53 + 1. A trip through a double would turn it into
        // 9007199254740992.
        QTest::newRow("ack") << endpoints::ackFrame(9007199254740993, 42)
                             << QByteArray(R"({"t":"ack","chat_id":9007199254740993,"max_id":42})");
        QTest::newRow("typing") << endpoints::typingFrame(12, QStringLiteral("cancel"))
                                << QByteArray(R"({"t":"typing","chat_id":12,"action":"cancel"})");
    }
    void framesAsSent()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, bytes);
        QCOMPARE(frame, bytes);
    }

    void opensWithBearerAndHandsOnObjectsOnly()
    {
        Fixture f;
        f.ws->start();
        QTRY_COMPARE(f.opens, 1);
        QVERIFY(f.ws->connected());
        QCOMPARE(f.peer.authHeaders.value(0), QByteArray("Bearer t1"));
        // The client can report open before the peer's newConnection slot has stored its socket,
        // so this is awaited as well.
        QTRY_COMPARE(f.peer.sockets.size(), 1);
        QWebSocket *server = f.peer.sockets[0];
        server->sendTextMessage(QStringLiteral("[1,2]"));
        server->sendTextMessage(QStringLiteral("not json"));
        server->sendBinaryMessage("\x01\x02");
        server->sendTextMessage(QStringLiteral(R"({"t":"hello","pts":9007199254740993})"));
        // Messages arrive in the order sent. Once the object is here, the array, the invalid text
        // and the binary message have already been passed over, so a size of 1 shows that none of
        // them reached the callback.
        QTRY_COMPARE(f.frames.size(), 1);
        QCOMPARE(f.frames[0], QByteArray(R"({"t":"hello","pts":9007199254740993})"));

        f.ws->send(R"({"t":"active","v":true})");
        QTRY_COMPARE(f.peer.received.size(), 1);
        QCOMPARE(f.peer.received[0], QByteArray(R"({"t":"active","v":true})"));
    }

    void backoffGrowsAndResetsOnSuccess()
    {
        Fixture f;
        f.peer.mode = Peer::Mode::Silent; // every attempt times out
        QSignalSpy scheduled(f.ws.get(), &WsConnection::retryScheduled);
        f.ws->start();
        // The seventh delay is announced after seven 100 ms timeouts and the first six waits, 700
        // + 1200 = 1900 ms at the least. It shows that the last table entry repeats once the table
        // runs out.
        QTRY_COMPARE_WITH_TIMEOUT(scheduled.size(), 7, 10000);
        QList<int> delays;
        for (const auto &args : scheduled)
            delays << args.at(0).toInt();
        QCOMPARE(delays, (QList<int>{20, 40, 80, 160, 300, 600, 600}));

        // A success resets the table: the next loss waits the first delay again.
        f.peer.mode = Peer::Mode::Accept;
        QTRY_COMPARE_WITH_TIMEOUT(f.opens, 1, 5000);
        f.peer.closeAll();
        QTRY_COMPARE(f.closes, 1);
        QCOMPARE(f.ws->pendingRetryMs(), 20);
        QTRY_COMPARE(f.opens, 2);
    }

    void jitterIsAdded()
    {
        Fixture f;
        f.ws->setJitter([] { return 699; });
        f.ws->start();
        QTRY_COMPARE(f.opens, 1);
        f.peer.closeAll();
        QTRY_COMPARE(f.closes, 1);
        QCOMPARE(f.ws->pendingRetryMs(), 20 + 699);
    }

    void refusedUpgradeRunsAuthCheckThenReconnects()
    {
        Fixture f;
        f.peer.mode = Peer::Mode::Refuse401;
        f.ws->start();
        QTRY_COMPARE(f.authErrors, 1);
        QTRY_COMPARE(f.opens, 1);
        // The new header shows that the token callback is asked again for each attempt rather than
        // once at the start.
        QCOMPARE(f.peer.authHeaders.last(), QByteArray("Bearer t2"));
    }

    void closedPortIsNotAnAuthError()
    {
        Fixture f;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        // Binding and releasing a port gives a number that was free a moment ago, so connecting is
        // refused at TCP level with no HTTP answer.
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there now
        auto ws = std::make_unique<WsConnection>(
                [port] { return QStringLiteral("ws://127.0.0.1:%1/api/v1/ws").arg(port); }, [] { return QString(); },
                nullptr, nullptr, nullptr,
                [&f]() -> QCoro::Task<> {
                    ++f.authErrors;
                    co_return;
                },
                nullptr, fastTimings());
        ws->setJitter([] { return 0; });
        ws->start();
        // A value of 0 or more means a retry is waiting, so the failure has been handled before
        // the auth count is checked.
        QTRY_VERIFY(ws->pendingRetryMs() >= 0);
        QCOMPARE(f.authErrors, 0);
    }

    void stopDuringAttemptThenStartConnects()
    {
        // A stop and start while an attempt is in flight must not leave the connection
        // running with no socket and no retry.
        Fixture f;
        f.peer.mode = Peer::Mode::Silent;
        f.ws->start();
        // Connections are counted at TCP accept, so the attempt has reached the peer while its
        // upgrade is still unanswered.
        QTRY_COMPARE(f.peer.connections, 1);
        f.ws->stop();
        f.peer.mode = Peer::Mode::Accept;
        f.ws->start();
        QTRY_COMPARE(f.opens, 1);
        QVERIFY(f.ws->connected());
    }

    void stopClosesWithoutOnClosedOrReconnect()
    {
        Fixture f;
        f.ws->start();
        QTRY_COMPARE(f.opens, 1);
        f.ws->stop();
        // Checked without waiting: stop() must take effect before it returns.
        QVERIFY(!f.ws->connected());
        // The peer has seen the close, so the client's own end is done with it too.
        QTRY_VERIFY(!f.peer.sockets.isEmpty()
                    && (!f.peer.sockets.last() || f.peer.sockets.last()->state() == QAbstractSocket::UnconnectedState));
        QCOMPARE(f.closes, 0);
        QCOMPARE(f.opens, 1);
        // -1 means that no retry is pending.
        QCOMPARE(f.ws->pendingRetryMs(), -1);
        f.ws->send(R"({"t":"ping"})"); // dropped, no error
    }

    void kick_data()
    {
        QTest::addColumn<int>("silentMs");
        QTest::addColumn<bool>("dropped");
        // The rows sit on either side of the silence at which kick() gives up on a socket. Both
        // expect the ping to reach the peer.
        QTest::newRow("39 s silent: ping only") << 39000 << false;
        QTest::newRow("41 s silent: dropped") << 41000 << true;
    }
    void kick()
    {
        QFETCH(int, silentMs);
        QFETCH(bool, dropped);
        Fixture f;
        // Installed before start(), so clock readings taken while connecting come from fakeNow
        // too. The test then passes 39 or 41 seconds without waiting.
        f.ws->setClock([&f] { return f.fakeNow; });
        f.ws->start();
        QTRY_COMPARE(f.opens, 1);
        f.fakeNow += silentMs;
        f.ws->kick();
        QTRY_VERIFY(!f.peer.received.isEmpty());
        QCOMPARE(f.peer.received.last(), QByteArray(R"({"t":"ping"})"));
        QCOMPARE(f.closes, dropped ? 1 : 0);
        QCOMPARE(f.ws->connected(), !dropped);
        if (dropped)
            QCOMPARE(f.ws->pendingRetryMs(), 20);
    }

    void kickWithoutSocketConnectsNowAndResetsBackoff()
    {
        Fixture f;
        f.peer.mode = Peer::Mode::Silent;
        QSignalSpy scheduled(f.ws.get(), &WsConnection::retryScheduled);
        f.ws->start();
        QTRY_COMPARE_WITH_TIMEOUT(scheduled.size(), 4, 5000); // climbed the table
        f.peer.mode = Peer::Mode::Accept;
        f.ws->kick();
        // Read straight after kick(): the 160 ms retry, fourth in the table, must be gone at once
        // rather than left to run beside the new attempt.
        QCOMPARE(f.ws->pendingRetryMs(), -1);
        QTRY_COMPARE(f.opens, 1);
        f.peer.closeAll();
        QTRY_COMPARE(f.closes, 1);
        // The first table entry again, not 300, which would have come next.
        QCOMPARE(f.ws->pendingRetryMs(), 20);
    }

    void silentLineIsDroppedByHeartbeat()
    {
        WsTimings t = fastTimings();
        // The heartbeat runs on real time while silence is measured on the fake clock. Pings
        // therefore flow every 30 ms, yet the line counts as silent only when the test moves
        // fakeNow.
        t.heartbeatMs = 30;
        t.silenceLimitMs = 75000;
        Fixture f(t);
        f.ws->setClock([&f] { return f.fakeNow; });
        f.ws->start();
        QTRY_COMPARE(f.opens, 1);
        QTRY_VERIFY(f.peer.received.contains(QByteArray(R"({"t":"ping"})")));
        QCOMPARE(f.closes, 0);
        // One millisecond past the 75000 limit, so a following heartbeat must drop the line. The
        // peer records pings but sends no answer to them.
        f.fakeNow += 75001;
        QTRY_COMPARE(f.closes, 1);
        QTRY_COMPARE(f.opens, 2); // and reconnects
    }
};

// Runs the tests under a QCoreApplication, which gives sockets and timers an event loop without
// needing a display. The .moc include below is required because Peer and TestWs declare Q_OBJECT
// inside a source file.
QTEST_GUILESS_MAIN(TestWs)
#include "tst_ws.moc"
