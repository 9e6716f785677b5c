// The WebSocket frame dispatcher and update application of QClient over hostile
// frames, with a real store in a temporary directory and every client timer at 0 ms so
// that what the frames arm also runs. The client starts each input from the same
// small world (the user, a private chat and a group, one cached, pts 5), and is torn
// down after the event loop has settled, so every input runs alone.
//
// Input: the first byte picks the path: even, each line of the rest is one text
// frame as the socket hands it over; odd, the rest is one catch-up page applied as
// the sync applies it. As on the socket, an error ends the handling of one frame.
// Requests the frames start (catch-up, fetches of unknown users and chats) go to a
// closed loopback port and fail as a lost connection does.

#include "fuzz_common.h"

#include "../unit/chat_fixture.h"

#include "core/api.h"
#include "core/files.h"
#include "core/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTcpServer>

namespace {

QTemporaryDir *g_dir = nullptr;
QString g_closedBase;

ClientTimings zeroTimings()
{
    ClientTimings t;
    t.ptsSaveMs = 0;
    t.syncRetryMs = 0;
    t.ackMs = 0;
    t.refreshMs = 0;
    t.readMs = 0;
    t.draftMs = 0;
    t.typingExpiryMs = 0;
    t.typingThrottleMs = 0;
    t.outboxRetryMs = 3600 * 1000; // senders restarting at once would never settle
    t.api.headers = t.api.body = std::chrono::milliseconds(2000);
    t.api.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    return t;
}

std::unique_ptr<QClient> makeClient(IdleDevice *device, Prefs *prefs)
{
    const QString data = g_dir->filePath(QStringLiteral("data"));
    QDir(data).removeRecursively();
    QDir().mkpath(data);
    ClientOptions options;
    options.dataDir = data;
    options.timings = zeroTimings();
    auto c = std::make_unique<QClient>(prefs, device, options);
    inside(c).dataDir() = data;
    inside(c).store() = LocalStore::open(QDir(data).filePath(QString::fromLatin1(LocalStore::kFileName)));
    inside(c).api() = std::make_unique<Api>(g_closedBase, options.timings.api);
    inside(c).api()->setToken(QStringLiteral("t"));
    inside(c).files()
            = std::make_unique<FileManager>(inside(c).api().get(), QDir(data).filePath(QStringLiteral("media")));

    User me;
    me.id = 1;
    me.name = QStringLiteral("Me");
    User peer;
    peer.id = 2;
    peer.name = QStringLiteral("Anna");
    inside(c).me() = me;
    inside(c).users().set(me.id, me);
    inside(c).users().set(peer.id, peer);
    Chat priv;
    priv.id = 100;
    priv.type = QStringLiteral("private");
    priv.peerId = 2;
    Message last;
    last.id = 10;
    last.chatId = 100;
    last.senderId = 2;
    last.text = QStringLiteral("hi");
    priv.lastMessage = last;
    Chat group;
    group.id = 200;
    group.type = QStringLiteral("group");
    group.title = QStringLiteral("G");
    group.archived = true;
    inside(c).chats().set(priv.id, priv);
    inside(c).chats().set(group.id, group);
    inside(c).store()->saveChat(priv);
    inside(c).store()->saveChat(group);
    inside(c).store()->saveMessage(last);
    c->markCached(100);
    inside(c).pts() = 5;
    inside(c).loggedIn() = true;
    // A window on the private chat, so that updates reach a message window too.
    (void)c->controller(100);
    return c;
}

// Runs the event loop until no request is in flight and the zero timers have had a
// few turns, or two seconds have passed.
void settle(QClient &c)
{
    QElapsedTimer clock;
    clock.start();
    int quiet = 0;
    while (quiet < 4 && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool busy = !inside(c).api()->findChildren<QNetworkReply *>().isEmpty();
        quiet = busy ? 0 : quiet + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static int qargc = 1;
    static char name[] = "fuzz_frames";
    static char *qargv[] = {name, nullptr};
    new QCoreApplication(qargc, qargv);
    g_dir = new QTemporaryDir;
    // A port that was just free: connections to it are refused at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    g_closedBase = QStringLiteral("http://127.0.0.1:") + QString::number(probe.serverPort());
    probe.close();
    (void)argc;
    (void)argv;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    IdleDevice device;
    auto prefs = Prefs::loadFile(g_dir->filePath(QStringLiteral("prefs.ini")));
    std::unique_ptr<QClient> client = makeClient(&device, prefs.get());
    const QByteArrayView rest = fuzz::bytes(data + 1, size - 1);

    if (data[0] & 1) {
        const json::DocPtr page = json::parse(rest);
        if (page && page->IsObject()) {
            const qint64 before = inside(client).pts();
            try {
                const qint64 next = inside(client).applyPage(*page);
                inside(client).setPts(next);
            } catch (const std::exception &) {
                // A page that cannot be read rolls back and keeps the number.
                FUZZ_CHECK(inside(client).pts() == before);
                FUZZ_CHECK(inside(client).store()->batchDepth() == 0);
            }
        }
    } else {
        for (const QByteArray &line : QByteArray(rest.data(), rest.size()).split('\n')) {
            const json::DocPtr frame = json::parse(line);
            if (!frame || !frame->IsObject())
                continue;
            try {
                inside(client).onFrame(*frame);
            } catch (const std::exception &) {
                // As on the socket: the frame's handling ends, the connection stays.
            }
            FUZZ_CHECK(inside(client).store()->batchDepth() == 0);
        }
    }
    settle(*client);

    // Whatever arrived, the state stays readable and consistent with the store.
    for (const Chat &c : inside(client).store()->loadChats())
        FUZZ_CHECK(inside(client).chats().contains(c.id));
    (void)client->mainChats();
    (void)client->archivedChats();
    (void)client->unreadChats();
    for (qint64 id : inside(client).chats().keys())
        (void)client->chatTitle(*inside(client).chats().find(id));

    client.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
