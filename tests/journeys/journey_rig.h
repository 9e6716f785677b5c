#pragma once
// Journeys run the built program as users do: every device is a process of the host
// (build/Quorvel loading data/app.so) with its own data directory, home, device id and
// automation socket, offscreen, against a local test server that lives in the test's own
// process (so that the test can also act as the other people, stop and restart it on the
// same port with its state, and look at what it stored). Every wait spins the event loop,
// which is what keeps that server answering.

#include "../build_paths.h"

#include "testserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace journey {

// Where each journey leaves its screenshots: build/journeys/<journey>/.
// Emptied of an earlier run's pictures at the first use in a run.
inline QString shotDir(const QString &journey)
{
    static QStringList fresh;
    const QString dir = QString::fromUtf8(buildpaths::journeyDir) + u'/' + journey;
    QDir().mkpath(dir);
    if (!fresh.contains(journey)) {
        fresh << journey;
        QDir d(dir);
        for (const QString &f :
             d.entryList({QStringLiteral("*.png"), QStringLiteral("*.txt"), QStringLiteral("*.log")}, QDir::Files))
            d.remove(f);
    }
    return dir;
}

inline QString randomHex(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::number(QRandomGenerator::global()->bounded(16), 16);
    return s;
}

// The program the devices run: the build's host, or the one QUORVEL_JOURNEY_HOST names
// (the Windows stage's copy of the deployed folder).
inline QString hostProgram()
{
    const QString named = qEnvironmentVariable("QUORVEL_JOURNEY_HOST");
    return named.isEmpty() ? QString::fromUtf8(buildpaths::hostNative) : named;
}

// Under wine a first start now and then spends many seconds before its first request
// (the system's network set-up), so the waits for the program's state are longer there.
#ifdef Q_OS_WIN
inline constexpr int kWaitScale = 3;
#else
inline constexpr int kWaitScale = 1;
#endif

// How often a start tries the program's channel while the program sets it up.
inline constexpr int kConnectIntervalMs = 100;

// How long a screenshot waits for the fades of pages and dialogs to end.
inline constexpr int kSettleMs = 400;

inline qint64 meOf(const QJsonObject &state);

// One device: a process of the program and the line channel into it.
class Device {
public:
    Device(QString journey, QString name, QString server)
        : _journey(std::move(journey)),
          _name(std::move(name)),
          _server(std::move(server)),
          _deviceId(QStringLiteral("journey-") + _name + u'-' + randomHex(12)),
          _socketName(QStringLiteral("quorvel-journey-") + randomHex(16))
    {
        shotDir(_journey);
    }
    // The run's error log stays beside the pictures.
    ~Device()
    {
        kill();
        const QByteArray log = errorLog();
        QFile out(shotDir(_journey) + u'/' + _name + QStringLiteral("-quorvel.log"));
        if (!log.isEmpty() && out.open(QIODevice::WriteOnly))
            out.write(log);
    }

    QString name() const { return _name; }
    QString dataDir() const { return _home.filePath(QStringLiteral("data")); }
    QProcess &process() { return _proc; }

    // Starts the program (again, with the same data and home after a quit) and connects
    // to its channel.
    bool start(int timeoutMs = 20000)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_SERVER"), _server);
        env.insert(QStringLiteral("QUORVEL_DATA"), dataDir());
        env.insert(QStringLiteral("QUORVEL_DEVICE_ID"), _deviceId);
        env.insert(QStringLiteral("QUORVEL_AUTOMATION"), _socketName);
        env.insert(QStringLiteral("HOME"), _home.path()); // the token and secret stores stay in here
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
#ifdef Q_OS_WIN
        // Under wine the program draws on the display the stage gives it, with the only
        // platform plugin its folder carries; wine's GDI hands the toolkit's GDI font engine
        // font tables that crash it on bold and italic runs, so the text goes through FreeType.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows:fontengine=freetype"));
#else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        _proc.setProcessEnvironment(env);
        _proc.setProcessChannelMode(QProcess::MergedChannels);
        _proc.setStandardOutputFile(shotDir(_journey) + u'/' + _name + QStringLiteral("-log.txt"), QIODevice::Append);
        _proc.start(hostProgram(), {});
        if (!_proc.waitForStarted(testwait::ceiling(10000)))
            return false;
        _socket = std::make_unique<QLocalSocket>();
        // The channel opens once the program has set it up; a program that ended gives up.
        // A tenth of a second between attempts, each from a clean socket: under wine a socket
        // asked every few milliseconds while the program sets its channel up never connects.
        QElapsedTimer lastTry;
        const bool settled = testwait::until(
                [&] {
                    if (_proc.state() != QProcess::Running)
                        return true;
                    if (lastTry.isValid() && lastTry.elapsed() < kConnectIntervalMs)
                        return false;
                    lastTry.start();
                    _socket->abort();
                    _socket->connectToServer(_socketName);
                    return _socket->waitForConnected(200);
                },
                timeoutMs * kWaitScale);
        return settled && _socket->state() == QLocalSocket::ConnectedState;
    }

    // One request; an empty object when the program gave no answer in time.
    QJsonObject call(const QString &cmd, QJsonObject args = {}, int timeoutMs = 10000)
    {
        if (!_socket || _socket->state() != QLocalSocket::ConnectedState)
            return {};
        args.insert(QStringLiteral("cmd"), cmd);
        args.insert(QStringLiteral("id"), ++_nextId);
        _socket->write(QJsonDocument(args).toJson(QJsonDocument::Compact) + '\n');
        _socket->flush();
        while (true) {
            if (!testwait::until(
                        [&] { return _socket->canReadLine() || _socket->state() != QLocalSocket::ConnectedState; },
                        timeoutMs))
                return {};
            if (!_socket->canReadLine())
                return {};
            const QJsonObject reply = QJsonDocument::fromJson(_socket->readLine()).object();
            if (reply.value(QStringLiteral("id")).toInt() == _nextId)
                return reply;
        }
    }
    // A request that must succeed; the reason when it did not.
    QString run(const QString &cmd, QJsonObject args = {})
    {
        const QJsonObject r = call(cmd, std::move(args));
        if (r.value(QStringLiteral("ok")).toBool())
            return {};
        _lastError = cmd + QStringLiteral(": ")
                + (r.isEmpty() ? QStringLiteral("no answer") : r.value(QStringLiteral("error")).toString());
        return _lastError;
    }
    QJsonObject state() { return call(QStringLiteral("state")); }
    QJsonObject find(const QString &name, int index = 0)
    {
        return call(QStringLiteral("find"), {{QStringLiteral("name"), name}, {QStringLiteral("index"), index}});
    }
    QString text(const QString &name, int index = 0)
    {
        return find(name, index).value(QStringLiteral("text")).toString();
    }
    QString click(const QString &name, int index = 0)
    {
        return run(QStringLiteral("click"), {{QStringLiteral("name"), name}, {QStringLiteral("index"), index}});
    }
    // A step retried while what it acts on is still on its way (a page fading in, a reply
    // not yet shown); the last error when it never succeeds.
    QString retry(const std::function<QString()> &step, int timeoutMs = 10000)
    {
        QString e;
        return testwait::until([&] { return (e = step()).isEmpty(); }, timeoutMs) ? QString() : e;
    }

    // A first start through the welcome page with the name typed and "Continue": the
    // account's user id, or 0 with the step that failed in lastError().
    qint64 signUp(const QString &name)
    {
        if (!start() || !waitPage(QStringLiteral("welcome"))) {
            _lastError = QStringLiteral("no welcome page: ") + _lastError;
            return 0;
        }
        const qint64 id = meOf(_last);
        if (!waitWidget(QStringLiteral("name"))) {
            _lastError = QStringLiteral("no name field");
            return 0;
        }
        if (!run(QStringLiteral("type"),
                 {{QStringLiteral("name"), QStringLiteral("name")}, {QStringLiteral("text"), name}})
                     .isEmpty()
            || !click(QStringLiteral("continue")).isEmpty())
            return 0;
        if (!waitPage(QStringLiteral("chats"))) {
            _lastError = QStringLiteral("no chat list after the welcome page");
            return 0;
        }
        return id;
    }

    // Polls the state until the condition holds; the last state is kept for messages.
    bool waitState(const std::function<bool(const QJsonObject &)> &cond, int timeoutMs = 15000)
    {
        bool met = false;
        const bool settled = testwait::until(
                [&] {
                    _last = state();
                    met = !_last.isEmpty() && cond(_last);
                    return met || _proc.state() != QProcess::Running;
                },
                timeoutMs * kWaitScale);
        return settled && met;
    }
    bool waitPage(const QString &page, int timeoutMs = 20000)
    {
        return waitState([&](const QJsonObject &s) { return s.value(QStringLiteral("page")).toString() == page; },
                         timeoutMs);
    }
    // A visible (and, when asked, enabled) widget of that name.
    bool waitWidget(const QString &name, bool enabled = true, int timeoutMs = 10000)
    {
        return testwait::until(
                [&] {
                    const QJsonObject r = call(QStringLiteral("find"), {{QStringLiteral("name"), name}});
                    return r.value(QStringLiteral("found")).toBool()
                            && (!enabled || r.value(QStringLiteral("enabled")).toBool());
                },
                timeoutMs);
    }
    bool waitGone(const QString &name, int timeoutMs = 10000)
    {
        return testwait::until(
                [&] {
                    const QJsonObject r = call(QStringLiteral("find"), {{QStringLiteral("name"), name}});
                    return r.value(QStringLiteral("ok")).toBool() && !r.value(QStringLiteral("found")).toBool();
                },
                timeoutMs);
    }
    // build/journeys/<journey>/<nn>-<device>-<what>.png
    QString shot(const QString &what)
    {
        // Pages and dialogs fade in: the program tells nothing of its fades, and the picture
        // is for a person to look at, no check reads it.
        QTest::qWait(kSettleMs);

        const QString path = shotDir(_journey)
                + QStringLiteral("/%1-%2-%3.png").arg(++shotCounter(), 2, 10, QLatin1Char('0')).arg(_name, what);
        return run(QStringLiteral("shot"), {{QStringLiteral("path"), path}});
    }

    // The tray menu's "Quit"; true when the process ended by itself with 0.
    bool quit(int timeoutMs = 15000)
    {
        if (!run(QStringLiteral("quit")).isEmpty())
            return false;
        const bool ended = testwait::until([&] { return _proc.state() == QProcess::NotRunning; }, timeoutMs);
        _socket.reset();
        return ended && _proc.exitStatus() == QProcess::NormalExit && _proc.exitCode() == 0;
    }
    void kill()
    {
        _socket.reset();
        if (_proc.state() != QProcess::NotRunning) {
            _proc.kill();
            _proc.waitForFinished(testwait::ceiling(5000));
        }
    }

    const QJsonObject &lastState() const { return _last; }
    const QString &lastError() const { return _lastError; }

    // The error log of the run ("" when there is none).
    QByteArray errorLog() const
    {
        QFile log(QDir(dataDir()).filePath(QStringLiteral("quorvel.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // Lines of the error log other than the tray's absence (no tray exists offscreen).
    QString unexpectedErrors() const
    {
        QStringList out;
#ifdef Q_OS_WIN
        // What wine itself lacks: the notification centre (the tray takes the toasts), the
        // non-client DPI call, and a native file dialog thread that ends late.
        const QList<QByteArray> wine{"ToastNotificationManager: 0x80040154", "(Call not implemented.)",
                                     "cleanupThread Thread failed to finish."};
#endif
        for (const QByteArray &line : errorLog().split('\n')) {
            if (line.trimmed().isEmpty() || line.contains("no system tray is available"))
                continue;
#ifdef Q_OS_WIN
            if (std::any_of(wine.begin(), wine.end(), [&](const QByteArray &w) { return line.contains(w); }))
                continue;
#endif
            out << QString::fromUtf8(line);
        }
        return out.join(u'\n');
    }

private:
    static int &shotCounter()
    {
        static int n = 0;
        return n;
    }

    QString _journey;
    QString _name;
    QString _server;
    QString _deviceId;
    QString _socketName;
    QTemporaryDir _home;
    QProcess _proc;
    std::unique_ptr<QLocalSocket> _socket;
    int _nextId = 0;
    QJsonObject _last;
    QString _lastError;
};

// ---- reading the state ------------------------------------------------------------------

inline QJsonObject chatIn(const QJsonObject &state, qint64 chatId)
{
    for (const QJsonValue &v : state.value(QStringLiteral("chats")).toArray())
        if (v.toObject().value(QStringLiteral("id")).toInteger() == chatId)
            return v.toObject();
    return {};
}
inline QList<QJsonObject> messagesOf(const QJsonObject &state)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : state.value(QStringLiteral("messages")).toArray())
        out.append(v.toObject());
    return out;
}
inline QList<QJsonObject> outgoing(const QJsonObject &state)
{
    QList<QJsonObject> out;
    for (const QJsonObject &m : messagesOf(state))
        if (m.value(QStringLiteral("out")).toBool())
            out.append(m);
    return out;
}
inline qint64 meOf(const QJsonObject &state)
{
    return state.value(QStringLiteral("me")).toObject().value(QStringLiteral("id")).toInteger();
}

// A small photo the program can send and use as an avatar.
inline QString writePicture(const QString &dir, const QString &name, QColor colour, QSize size = {640, 480})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    for (int y = 0; y < size.height(); y += 40)
        for (int x = (y / 40 % 2) * 40; x < size.width(); x += 80)
            for (int dy = 0; dy < 40 && y + dy < size.height(); ++dy)
                for (int dx = 0; dx < 40 && x + dx < size.width(); ++dx)
                    img.setPixel(x + dx, y + dy, colour.darker(140).rgb());
    const QString path = QDir(dir).filePath(name);
    img.save(path, "JPEG", 90);
    return path;
}

} // namespace journey
