#pragma once
// The running program around what a benchmark measures, as main() builds it: the local
// test server in a process of its own (bench/session_world.h, so that its work is not
// this process's), one QClient signed in against it over a real WebSocket with its store
// on disk, and the whole root view over that client, on screen: the theme with its style,
// the shell with the chat list and, once a chat is opened through the navigation, its
// conversation (header, message list, composer). What the client announces then reaches
// every listener the program has on it: the lists, the shell's unread count and banner,
// the open chat's frame and message list, the in-app sounds.
//
// A program that uses it starts with
//     if (argc > 1 && qstrcmp(argv[1], "--server") == 0)
//         return session::runServer(argc, argv);

#include "../tests/build_paths.h"

#include "../tests/ui/quiet_desktop.h"
#include "session_world.h"

#include "bench_client.h"

#include "../tests/client_access.h"
#include "core/app.h"
#include "core/format.h"
#include "core/json.h"
#include "core/prefs.h"
#include "ui/nav.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/composer.h"
#include "ui/screens/conversation/message_list.h"
#include "ui/screens/shell/root_view.h"
#include "ui/widgets/sounds.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QWindow>

#include <array>
#include <memory>
#include <variant>

namespace bench {

// This executable with --server: the test server and its people, fed command lines.
class ServerProcess {
public:
    bool start()
    {
        _p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--server")});
        if (!_p.waitForStarted(10000))
            return false;
        const QByteArray line = readLine(10000);
        if (!line.startsWith("listening "))
            return false;
        _url = QStringLiteral("http://127.0.0.1:%1").arg(line.mid(10).trimmed().toInt());
        return true;
    }
    ~ServerProcess() { quit(); }
    QString url() const { return _url; }
    void send(const QByteArray &line) { _p.write(line + '\n'); }
    // reads posted, messages posted, typing frames and acks the server received.
    std::array<int, 4> stats()
    {
        send("stats");
        const QList<QByteArray> f = readLine(10000).trimmed().split(' ');
        return {f.value(1).toInt(), f.value(2).toInt(), f.value(3).toInt(), f.value(4).toInt()};
    }
    void quit()
    {
        if (_p.state() == QProcess::NotRunning)
            return;
        send("quit");
        if (!_p.waitForFinished(5000))
            _p.kill();
    }

private:
    QByteArray readLine(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!_p.canReadLine() && t.elapsed() < ms)
            _p.waitForReadyRead(100);
        return _p.readLine();
    }
    QProcess _p;
    QString _url;
};

// The run's preferences, language and date data, as the program sets them before it
// makes its client.
inline void prepareRun(Prefs *prefs)
{
    app::setPrefs(prefs);
    shell::applyLanguage(prefs->language());
    format::formatSkeleton(QDateTime::currentDateTimeUtc(), u"Hm");
}

// The opening of each program on this rig: it runs as the server's process when asked
// to (the return is that process's exit code), and on the offscreen platform when none
// is named. -1: the program goes on.
inline int openProgram(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--server") == 0)
        return session::runServer(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return -1;
}

// The server process and a client of this process for a new account there, which the
// server gives its name and 100 chats (session_world.h).
struct WorldRig {
    ServerProcess server;
    BenchDevice device;
    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs;
    std::unique_ptr<QClient> client;

    // The server up and the client made, not started yet; false, with the reason on
    // stderr, when the server did not come up.
    bool start()
    {
        if (!server.start()) {
            std::fprintf(stderr, "the server process did not come up\n");
            return false;
        }
        prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        prepareRun(prefs.get());
        client = makeClient(prefs.get(), device, dir, server.url());
        app::setClient(client.get());
        return true;
    }
    // Starts the client as the root view does and waits until it is online with its 100
    // chats; false, with the reason on stderr, on time-out.
    bool signIn(int limitMs = 60000)
    {
        app::spawn(QStringLiteral("init"), client->init());
        if (!spinUntil(
                    [this] {
                        return client->loggedIn() && client->conn() == ConnState::online
                                && client->mainChats().size() >= 100;
                    },
                    limitMs)) {
            std::fprintf(stderr, "the account never showed its 100 chats online\n");
            return false;
        }
        return true;
    }
    // The first group of the account's list: a chat the user writes in, with its members.
    qint64 firstGroup() const
    {
        for (const Chat &c : client->mainChats())
            if (c.type == u"group")
                return c.id;
        return 0;
    }
    // `n` messages from the chat's other members (session_world.h); waits until the client
    // has them all.
    bool pump(qint64 chatId, int n, int limitMs = 60000)
    {
        int seen = 0;
        const QMetaObject::Connection c
                = QObject::connect(client.get(), &QClient::appEvent, client.get(), [&](const AppEvent &e) {
                      if (const auto *in = std::get_if<IncomingMessage>(&e); in && in->chat.id == chatId)
                          ++seen;
                  });
        server.send("m " + QByteArray::number(chatId) + ' ' + QByteArray::number(n));
        const bool ok = spinUntil([&] { return seen >= n; }, limitMs);
        QObject::disconnect(c);
        if (!ok)
            std::fprintf(stderr, "%d of %d messages reached the client\n", seen, n);
        return ok;
    }
};

class RootRig {
public:
    // The root view over `client`, shown at `size`, the active window.
    RootRig(QClient &client, Prefs *prefs, QSize size = QSize(1120, 740))
    {
#ifdef QUORVEL_BENCH_SOUNDS
        // The in-app sounds, from the source tree's assets.
        _sounds = std::make_unique<Sounds>(QString::fromUtf8(buildpaths::sourceDir));
#endif
        ShellServices services;
        services.desktop = &_desktop;
        if (Sounds *s = _sounds.get()) {
            services.incomingSound = [s] { s->incoming(); };
            services.sentSound = [s] { s->sent(); };
        }
        services.cleanup = [&client] { client.cleanOutgoing(); };
        root = std::make_unique<QuorvelApp>(&client, prefs, std::move(services));
        root->resize(size);
        root->show();
        // The window in the foreground, as the user's is: read marks go out only from a
        // window that is. Without a window manager (Xvfb) nothing activates it otherwise.
        root->activateWindow();
        if (QWindow *handle = root->windowHandle())
            handle->requestActivate();
        QApplication::setActiveWindow(root.get());
        if (!spinUntil(
                    [this] {
                        return QGuiApplication::applicationState() == Qt::ApplicationActive && root->isActiveWindow();
                    },
                    3000))
            std::fprintf(stderr, "the window did not come to the foreground: read marks stay out\n");
    }

    // Waits until the chat layout shows; false on time-out.
    bool showChats(int limitMs = 30000)
    {
        return spinUntil([this] { return root->shell()->page() == shell::Page::Chats && chatList(); }, limitMs);
    }

    // Opens the chat as a tap in the list does and waits for its messages and composer
    // on screen; false on time-out.
    bool open(qint64 chatId, int limitMs = 30000)
    {
        root->nav()->openChat(chatId);
        return spinUntil(
                [this, chatId] {
                    conversation::ChatScreen *s = screen();
                    return s && s->chatId() == chatId && s->list() && !s->list()->messages().isEmpty()
                            && composerField();
                },
                limitMs);
    }

    conversation::ChatScreen *screen() const
    {
        QWidget *w = root->shell()->chatWidget();
        if (!w)
            return nullptr;
        if (auto *s = qobject_cast<conversation::ChatScreen *>(w))
            return s;
        return w->findChild<conversation::ChatScreen *>();
    }
    chats::ChatsScreen *chatList() const
    {
        QWidget *pane = root->shell()->listPane();
        if (auto *s = qobject_cast<chats::ChatsScreen *>(pane))
            return s;
        return pane ? pane->findChild<chats::ChatsScreen *>() : nullptr;
    }
    ComposerField *composerField() const
    {
        conversation::ChatScreen *s = screen();
        return s ? s->findChild<ComposerField *>() : nullptr;
    }

    std::unique_ptr<QuorvelApp> root;

private:
    QuietDesktop _desktop;
    std::unique_ptr<Sounds> _sounds;
};

// The turns of the event loop that follow an event: the work it queued (coalesced
// refreshes, zero timers, layouts) and the repaint of what it changed in the windows on
// screen.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Turns of the event loop until one finds nothing to do (at most 100): an event's whole
// chain of queued work, where a coalesced refresh queues a layout that queues a repaint.
inline void drain()
{
    QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    for (int i = 0; i < 100 && loop->processEvents(QEventLoop::AllEvents); ++i) {
    }
}

// Turns the event loop for `ms` milliseconds.
inline void settleFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// A live "message" update as the socket delivers it, parsed; apply it with
// inside(client).apply(*doc, true), the step the socket's frame takes.
inline json::DocPtr incomingUpdate(const Message &m)
{
    return json::parse("{\"type\":\"message\",\"message\":" + m.toJsonText() + "}");
}

// Chats of the account the server does not hold, up to `total` with the ones it has:
// names, avatars, and last messages dated over the year before now (the newest an hour
// old, behind the server's); groups, channels and private chats with 200 people of the
// client's own. Announced as a reload of the list.
inline QList<qint64> addChats(QClient &client, int total, qint64 firstId = 1000)
{
    static const char *names[]
            = {"Anna Petrova", "Boris Orlov", "Clara Diaz", "Dmitri Volkov", "Eva Lind", "Frank Moreau"};
    const qint64 me = client.me() ? client.me()->id : 0;
    for (int u = 0; u < 200; ++u) {
        User user;
        user.id = 10 + u;
        user.name = QStringLiteral("%1 %2").arg(QLatin1String(names[u % 6])).arg(u);
        inside(client).users().set(user.id, user);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 year = 365LL * 24 * 3600 * 1000;
    const int n = std::max(0, total - int(client.chats().size()));
    QList<qint64> ids;
    for (int i = 0; i < n; ++i) {
        Chat c;
        c.id = firstId + i;
        const int kind = i % 4;
        c.type = kind == 1  ? QStringLiteral("group")
                : kind == 2 ? QStringLiteral("channel")
                            : QStringLiteral("private");
        c.peerId = 10 + i % 200;
        c.title = QStringLiteral("%1 and the team %2").arg(QLatin1String(names[i % 6])).arg(i);
        c.avatar = QStringLiteral("avatar-%1").arg(i);
        c.unread = i % 3 == 0 ? i % 17 : 0;
        c.mutedUntil = i % 7 == 0 ? 4102444800 : 0;
        Message m;
        m.id = 5000 + i;
        m.chatId = c.id;
        m.senderId = i % 5 == 0 ? me : 10 + i % 200;
        m.date = now - 3600000 - qint64(i) * (year / std::max(1, n));
        m.text = QStringLiteral("The last message of chat %1, long enough to be cut with an ellipsis at the end")
                         .arg(i);
        c.lastMessage = m;
        inside(client).chats().set(c.id, c);
        ids.append(c.id);
    }
    Q_EMIT client.chatsReset();
    return ids;
}

} // namespace bench
