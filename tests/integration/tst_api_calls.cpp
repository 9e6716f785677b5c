// JSON calls of Api against the local test server: headers and bodies as sent,
// the shared re-login on 401, error replies, and transport failures.

#include "../task_wait.h"
#include "core/api.h"

#include "testserver.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using testserver::Match;
using testserver::TestServer;

namespace {

// Checks what Api puts on the wire and what it hands back, by running its calls as coroutines and
// comparing the results with the server's request log. capture turns an ApiException into data and
// run drives the task to its end, so a test reads reply and error from one Outcome. init gives
// each test and each data row a fresh server, user and Api, and faults are armed on the server
// before the call that should meet them. The re-login tests install onUnauthorized on that Api,
// and two of them keep several calls in flight through a vector and all. Only the redirect test
// uses Scripted servers on ports of their own.
Api::Timing fastTiming()
{
    Api::Timing t;
    t.headers = std::chrono::milliseconds(400);
    t.body = std::chrono::milliseconds(400);
    return t;
}

QByteArray deviceBody(const QString &deviceId)
{
    json::Writer w;
    w.beginObject();
    w.member("device_id", deviceId);
    w.member("platform", "windows");
    w.member("device_name", "test");
    w.member("app_version", "1.0.0");
    w.endObject();
    return w.bytes();
}

// Runs a call to its end and gives its error, if any.
struct Outcome {
    // Set only when the call returned normally. Check error before dereferencing it, as the tests
    // do.
    json::DocPtr reply;
    std::optional<ApiException> error;
};

// The task is taken by value, so the coroutine frame owns it for as long as it is awaited. Only
// ApiException becomes data; another exception type passes through to whoever awaits this task.
QCoro::Task<Outcome> capture(QCoro::Task<json::DocPtr> task)
{
    Outcome o;
    try {
        o.reply = co_await task;
    } catch (const ApiException &e) {
        o.error = e;
    }
    co_return o;
}

Outcome run(QCoro::Task<json::DocPtr> task) { return testwait::finish(capture(std::move(task))); }

// Awaits the tasks one after another, but QCoro tasks start running when they are created, so the
// requests are already in flight together. Results keep the order of the vector, not the order of
// finishing. The vector is passed by pointer and must outlive the returned task.
QCoro::Task<QList<Outcome>> all(std::vector<QCoro::Task<Outcome>> *tasks)
{
    QList<Outcome> out;
    for (auto &t : *tasks)
        out.append(co_await t);
    co_return out;
}

// Matches by path prefix and leaves the other Match fields at their defaults.
Match at(const QString &path)
{
    Match m;
    m.pathPrefix = path;
    return m;
}

// Listening on port 0 makes the system choose a free port. Once the socket is closed again nothing
// listens there, so a connection to that number is refused.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// A one-request-at-a-time HTTP responder for what the test server cannot do
// (redirects to other origins).
class Scripted : public QTcpServer {
public:
    // Must be set before the first request arrives, because calling an empty std::function throws.
    // It gets the raw bytes of the request and returns the complete response, status line
    // included.
    std::function<QByteArray(const QByteArray &head)> respond;
    // Each request received, in order. An empty list shows that no request came to this origin.
    QList<QByteArray> heads;

    Scripted()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained. The sockets are children of the server and go with it.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // What one readyRead delivers is taken as one whole request, which suits the
                    // short GETs without a body sent here.
                    const QByteArray head = s->readAll();
                    heads.append(head);
                    s->write(respond(head));
                    // disconnectFromHost first lets the pending bytes go out and then closes, so
                    // the reply above is not cut off. Each connection therefore serves one
                    // request.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(serverPort()); }
};

} // namespace

// QtTest runs each private slot as a test, once for each row of its "_data" partner where there is
// one, with init before and cleanup after each run. Nothing a test arms on the server or sets on
// the Api carries over to the next.
class TestApiCalls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The server has to run before the Api is built, since its base URL is needed there, and
        // the user has to exist before the token can be set.
        server.reset(new TestServer);
        QVERIFY(server->start());
        actor = server->createUser(QStringLiteral("Анна"));
        QVERIFY(actor.isValid());
        api.reset(new Api(server->baseUrlText(), fastTiming()));
        api->setToken(actor.token);
        // Emptied last, so the log positions and counts in the tests cover only the requests the
        // tests send themselves.
        server->clearRequests();
    }
    void cleanup()
    {
        // The Api goes first, while the server it talks to still exists.
        api.reset();
        server.reset();
    }

    void requestShapes()
    {
        QVERIFY(!run(api->get(QStringLiteral("/api/v1/me"))).error);
        QVERIFY(!run(api->post(QStringLiteral("/api/v1/auth/logout"))).error);
        // The third argument, false, asks for a request without the token. The three calls run one
        // after another, so log[0] to log[2] below follow this order.
        QVERIFY(!run(api->call(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device"), false,
                               deviceBody(QStringLiteral("e").repeated(64))))
                         .error);
        const auto log = server->requests();
        QCOMPARE(log.size(), 3);

        QCOMPARE(log[0].method, QStringLiteral("GET"));
        QCOMPARE(log[0].authorization, QByteArray("Bearer ") + actor.token.toUtf8());
        QCOMPARE(log[0].contentType, QByteArray());
        QCOMPARE(log[0].body, QByteArray());

        // A post without a body sends an empty object as JSON, never a form.
        QCOMPARE(log[1].contentType, QByteArray("application/json; charset=utf-8"));
        QCOMPARE(log[1].body, QByteArray("{}"));

        // Unauthenticated even though a token is held.
        QCOMPARE(log[2].authorization, QByteArray());
        QCOMPARE(log[2].json().value(QStringLiteral("device_id")).toString(), QStringLiteral("e").repeated(64));
    }

    void queryValuesArriveIntact()
    {
        // The path already carries a query, and q occurs both there and in the arguments. The
        // argument must replace "old" while keep stays. Unescaped, '&' would split the value, '#'
        // would start a fragment and '+' could be read as a space. Only the logged request
        // matters, so the outcome is dropped.
        run(api->get(QStringLiteral("/api/v1/me?keep=1&q=old"),
                     {{QStringLiteral("q"), QStringLiteral("c++ & d=e #1")}}));
        const auto log = server->requests();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].path, QStringLiteral("/api/v1/me"));
        QCOMPARE(log[0].query.queryItemValue(QStringLiteral("keep")), QStringLiteral("1"));
        QCOMPARE(log[0].query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("c++ & d=e #1"));
        // A count of 2 would mean that the new q was added beside the old one.
        QCOMPARE(log[0].query.allQueryItemValues(QStringLiteral("q")).size(), 1);
    }

    void errorReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expectedCode");
        QTest::addColumn<QString>("expectedMessage");
        const QString down = QStringLiteral("Сервер временно недоступен. Попробуйте позже.");
        // An empty code and an empty text stand for a reply that says nothing itself. The client
        // then builds the code from the status, so 502 gives "http_502", and for 502 to 504 it
        // shows the fixed "unavailable" text.
        QTest::newRow("502 bare") << 502 << ""
                                  << ""
                                  << "http_502" << down;
        QTest::newRow("503 bare") << 503 << ""
                                  << ""
                                  << "http_503" << down;
        QTest::newRow("504 bare") << 504 << ""
                                  << ""
                                  << "http_504" << down;
        // A server that names its own code and text wins over the fixed text, even for 503.
        QTest::newRow("503 own code") << 503 << "maintenance"
                                      << "Работы"
                                      << "maintenance"
                                      << "Работы";
        QTest::newRow("404 with text") << 404 << "not_found"
                                       << "Нет такого"
                                       << "not_found"
                                       << "Нет такого";
        // Outside 502 to 504 a reply without a text gets a generic message with the number in it:
        // 418 becomes "Ошибка 418".
        QTest::newRow("418 bare") << 418 << ""
                                  << ""
                                  << "http_418" << QStringLiteral("Ошибка 418");
    }
    void errorReplies()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QString, expectedCode);
        QFETCH(QString, expectedMessage);
        server->failRequests(status, code, at(QStringLiteral("/api/v1/me")), error);
        const Outcome o = run(api->get(QStringLiteral("/api/v1/me")));
        QVERIFY(o.error);
        QCOMPARE(o.error->status, status);
        QCOMPARE(o.error->code, expectedCode);
        QCOMPARE(o.error->text(), expectedMessage);
    }

    // A captive portal's page in a 2xx is no error, and no data.
    void successThatIsNotAnObject()
    {
        server->failRequestsRaw(200, "<html>Welcome to the hotel Wi-Fi</html>", "text/html",
                                at(QStringLiteral("/api/v1/me")));
        const Outcome o = run(api->get(QStringLiteral("/api/v1/me")));
        QVERIFY(!o.error);
        // The reply is an empty object and not a null pointer, so callers can look up members
        // without a special case.
        QCOMPARE(json::serialize(*o.reply), QByteArray("{}"));
    }

    void transportFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("closed port") << 0;
        QTest::newRow("never answers") << 1;
        QTest::newRow("body stops") << 2;
        QTest::newRow("connection dropped") << 3;
    }
    void transportFailures()
    {
        QFETCH(int, kind);
        const Match me = at(QStringLiteral("/api/v1/me"));
        // The client's own limits end the call well inside `limit`; the server holds on
        // for twice that.
        const int limit = testwait::ceiling(3000);
        // This row swaps in an Api with the same 400 ms limits that points at a port where nothing
        // listens. It is given no token, and the server from init sees none of its requests.
        if (kind == 0)
            api.reset(new Api(QStringLiteral("http://127.0.0.1:") + QString::number(closedPort()), fastTiming()));
        else if (kind == 1)
            server->stallReplies(me, 2 * limit);
        else if (kind == 2)
            server->stallBody(3, me, 2 * limit);
        else {
            // Qt itself resends a request once when the connection closes before any reply.
            Match twice = me;
            twice.count = 2;
            server->dropReplyAfterHandling(twice);
        }
        QElapsedTimer clock;
        clock.start();
        const Outcome o = run(api->get(QStringLiteral("/api/v1/me")));
        QVERIFY(o.error);
        // Status 0 marks a failure without a usable HTTP reply. It holds for "body stops" as well,
        // where a reply had begun before the time ran out.
        QCOMPARE(o.error->status, 0);
        QCOMPARE(o.error->code, QStringLiteral("network"));
        QCOMPARE(o.error->text(), QStringLiteral("Нет соединения с сервером"));
        // The injected limits apply, not the time the server holds the connection.
        QVERIFY2(clock.elapsed() < limit, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!o.error->text().contains(actor.token));
    }

    // A request still out when its Api goes ends as a network failure: a reply deleted
    // unfinished would leave its waiter, and all that the waiter holds, suspended for good.
    void requestsOutEndWhenTheApiGoes_data()
    {
        QTest::addColumn<bool>("auth");
        QTest::newRow("with the token") << true;
        QTest::newRow("without") << false;
    }
    void requestsOutEndWhenTheApiGoes()
    {
        QFETCH(bool, auth);
        const QString path = QStringLiteral("/api/v1/me");
        // 60 seconds is far beyond the test's own waiting, so it cannot be the server's answer
        // that ends the call.
        server->stallReplies(at(path), 60000);
        bool ended = false;
        std::optional<ApiException> error;
        // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
        // named variable that outlives the task. Calling a temporary lambda here would leave the
        // resumed coroutine with dangling references.
        auto waiter = [&]() -> QCoro::Task<> {
            try {
                co_await api->call(QStringLiteral("GET"), path, auth);
            } catch (const ApiException &e) {
                error = e;
            }
            ended = true;
        };
        QCoro::Task<> waiting = waiter();
        // Spins the event loop until the request has really reached the server. Destroying the Api
        // earlier would test a call that was never sent.
        QTRY_COMPARE(server->requests(path).size(), 1);
        QVERIFY(!ended);
        api.reset();
        // No event loop runs between the reset and this check, so the waiter must be resumed and
        // finished inside the Api's destruction.
        QVERIFY(ended);
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("network"));
    }

    void burstOf401SharesOneRelogin_data()
    {
        QTest::addColumn<bool>("loginWorks");
        QTest::newRow("re-login succeeds") << true;
        QTest::newRow("re-login fails") << false;
    }
    void burstOf401SharesOneRelogin()
    {
        QFETCH(bool, loginWorks);
        int hookCalls = 0;
        Api *a = api.get();
        const QString deviceId = actor.deviceId;
        TestServer *srv = server.get();
        // The Api is captured as a raw pointer, as the hook is stored in that same Api. The
        // counter is a local of the test, so the hook must not run after the test has returned.
        api->onUnauthorized = [a, &hookCalls, deviceId, loginWorks, srv]() -> QCoro::Task<Api::Relogin> {
            ++hookCalls;
            if (!loginWorks)
                srv->failRequests(500, QStringLiteral("down"), at(QStringLiteral("/api/v1/auth/device")));
            try {
                // Sent without authorisation: a 401 on such a call does not start a re-login, so
                // the login cannot call its own hook again.
                json::DocPtr r = co_await a->call(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device"), false,
                                                  deviceBody(deviceId));
                a->setToken(json::getString(*r, "token"));
                co_return Api::Relogin{true};
            } catch (const ApiException &) {
                // A default Relogin reports failure. The waiting requests then end with their own
                // 401, not with the 500 the login met.
                co_return Api::Relogin{};
            }
        };
        server->expireToken(actor.token);
        std::vector<QCoro::Task<Outcome>> tasks;
        // Each get is under way as soon as its task is created, so all three go out with the
        // expired token before the first 401 can be handled.
        for (int i = 0; i < 3; ++i)
            tasks.push_back(capture(api->get(QStringLiteral("/api/v1/me"))));
        const QList<Outcome> out = testwait::finish(all(&tasks));

        QCOMPARE(hookCalls, 1);
        QCOMPARE(server->requests(QStringLiteral("/api/v1/auth/device")).size(), 1);
        const auto me = server->requests(QStringLiteral("/api/v1/me"));
        for (const Outcome &o : out) {
            if (loginWorks) {
                QVERIFY(!o.error);
                QVERIFY(json::getObject(*o.reply, "user"));
            } else {
                QVERIFY(o.error);
                QCOMPARE(o.error->status, 401);
            }
        }
        // Each request is repeated once with the new token, or not at all.
        QCOMPARE(me.size(), loginWorks ? 6 : 3);
        if (loginWorks) {
            QVERIFY(me.last().authorization != QByteArray("Bearer ") + actor.token.toUtf8());
            QCOMPARE(me.last().authorization, QByteArray("Bearer ") + api->token().toUtf8());
        }

        // A 401 after the re-login has ended starts a new one.
        server->expireToken(api->token());
        run(api->get(QStringLiteral("/api/v1/me")));
        QCOMPARE(hookCalls, 2);
    }

    // A 401 that answers a token a finished re-login has already replaced: sent again
    // with the current token and no second login; after a re-login into another
    // account, nothing built for the old one is sent again.
    void late401AfterRelogin_data()
    {
        QTest::addColumn<bool>("accountChanged");
        QTest::newRow("same account") << false;
        QTest::newRow("another account") << true;
    }
    void late401AfterRelogin()
    {
        QFETCH(bool, accountChanged);
        int hookCalls = 0;
        Api *a = api.get();
        const QString deviceId = actor.deviceId;
        api->onUnauthorized = [a, &hookCalls, deviceId, accountChanged]() -> QCoro::Task<Api::Relogin> {
            ++hookCalls;
            json::DocPtr r = co_await a->call(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device"), false,
                                              deviceBody(deviceId));
            a->setToken(json::getString(*r, "token"));
            // The second field tells Api whether the new token belongs to another account, which
            // decides if refused requests may be sent again.
            co_return Api::Relogin{true, accountChanged};
        };
        server->expireToken(actor.token);
        // Refused only once the re-login started by the request below has finished.
        server->delayReplies(250, at(QStringLiteral("/api/v1/chats")));
        std::vector<QCoro::Task<Outcome>> tasks;
        // Both requests leave with the old token. /me is refused at once and starts the login,
        // while the refusal of /chats arrives when the token has already changed.
        tasks.push_back(capture(api->get(QStringLiteral("/api/v1/chats"))));
        tasks.push_back(capture(api->get(QStringLiteral("/api/v1/me"))));
        const QList<Outcome> out = testwait::finish(all(&tasks));

        QCOMPARE(hookCalls, 1);
        const auto chats = server->requests(QStringLiteral("/api/v1/chats"));
        if (accountChanged) {
            for (const Outcome &o : out) {
                QVERIFY(o.error);
                QCOMPARE(o.error->status, 401);
            }
            // One logged request for each path shows that neither was repeated under the new
            // account.
            QCOMPARE(chats.size(), 1);
            QCOMPARE(server->requests(QStringLiteral("/api/v1/me")).size(), 1);
        } else {
            for (const Outcome &o : out)
                QVERIFY2(!o.error, o.error ? qPrintable(o.error->text()) : "");
            QCOMPARE(chats.size(), 2);
            QCOMPARE(chats.last().authorization, QByteArray("Bearer ") + api->token().toUtf8());
        }
    }

    // The re-login's own authorised requests meet a 401 too: they fail, nothing waits on itself.
    void reloginDoesNotWaitOnItself()
    {
        Api *a = api.get();
        const QString deviceId = actor.deviceId;
        TestServer *srv = server.get();
        std::optional<int> innerStatus;
        int hookCalls = 0;
        api->onUnauthorized = [a, deviceId, srv, &innerStatus, &hookCalls]() -> QCoro::Task<Api::Relogin> {
            ++hookCalls;
            json::DocPtr r = co_await a->call(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device"), false,
                                              deviceBody(deviceId));
            a->setToken(json::getString(*r, "token"));
            // The fresh token is refused at once, as a reload right after the login would meet it.
            srv->expireToken(a->token());
            // If this inner 401 waited for the running re-login, the re-login would wait for
            // itself. The exception is caught here so that the hook can still report success.
            try {
                co_await a->get(QStringLiteral("/api/v1/chats"));
            } catch (const ApiException &e) {
                innerStatus = e.status;
            }
            co_return Api::Relogin{true};
        };
        server->expireToken(actor.token);
        QElapsedTimer clock;
        clock.start();
        const Outcome o = run(api->get(QStringLiteral("/api/v1/me")));
        QVERIFY(clock.elapsed() < testwait::ceiling(3000));
        QCOMPARE(hookCalls, 1);
        QCOMPARE(innerStatus, std::optional<int>(401));
        // The repeated request meets the refused token and takes that reply as it is.
        QVERIFY(o.error);
        QCOMPARE(o.error->status, 401);
    }

    void withoutHookOr401WithoutAuth()
    {
        server->expireToken(actor.token);
        // With no hook installed the 401 goes straight to the caller.
        const Outcome o = run(api->get(QStringLiteral("/api/v1/me")));
        QVERIFY(o.error);
        QCOMPARE(o.error->status, 401);

        int hookCalls = 0;
        api->onUnauthorized = [&hookCalls]() -> QCoro::Task<Api::Relogin> {
            ++hookCalls;
            co_return Api::Relogin{true};
        };
        // The hook is now set, but the call below goes without authorisation, so its 401 says
        // nothing about the token and must not start a login.
        server->failRequests(401, QString(), at(QStringLiteral("/api/v1/auth/link")));
        const Outcome link
                = run(api->call(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/link"), false, QByteArray("{}")));
        QVERIFY(link.error);
        QCOMPARE(link.error->status, 401);
        QCOMPARE(hookCalls, 0);
    }

    void redirects()
    {
        Scripted other;
        other.respond = [](const QByteArray &) {
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
                              "{\"leak\":1}\n");
        };
        Scripted origin;
        // Same host but another port, which makes it a different origin. "other" has to be
        // listening before its address can be put into the Location header.
        const QString target = other.base() + QStringLiteral("/api/v1/me");
        origin.respond = [target](const QByteArray &head) {
            // Three routes: "here" answers with data, "same" redirects to it within this origin,
            // and any other path redirects to the other server.
            if (head.startsWith("GET /api/v1/here"))
                return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n{\"ok\":1}");
            if (head.startsWith("GET /api/v1/same"))
                return QByteArray("HTTP/1.1 302 Found\r\nLocation: /api/v1/here\r\nContent-Length: 0\r\n\r\n");
            return QByteArray("HTTP/1.1 302 Found\r\nLocation: ") + target.toUtf8() + "\r\nContent-Length: 0\r\n\r\n";
        };
        Api redirected(origin.base(), fastTiming());
        redirected.setToken(QStringLiteral("secret-token"));

        const Outcome same = run(redirected.get(QStringLiteral("/api/v1/same")));
        QVERIFY(!same.error);
        QCOMPARE(json::getInt(*same.reply, "ok"), 1);

        const Outcome away = run(redirected.get(QStringLiteral("/api/v1/away")));
        // The redirect itself is refused and shows up as a network failure; the JSON waiting at
        // the other origin is not fetched.
        QVERIFY(away.error);
        QCOMPARE(away.error->code, QStringLiteral("network"));
        // The token never reaches the other origin.
        QVERIFY(other.heads.isEmpty());
    }

private:
    // Declared before api, so that even without cleanup the members would be destroyed with the
    // Api first.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<Api> api;
    testserver::Actor actor;
};

// Provides a main with a QCoreApplication, which gives the network code its event loop without
// needing a display. The moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestApiCalls)
#include "tst_api_calls.moc"
