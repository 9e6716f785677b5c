// Reliability drill across processes: a client process queues 20 messages with files in
// two chats and is killed (SIGKILL) at random points during uploads and posts, then
// started again on the same data directory, several times. In the end the server holds
// every message exactly once, in order per chat, with its files intact, and the
// client's outbox is empty.
//
// The client process is this test program itself, run with the one test function
// senderChild() and its settings in the environment; in an ordinary run that function
// has nothing to do and skips.

#include "../task_wait.h"
#include "fake_device.h"

#include "core/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

using testserver::TestServer;

namespace {

constexpr int kMessages = 20;
constexpr int kMaxKills = 8;
// Above the single-request limit of uploads, so that these go up in pieces.
constexpr qint64 kLargeFile = 6 * 1024 * 1024 + 300 * 1024;

QString env(const char *name) { return qEnvironmentVariable(name); }

QString textOf(int k) { return QStringLiteral("drill %1").arg(k); }

// The files of message k: one for every message, a second for every third.
QStringList fileNamesOf(int k)
{
    QStringList names{QStringLiteral("m%1_a.bin").arg(k)};
    if (k % 3 == 1)
        names.append(QStringLiteral("m%1_b.bin").arg(k));
    return names;
}

QByteArray fileBytesOf(int k, int index)
{
    const qint64 size = index == 0 ? (k % 7 == 3 ? kLargeFile : 40 * 1024 + k * 7919) : 1024 + k;
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(quint32(k * 31 + index));
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i)
        b[i] = char(i);
    return b;
}

int readCount(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

void writeText(const QString &path, const QByteArray &text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        qFatal("cannot write %s", qPrintable(path));
}

// A device whose token entry survives the process, as the real secure store does.
class PersistentDevice : public FakeDevice {
public:
    PersistentDevice(QString deviceId, QString tokenFile) : FakeDevice(std::move(deviceId)), file(std::move(tokenFile))
    {}
    QCoro::Task<std::optional<QString>> readToken() override
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        const QString t = QString::fromUtf8(f.readAll());
        co_return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    }
    QCoro::Task<> writeToken(std::optional<QString> t) override
    {
        if (!t || t->isEmpty())
            QFile::remove(file);
        else
            writeText(file, t->toUtf8());
        co_return;
    }
    QString file;
};

} // namespace

class TestOutboxDrill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void senderChild()
    {
        if (env("QUORVEL_DRILL_CHILD") != u"1")
            QSKIP("runs only as the client process of drill()");
        const QString home = env("QUORVEL_DRILL_HOME");
        const QString filesDir = env("QUORVEL_DRILL_FILES");
        const QStringList chatText = env("QUORVEL_DRILL_CHATS").split(QLatin1Char(','));
        QCOMPARE(chatText.size(), 2);
        const qint64 chats[2] = {chatText[0].toLongLong(), chatText[1].toLongLong()};

        PersistentDevice device(env("QUORVEL_DRILL_DEVICE"), QDir(home).filePath(QStringLiteral("token")));
        std::unique_ptr<Prefs> prefs = Prefs::loadFile(QDir(home).filePath(QStringLiteral("prefs.ini")));
        ClientOptions o;
        o.dataDir = QDir(home).filePath(QStringLiteral("data"));
        o.server = env("QUORVEL_DRILL_SERVER");
        o.timings = fastTimings();
        o.timings.outboxRetryMs = 200;
        QClient client(prefs.get(), &device, o);
        testwait::finish(client.init());
        QVERIFY2(client.loggedIn(), qPrintable(client.startError().value_or(QString())));

        // How many messages earlier runs queued. A run killed between a send and the note
        // of it left the message in the outbox: it counts as queued, or it would go twice.
        const QString counter = QDir(home).filePath(QStringLiteral("queued"));
        int queued = readCount(counter);
        if (queued < kMessages)
            for (const MessagePtr &m : client.pendingIn(chats[queued % 2]))
                if (m->text == textOf(queued)) {
                    ++queued;
                    writeText(counter, QByteArray::number(queued));
                    break;
                }

        for (; queued < kMessages; ++queued) {
            QClient::Outgoing out;
            out.text = textOf(queued);
            for (const QString &name : fileNamesOf(queued)) {
                OutgoingMedia media;
                media.kind = MediaKind::file;
                media.localPath = QDir(filesDir).filePath(name);
                media.name = name;
                media.mime = QStringLiteral("application/octet-stream");
                media.size = QFileInfo(media.localPath).size();
                out.media.append(media);
            }
            client.send(chats[queued % 2], nullptr, out);
            writeText(counter, QByteArray::number(queued + 1));
            // Sends spread at random over time, so that the kills land anywhere among them.
            QTest::qWait(QRandomGenerator::global()->bounded(20, 120));
        }

        const auto settled
                = [&] { return client.pendingIn(chats[0]).isEmpty() && client.pendingIn(chats[1]).isEmpty(); };
        const auto failed = [&]() -> MessagePtr {
            for (qint64 chat : chats)
                for (const MessagePtr &m : client.pendingIn(chat))
                    if (m->state == SendState::failed)
                        return m;
            return nullptr;
        };
        QVERIFY(testwait::until([&] { return settled() || failed(); }, 45000));
        if (const MessagePtr m = failed())
            QFAIL(qPrintable(QStringLiteral("failed: ") + m->text + QStringLiteral(": ") + m->error));
    }

    void drill()
    {
        if (env("QUORVEL_DRILL_CHILD") == u"1")
            QSKIP("the client process runs senderChild() only");
        QElapsedTimer clock;
        clock.start();
        TestServer server;
        QVERIFY(server.start());
        const testserver::Actor owner = server.createUser(QStringLiteral("Drill"));
        const qint64 friendId = server.createUser(QStringLiteral("Friend")).userId;
        const qint64 chats[2] = {server.privateChat(owner.userId, friendId),
                                 server.createGroup(friendId, QStringLiteral("Drill group"), {owner.userId})};

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString filesDir = home.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(filesDir));
        for (int k = 0; k < kMessages; ++k)
            for (int i = 0; i < fileNamesOf(k).size(); ++i)
                writeText(QDir(filesDir).filePath(fileNamesOf(k)[i]), fileBytesOf(k, i));
        writeText(home.filePath(QStringLiteral("token")), owner.token.toUtf8());

        QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
        childEnv.insert(QStringLiteral("QUORVEL_DRILL_CHILD"), QStringLiteral("1"));
        childEnv.insert(QStringLiteral("QUORVEL_DRILL_HOME"), home.path());
        childEnv.insert(QStringLiteral("QUORVEL_DRILL_FILES"), filesDir);
        childEnv.insert(QStringLiteral("QUORVEL_DRILL_SERVER"), server.baseUrlText());
        childEnv.insert(QStringLiteral("QUORVEL_DRILL_DEVICE"), owner.deviceId);
        childEnv.insert(QStringLiteral("QUORVEL_DRILL_CHATS"), QStringLiteral("%1,%2").arg(chats[0]).arg(chats[1]));

        // Each run is killed shortly after a chosen request reached the server: an upload
        // (a whole file, or one piece of a large one) or a message post, in turn.
        QProcess child;
        child.setProcessEnvironment(childEnv);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        int kills = 0, killsInUpload = 0, killsInPost = 0;
        bool armed = false;
        bool wantPost = false;
        int countdown = 0;
        connect(&server, &TestServer::requestReceived, this, [&](const QString &method, const QString &path) {
            if (!armed || child.state() != QProcess::Running)
                return;
            const bool upload = (method == u"POST" && path == u"/api/v1/files")
                    || (method == u"PATCH" && path.startsWith(u"/api/v1/uploads/"));
            const bool post = method == u"POST" && path.endsWith(u"/messages");
            if ((wantPost && !post) || (!wantPost && !upload) || --countdown > 0)
                return;
            armed = false;
            const int delay = QRandomGenerator::global()->bounded(0, 12);
            QTimer::singleShot(delay, &child, [&child, &kills, &killsInUpload, &killsInPost, post] {
                if (child.state() != QProcess::Running)
                    return;
                // SIGKILL on Linux, TerminateProcess on Windows: no chance to clean up either way.
                child.kill();
                ++kills;
                ++(post ? killsInPost : killsInUpload);
            });
        });

        for (int run = 0;; ++run) {
            QVERIFY2(run < kMaxKills + 3, "the client never finished");
            armed = kills < kMaxKills;
            wantPost = run % 2 == 1;
            countdown = QRandomGenerator::global()->bounded(1, 4);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("senderChild")});
            QVERIFY(child.waitForStarted(testwait::ceiling(10000)));
            QVERIFY(testwait::until([&] { return child.state() == QProcess::NotRunning; }, 50000));
            output += child.readAll();
            // A run that was not killed has sent everything (or failed the drill).
            if (child.exitStatus() == QProcess::NormalExit) {
                QVERIFY2(child.exitCode() == 0, output.right(4000).constData());
                break;
            }
        }
        qInfo("drill: %d kills (%d during uploads, %d during posts) in %lld ms", kills, killsInUpload, killsInPost,
              qint64(clock.elapsed()));
        QVERIFY(kills >= 3);

        // Every message once, in order per chat, with its files as they were.
        int seen[2] = {0, 0};
        for (int c = 0; c < 2; ++c) {
            QList<int> order;
            for (qint64 id : server.messageIds(chats[c])) {
                const QJsonObject m = server.messageJson(id, owner.userId);
                if (m.value(QStringLiteral("sender_id")).toInteger() != owner.userId)
                    continue;
                const QString t = m.value(QStringLiteral("text")).toString();
                QVERIFY2(t.startsWith(QStringLiteral("drill ")), qPrintable(t));
                const int k = t.mid(6).toInt();
                order.append(k);
                const QJsonArray media = m.value(QStringLiteral("media")).toArray();
                QCOMPARE(media.size(), fileNamesOf(k).size());
                for (int i = 0; i < media.size(); ++i) {
                    QCOMPARE(media[i][QStringLiteral("name")].toString(), fileNamesOf(k)[i]);
                    QVERIFY2(server.fileBytes(media[i][QStringLiteral("file_id")].toString()) == fileBytesOf(k, i),
                             qPrintable(QStringLiteral("file %1 of message %2 differs").arg(i).arg(k)));
                }
            }
            QList<int> expected;
            for (int k = c; k < kMessages; k += 2)
                expected.append(k);
            QCOMPARE(order, expected);
            seen[c] = int(order.size());
        }
        QCOMPARE(seen[0] + seen[1], kMessages);

        std::unique_ptr<LocalStore> store = LocalStore::open(home.filePath(QStringLiteral("data/quorvel.db")));
        QVERIFY(store->loadOutbox().isEmpty());
        QVERIFY2(clock.elapsed() < testwait::ceiling(60000), "the drill took too long");
    }
};

QTEST_GUILESS_MAIN(TestOutboxDrill)
#include "tst_outbox_drill.moc"
