// The built program end to end: the host loads data/app.so, which starts hidden against
// the local test server, logs the device in and opens the live connection; a second start
// with the same data directory hands over and ends with 0; SIGTERM ends the first cleanly.
// Starts that meet a fault (no server, a store file that is no database) keep running
// and end as cleanly.
#include "../build_paths.h"

#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestAppRun : public QObject {
    Q_OBJECT

    QProcessEnvironment environment(const QTemporaryDir &dir, const testserver::TestServer &server) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_SERVER"), server.baseUrlText());
        env.insert(QStringLiteral("QUORVEL_DATA"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    static QByteArray logOf(const QTemporaryDir &dir)
    {
        QFile log(dir.filePath(QStringLiteral("data/quorvel.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // SIGTERM ends the run through its event loop, with code 0.
    static void terminate(QProcess &app)
    {
        QCOMPARE(app.state(), QProcess::Running);
        ::kill(pid_t(app.processId()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 15000);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // Ends the run (above), then lets the server take in what reached it before the end:
    // whatever the program was going to send by then has been sent.
    static void endAndDrain(QProcess &app)
    {
        terminate(app);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(testwait::turns());
    }

private Q_SLOTS:
    void hiddenRunLogsInAndEndsOnSigterm()
    {
        testserver::TestServer server;
        QVERIFY(server.start());
        server.seedDemo();
        QTemporaryDir dir;
        QSignalSpy sockets(&server, &testserver::TestServer::socketOpened);

        QProcess app;
        app.setProcessEnvironment(environment(dir, server));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QString::fromUtf8(buildpaths::hostNative), {QStringLiteral("--hidden")});
        QVERIFY(app.waitForStarted());
        // Logged in: the device login was answered and the live connection is open.
        QTRY_VERIFY_WITH_TIMEOUT(sockets.count() >= 1, 30000);
        QCOMPARE(server.requests(QStringLiteral("/api/v1/auth/device")).size(), 1);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("data/quorvel.db"))));

        // A second start of the same instance hands over and ends at once with 0.
        QProcess second;
        second.setProcessEnvironment(environment(dir, server));
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QString::fromUtf8(buildpaths::hostNative), {});
        QVERIFY(second.waitForFinished(testwait::ceiling(20000)));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(server.requests(QStringLiteral("/api/v1/auth/device")).size(), 1);

        ::kill(pid_t(app.processId()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 15000);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QFile log(dir.filePath(QStringLiteral("data/quorvel.log")));
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray text = log.readAll();
            QVERIFY2(!text.contains("[brisken]") && !text.contains("[async]") && !text.contains("[init]"),
                     text.constData());
        }
    }

    // A restart from the cache with a token the server no longer takes: one silent device
    // login into the same account, the refused account check sent again with the new token,
    // and the live connection back.
    void expiredTokenAtRestart()
    {
        testserver::TestServer server;
        QVERIFY(server.start());
        server.seedDemo();
        QTemporaryDir dir;
        QSignalSpy sockets(&server, &testserver::TestServer::socketOpened);
        {
            QProcess first;
            first.setProcessEnvironment(environment(dir, server));
            first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            first.start(QString::fromUtf8(buildpaths::hostNative), {QStringLiteral("--hidden")});
            QVERIFY(first.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(sockets.count() >= 1, 30000);
            terminate(first);
        }
        const auto logins = server.requests(QStringLiteral("/api/v1/auth/device"));
        QCOMPARE(logins.size(), 1);
        const QString deviceId = logins[0].json().value(QStringLiteral("device_id")).toString();
        const testserver::Actor before = server.actorForDevice(deviceId);
        QVERIFY(before.isValid());
        server.expireTokens(before.userId);
        server.clearRequests();
        sockets.clear();

        QProcess again;
        again.setProcessEnvironment(environment(dir, server));
        again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        again.start(QString::fromUtf8(buildpaths::hostNative), {QStringLiteral("--hidden")});
        QVERIFY(again.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sockets.count() >= 1, 30000);
        const testserver::Actor after = server.actorForDevice(deviceId);
        const QByteArray renewed = QByteArrayLiteral("Bearer ") + after.token.toUtf8();
        auto me = [&](bool withNew) {
            int n = 0;
            for (const auto &r : server.requests(QStringLiteral("/api/v1/me")))
                if (r.method == QStringLiteral("GET") && (r.authorization == renewed) == withNew)
                    ++n;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(me(true) >= 1, 10000);
        endAndDrain(again);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(server.requests(QStringLiteral("/api/v1/auth/device")).size(), 1);
        QCOMPARE(after.userId, before.userId);
        QVERIFY(me(false) >= 1);
        QVERIFY(me(true) >= me(false));
        const QByteArray log = logOf(dir);
        QVERIFY2(!log.contains("[init]") && !log.contains("[login]") && !log.contains("[async]")
                         && !log.contains("[brisken]"),
                 log.constData());
    }

    // No server on the first start: the login fails as a network error, which is the start
    // page's to show, not the log's; the program waits for "Try again".
    void unreachableServer()
    {
        testserver::TestServer server;
        QVERIFY(server.start());
        const QString url = server.baseUrlText();
        server.stop();
        QTemporaryDir dir;
        QProcessEnvironment env = environment(dir, server);
        env.insert(QStringLiteral("QUORVEL_SERVER"), url);
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QString::fromUtf8(buildpaths::hostNative), {QStringLiteral("--hidden")});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("data/quorvel.db"))), 30000);
        // A refused connection leaves no trace outside the program: its first login has to
        // be given the time to fail.
        QTest::qWait(1500);
        const QByteArray log = logOf(dir);
        QVERIFY2(!log.contains("[init]") && !log.contains("[login]") && !log.contains("[brisken]"), log.constData());
        terminate(app);
    }

    // A store file that is not a database: the start fails and says so under "init"; the
    // program keeps running on its start page, and the file is left as it was.
    void storeThatIsNotADatabase()
    {
        testserver::TestServer server;
        QVERIFY(server.start());
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
        const QString db = dir.filePath(QStringLiteral("data/quorvel.db"));
        const QByteArray junk = QByteArray("not a database\n").repeated(500);
        {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        }
        QProcess app;
        app.setProcessEnvironment(environment(dir, server));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QString::fromUtf8(buildpaths::hostNative), {QStringLiteral("--hidden")});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(logOf(dir).contains("[init]"), 30000);
        // It keeps running on its start page until it is ended; by then a login it would
        // try has reached the server.
        endAndDrain(app);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(server.requests(QStringLiteral("/api/v1/auth/device")).isEmpty());
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), junk);
        QVERIFY2(!logOf(dir).contains("[brisken]"), logOf(dir).constData());
    }
};

QTEST_GUILESS_MAIN(TestAppRun)
#include "tst_app_run.moc"
