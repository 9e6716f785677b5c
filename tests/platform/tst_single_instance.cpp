// The single-instance guard: the port of a name, the per-user lock, the claim and the
// hand-over of "show", a port held by another program, a lock left by a dead process,
// and real processes: this executable re-run with "--instance-child" plays the
// application (a window and the desktop services).
#include "../task_wait.h"
#include "platform/desktop.h"
#include "platform/single_instance.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kChildSwitch = QStringLiteral("--instance-child");

const char *const kPortTakenWarning = "Quorvel: the instance port * is taken by another program*";
const char *const kNoHandOverWarning
        = "Quorvel: an instance of this name is already running and cannot be brought forward";

// An instance name of this run whose ports (one per user given, all different) nobody
// holds, so that parallel runs of the tests do not meet on a derived port.
QString freeName(const QString &tag, const QStringList &users = {SingleInstance::currentUserId()})
{
    static int counter = 0;
    for (int i = 0; i < 500; ++i) {
        const QString name = QStringLiteral("tst_single_instance-%1-%2-%3")
                                     .arg(tag)
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(counter++);
        QSet<quint16> ports;
        std::vector<std::unique_ptr<QTcpServer>> probes;
        for (const QString &user : users) {
            const quint16 port = SingleInstance::portFor(name, user);
            auto probe = std::make_unique<QTcpServer>();
            if (ports.contains(port) || !probe->listen(QHostAddress::LocalHost, port))
                break;
            ports.insert(port);
            probes.push_back(std::move(probe));
        }
        if (ports.size() == users.size())
            return name;
    }
    return {};
}

quint16 portOf(const QString &name) { return SingleInstance::portFor(name, SingleInstance::currentUserId()); }

void expectWarning(const char *pattern)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                 QString::fromLatin1(pattern), QRegularExpression::UnanchoredWildcardConversion)));
}

// A program that is not an instance, holding a port and recording what it receives.
struct Squatter {
    explicit Squatter(quint16 port, bool wildcard = false)
    {
        listening = server.listen(wildcard ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost, port);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { received += socket->readAll(); });
        });
    }
    QTcpServer server;
    bool listening = false;
    int connections = 0;
    QByteArray received;
};

bool claim(SingleInstance &guard, const QString &name) { return testwait::finish(guard.claim(name)); }

// The event loop has gone round three times since now: a connection that had reached a
// listening socket of this process by then has been accepted, read and judged (accepting
// it, reading it and its close each take a round).
[[nodiscard]] bool loopTurned() { return testwait::turns(3); }

// Every connection `guard` accepted has been judged and is gone.
[[nodiscard]] bool served(SingleInstance &guard)
{
    return loopTurned() && testwait::until([&guard] { return guard.findChildren<QTcpSocket *>().isEmpty(); });
}

// One connection that sends its bytes and closes, as a later instance does.
void sendChunk(quint16 port, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(testwait::ceiling(2000)));
    if (!bytes.isEmpty()) {
        socket.write(bytes);
        QVERIFY(socket.waitForBytesWritten(testwait::ceiling(2000)));
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(testwait::ceiling(2000));
}

// ---- the child: the application's start as far as the guard and the window go ----

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int runChild()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect.warning=false"));
    const bool hidden = QCoreApplication::arguments().contains(QStringLiteral("--hidden"));
    QWidget window;
    Desktop &desktop = Desktop::instance();
    if (!testwait::finish(desktop.ensureSingleInstance(SingleInstance::nameFromEnvironment()))) {
        say(QStringLiteral("handed over"));
        return 0;
    }
    desktop.setWindow(&window);
    desktop.init(hidden);

    // Reports every change of the window's state, so the parent can wait for one.
    QString last;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QString state = QStringLiteral("state visible=%1 active=%2 minimized=%3")
                                      .arg(window.isVisible())
                                      .arg(window.isActiveWindow())
                                      .arg(window.isMinimized());
        if (state != last)
            say(last = state);
    });
    poll.start(20);

    // Commands from the parent, one per line.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const QByteArray commands(buffer, int(n));
        for (const QByteArray &command : commands.split('\n')) {
            if (command == "minimize")
                window.showMinimized();
            else if (command == "quit")
                desktop.quit();
        }
    });
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

class Child {
public:
    explicit Child(const QString &instanceName, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_DATA"), instanceName);
        env.remove(QStringLiteral("QUORVEL_DEV_PORT"));
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QCoreApplication::applicationFilePath(), QStringList{kChildSwitch} + arguments);
    }
    ~Child()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(testwait::ceiling(5000));
        }
    }
    // Waits for a line that starts with `prefix`; the lines before it are passed over.
    bool waitFor(const QString &prefix, int ms = 15000)
    {
        QDeadlineTimer deadline(testwait::ceiling(ms));
        while (!deadline.hasExpired()) {
            while (_process.canReadLine()) {
                const QString line = QString::fromUtf8(_process.readLine()).trimmed();
                _seen << line;
                if (line.startsWith(prefix))
                    return true;
            }
            if (_process.state() == QProcess::NotRunning && !_process.canReadLine())
                return false;
            _process.waitForReadyRead(50);
        }
        return false;
    }
    void send(const QByteArray &command) { _process.write(command + '\n'); }
    // Ends the process the hard way, as a crash would: nothing of it cleans up.
    void kill()
    {
        _process.kill();
        _process.waitForFinished(testwait::ceiling(5000));
    }
    // The exit code once the process has ended by itself, or -1.
    int exitCode(int ms = 15000)
    {
        // waitForFinished answers false for a process that has already ended.
        if (_process.state() != QProcess::NotRunning)
            _process.waitForFinished(testwait::ceiling(ms));
        if (_process.state() != QProcess::NotRunning || _process.exitStatus() != QProcess::NormalExit)
            return -1;
        return _process.exitCode();
    }
    QStringList seen() const { return _seen; }

private:
    QProcess _process;
    QStringList _seen;
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
public:
    TestSingleInstance()
    {
        // Re-run as the application: never returns into the test runner.
        if (QCoreApplication::arguments().contains(kChildSwitch)) {
            const int code = runChild();
            std::fflush(stdout);
            ::_exit(code);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The locks of this run, the children's included, live in a runtime directory
        // of its own.
        _runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(_runtime->isValid());
#ifdef Q_OS_WIN
        // There the locks live in the temporary directory, which the children inherit too.
        qputenv("TMP", QFile::encodeName(QDir::toNativeSeparators(_runtime->path())));
        qputenv("TEMP", QFile::encodeName(QDir::toNativeSeparators(_runtime->path())));
#else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime->path()));
#endif
        QCOMPARE(SingleInstance::defaultLockDir(), _runtime->path());
    }

    void portFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::newRow("default") << "default" << 47909;
        QTest::newRow("empty") << "" << 47810;
        QTest::newRow("one letter") << "a" << 47907;
        QTest::newRow("windows path") << "C:\\Users\\anna\\quorvel" << 47851;
        QTest::newRow("cyrillic") << "Тест" << 47892;
        // An emoji counts as its two UTF-16 code units.
        QTest::newRow("surrogate pair") << "😀" << 47937;
        QTest::newRow("long name wraps at 16 bits") << QString(32, u'z') << 47956;
        // Names whose h agree modulo 150 share the port.
        QTest::newRow("same port as default") << "qeo" << 47909;
    }
    void portFor()
    {
        QFETCH(QString, name);
        QFETCH(int, port);
        QCOMPARE(int(SingleInstance::portFor(name)), port);
        // An instance's port mixes in its user: the name, a NUL, the user id.
        QCOMPARE(SingleInstance::portFor(name, QStringLiteral("1000")),
                 SingleInstance::portFor(name + QChar(0) + QStringLiteral("1000")));
    }

    // Two users of one machine: one lock each, even in a directory they share, and each
    // user's later start hands over to that user's instance only.
    void twoUsersTwoLocks()
    {
        const QString anna = QStringLiteral("1000"), boris = QStringLiteral("1001");
        const QString name = freeName(QStringLiteral("users"), {anna, boris});
        QVERIFY(!name.isEmpty());
        QTemporaryDir shared;
        QVERIFY(SingleInstance::lockPath(name, anna, shared.path())
                != SingleInstance::lockPath(name, boris, shared.path()));
        // The lock's name is fixed by name and user alone.
        QCOMPARE(SingleInstance::lockPath(name, anna, shared.path()),
                 SingleInstance::lockPath(name, anna, shared.path()));
        QVERIFY(SingleInstance::lockPath(name, anna, shared.path()).startsWith(shared.path() + u'/'));

        const auto guardOf = [&](const QString &user) {
            auto guard = std::make_unique<SingleInstance>();
            guard->setUser(user);
            guard->setLockDir(shared.path());
            return guard;
        };
        auto annas = guardOf(anna), boriss = guardOf(boris);
        QVERIFY(claim(*annas, name));
        QVERIFY(claim(*boriss, name));
        QVERIFY(annas->holdsLock() && boriss->holdsLock());
        QVERIFY(annas->isListening() && boriss->isListening());
        QCOMPARE(annas->port(), SingleInstance::portFor(name, anna));
        QCOMPARE(boriss->port(), SingleInstance::portFor(name, boris));

        QSignalSpy annaShown(annas.get(), &SingleInstance::showRequested);
        QSignalSpy borisShown(boriss.get(), &SingleInstance::showRequested);
        auto annaAgain = guardOf(anna);
        QVERIFY(!claim(*annaAgain, name));
        QVERIFY(!annaAgain->holdsLock());
        QTRY_COMPARE(annaShown.count(), 1);
        QVERIFY(served(*boriss));
        QCOMPARE(borisShown.count(), 0);

        // Quitting releases the lock and its file.
        annas->close();
        QVERIFY(!QFile::exists(SingleInstance::lockPath(name, anna, shared.path())));
        QVERIFY(claim(*annaAgain, name));
    }

    void nameFromEnvironment_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("unset") << std::optional<QByteArray>() << "default";
        QTest::newRow("set but empty") << std::optional<QByteArray>("") << "";
        QTest::newRow("a path") << std::optional<QByteArray>("/tmp/q2") << "/tmp/q2";
    }
    void nameFromEnvironment()
    {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(QString, name);
        const bool had = qEnvironmentVariableIsSet("QUORVEL_DATA");
        const QByteArray old = qgetenv("QUORVEL_DATA");
        if (value)
            qputenv("QUORVEL_DATA", *value);
        else
            qunsetenv("QUORVEL_DATA");
        const QString got = SingleInstance::nameFromEnvironment();
        if (had)
            qputenv("QUORVEL_DATA", old);
        else
            qunsetenv("QUORVEL_DATA");
        QCOMPARE(got, name);
    }

    // Each connection's chunk is judged by itself; only a chunk starting with "show" counts.
    void chunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("connections");
        QTest::addColumn<int>("shows");
        QTest::newRow("show") << QList<QByteArray>{"show"} << 1;
        QTest::newRow("show and a line break") << QList<QByteArray>{"show\n"} << 1;
        QTest::newRow("show and more") << QList<QByteArray>{"showxyz"} << 1;
        QTest::newRow("malformed bytes after show") << QList<QByteArray>{"show\xff\xfe"} << 1;
        QTest::newRow("something before show") << QList<QByteArray>{"xshow"} << 0;
        QTest::newRow("malformed bytes before show") << QList<QByteArray>{"\xffshow"} << 0;
        QTest::newRow("blank before show") << QList<QByteArray>{" show"} << 0;
        QTest::newRow("upper case") << QList<QByteArray>{"SHOW"} << 0;
        QTest::newRow("too short") << QList<QByteArray>{"sho"} << 0;
        QTest::newRow("nothing sent") << QList<QByteArray>{""} << 0;
        QTest::newRow("garbage, then show") << QList<QByteArray>{"hello", "show"} << 1;
        QTest::newRow("two instances") << QList<QByteArray>{"show", "show"} << 2;
    }
    void chunks()
    {
        QFETCH(QList<QByteArray>, connections);
        QFETCH(int, shows);
        for (const QByteArray &chunk : connections)
            QCOMPARE(SingleInstance::asksToShow(chunk), chunk.startsWith("show"));

        SingleInstance guard;
        QVERIFY(claim(guard, freeName("chunks")));
        QSignalSpy spy(&guard, &SingleInstance::showRequested);
        for (const QByteArray &chunk : connections) {
            sendChunk(guard.port(), chunk);
            // The server has read it before the next connection comes.
            QVERIFY(served(guard));
        }
        QTRY_COMPARE(spy.count(), shows);
        QCOMPARE(spy.count(), shows);
    }

    void secondClaimHandsOver()
    {
        const QString name = freeName("claim");
        SingleInstance first;
        QVERIFY(claim(first, name));
        QVERIFY(first.isListening());
        QVERIFY(first.holdsLock());
        QCOMPARE(first.port(), portOf(name));
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        // However old the lock of a live instance is, it holds.
        QFile lock(SingleInstance::lockPath(name, SingleInstance::currentUserId(), _runtime->path()));
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        lock.close();

        SingleInstance second;
        QVERIFY(!claim(second, name));
        QVERIFY(!second.isListening());
        QTRY_COMPARE(shown.count(), 1);
        QVERIFY(first.holdsLock());
        QVERIFY(lock.exists());

        // A name that lands on the same port is another instance: it runs, without a port.
        QString twin;
        for (int i = 0; twin.isEmpty() && i < 100000; ++i) {
            const QString candidate = name + QStringLiteral("#") + QString::number(i);
            if (portOf(candidate) == first.port())
                twin = candidate;
        }
        QVERIFY(!twin.isEmpty());
        SingleInstance third;
        expectWarning(kPortTakenWarning);
        QVERIFY(claim(third, twin));
        QVERIFY(third.holdsLock());
        QVERIFY(!third.isListening());
        QVERIFY(served(first));
        QCOMPARE(shown.count(), 1);

        // Closing frees the port for the next start.
        first.close();
        QVERIFY(!first.isListening());
        SingleInstance next;
        QVERIFY(claim(next, name));
    }

    void differentNamesSideBySide()
    {
        const QString a = freeName("a");
        QString b = freeName("b");
        while (portOf(b) == portOf(a))
            b = freeName("b");
        SingleInstance first, second;
        QVERIFY(claim(first, a));
        QVERIFY(claim(second, b));
        QVERIFY(first.isListening() && second.isListening());
    }

    // A program that is no instance holds the port: the start goes on without a port,
    // and a later start of the same instance ends without sending that program anything.
    void portHeldByAnotherProgram_data()
    {
        QTest::addColumn<bool>("wildcard");
        QTest::newRow("loopback") << false;
        QTest::newRow("all addresses") << true;
    }
    void portHeldByAnotherProgram()
    {
        QFETCH(bool, wildcard);
        const QString name = freeName("foreign");
        Squatter foreign(portOf(name), wildcard);
        QVERIFY(foreign.listening);

        SingleInstance guard;
        expectWarning(kPortTakenWarning);
        QVERIFY(claim(guard, name));
        QVERIFY(guard.holdsLock());
        QVERIFY(!guard.isListening());

        SingleInstance later;
        expectWarning(kNoHandOverWarning);
        QVERIFY(!claim(later, name));
        QVERIFY(loopTurned()); // a hand-over sent to the port has been taken by now
        QCOMPARE(foreign.connections, 0);
        QVERIFY(foreign.received.isEmpty());
    }

    // A lock that no process holds any more, with its hand-over marker, blocks nothing.
    void staleLockOfADeadProcess()
    {
        const QString name = freeName("stale");
        const QString lock = SingleInstance::lockPath(name, SingleInstance::currentUserId(), _runtime->path());
        {
            Child crashed(name);
            QVERIFY2(crashed.waitFor(QStringLiteral("ready")), qPrintable(crashed.seen().join('\n')));
            crashed.kill();
        }
        QVERIFY(QFile::exists(lock));
        QVERIFY(QFile::exists(lock + QStringLiteral(".port")));

        // The port is someone else's by now: the marker must not send them "show".
        Squatter foreign(portOf(name));
        QVERIFY(foreign.listening);
        SingleInstance next;
        expectWarning(kPortTakenWarning);
        QVERIFY(claim(next, name));
        QVERIFY(next.holdsLock());
        QVERIFY(!QFile::exists(lock + QStringLiteral(".port")));
        SingleInstance later;
        expectWarning(kNoHandOverWarning);
        QVERIFY(!claim(later, name));
        QVERIFY(loopTurned()); // a hand-over sent to the port has been taken by now
        QCOMPARE(foreign.connections, 0);
    }

    void nobodyListening()
    {
        // The hand-over itself reports a port nobody holds and does not throw.
        const QString name = freeName("nobody");
        QVERIFY(!testwait::finish(SingleInstance::handOver(portOf(name), SingleInstance::Timing{})));
    }

    void silentConnectionsAreDropped()
    {
        SingleInstance::Timing timing;
        timing.idle = 200ms;
        SingleInstance guard(timing);
        QVERIFY(claim(guard, freeName("idle")));
        QSignalSpy shown(&guard, &SingleInstance::showRequested);
        QTcpSocket quiet, chatty;
        quiet.connectToHost(QHostAddress::LocalHost, guard.port());
        chatty.connectToHost(QHostAddress::LocalHost, guard.port());
        QVERIFY(quiet.waitForConnected(testwait::ceiling(2000)));
        QVERIFY(chatty.waitForConnected(testwait::ceiling(2000)));
        chatty.write("hello");
        QTRY_COMPARE_WITH_TIMEOUT(quiet.state(), QAbstractSocket::UnconnectedState, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(chatty.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(shown.count(), 0);
    }

    // Two real processes: the second hands over "show" and ends with 0; the first shows,
    // restores and focuses its window, and still quits with 0.
    void secondProcessRaisesTheFirst()
    {
        const QString name = freeName("process");
        Child first(name, {QStringLiteral("--hidden")});
        QVERIFY2(first.waitFor(QStringLiteral("ready")), qPrintable(first.seen().join('\n')));
        QVERIFY(first.waitFor(QStringLiteral("state visible=0 active=0")));

        {
            Child second(name);
            QVERIFY(second.waitFor(QStringLiteral("handed over")));
            QCOMPARE(second.exitCode(), 0);
        }
        QVERIFY2(first.waitFor(QStringLiteral("state visible=1 active=1 minimized=0")),
                 qPrintable(first.seen().join('\n')));

        first.send("minimize");
        QVERIFY(first.waitFor(QStringLiteral("state visible=1 active=")));
        QVERIFY(first.seen().last().endsWith(QStringLiteral("minimized=1")));
        {
            Child third(name);
            QVERIFY(third.waitFor(QStringLiteral("handed over")));
            QCOMPARE(third.exitCode(), 0);
        }
        QVERIFY2(first.waitFor(QStringLiteral("state visible=1 active=1 minimized=0")),
                 qPrintable(first.seen().join('\n')));

        first.send("quit");
        QCOMPARE(first.exitCode(), 0);
        // The port and the lock are free again once the first has quit.
        QTcpServer after;
        QVERIFY(after.listen(QHostAddress::LocalHost, portOf(name)));
        QVERIFY(!QFile::exists(SingleInstance::lockPath(name, SingleInstance::currentUserId(), _runtime->path())));
    }

    // An unrelated program on the port: the application starts all the same, and a second
    // start ends with 0 without having sent that program anything.
    void foreignHolderDoesNotStopTheStart()
    {
        const QString name = freeName("foreignProcess");
        Squatter foreign(portOf(name));
        QVERIFY(foreign.listening);
        Child child(name);
        QVERIFY2(child.waitFor(QStringLiteral("ready")), qPrintable(child.seen().join('\n')));
        {
            Child second(name);
            QVERIFY(second.waitFor(QStringLiteral("handed over")));
            QCOMPARE(second.exitCode(), 0);
        }
        child.send("quit");
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(foreign.connections, 0);
        QVERIFY(foreign.received.isEmpty());
    }

    void differentDataDirectoriesRunSideBySide()
    {
        const QString a = freeName("dirA");
        QString b = freeName("dirB");
        while (portOf(b) == portOf(a))
            b = freeName("dirB");
        Child first(a), second(b);
        QVERIFY2(first.waitFor(QStringLiteral("ready")), qPrintable(first.seen().join('\n')));
        QVERIFY2(second.waitFor(QStringLiteral("ready")), qPrintable(second.seen().join('\n')));
        first.send("quit");
        second.send("quit");
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> _runtime;
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
