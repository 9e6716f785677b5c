// What the device leaves behind when it changes accounts, in each of the four ways it can
// (disconnected by another device, signed out, the account deleted, linked into another
// account): nothing of the old account readable in the data directory, no media on disk
// or in memory, no old request sent again with the next account's token, and one
// sign-out or deletion at a time.

#include "fake_device.h"
#include "core/ops/account.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonObject>

using testserver::Match;
using testserver::TestServer;

namespace {

enum class Leave { disconnection, signOut, deletion, linking };

void addLeaveRows()
{
    QTest::addColumn<int>("how");
    QTest::newRow("disconnected by another device") << int(Leave::disconnection);
    QTest::newRow("sign-out") << int(Leave::signOut);
    QTest::newRow("deletion") << int(Leave::deletion);
    QTest::newRow("linking") << int(Leave::linking);
}

// Every file below `dir`, by its path relative to it.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(dir).relativeFilePath(it.next()));
    return out;
}

// The files below `dir` whose bytes hold `needle`.
QStringList filesHolding(const QString &dir, const QByteArray &needle)
{
    QStringList out;
    for (const QString &name : filesUnder(dir)) {
        QFile f(QDir(dir).filePath(name));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            out.append(name);
    }
    return out;
}

QByteArray pngBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

int countRequests(TestServer &s, const QString &method, const QString &path)
{
    int n = 0;
    for (const auto &r : s.requests(path))
        if (r.method == method && r.path == path)
            ++n;
    return n;
}

// A task run to its end in the background: whether it ended, and the status of the
// ApiException it ended with (0 for none).
struct Outcome {
    bool done = false;
    int status = 0;
};
template<typename T>
QCoro::Task<> track(std::shared_ptr<Outcome> out, QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const ApiException &e) {
        out->status = e.status;
    } catch (...) {
        out->status = -1;
    }
    out->done = true;
}

} // namespace

class TestAccountSwitch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
    }
    void cleanup()
    {
        other.reset();
        server.reset();
    }

    void nothingOfTheOldAccountStays_data() { addLeaveRows(); }
    void nothingOfTheOldAccountStays()
    {
        QFETCH(int, how);
        ClientRig rig(server.get());
        rig.timings.api.headers = std::chrono::milliseconds(testwait::ceiling(30000));
        QClient *c = rig.startOnline();
        const qint64 oldUser = inside(c).me()->id;
        const QString data = rig.options().dataDir;
        const QString media = c->files()->mediaDir();

        // A message of the old account in the chat list and in the cached history.
        const QByteArray secret = "words-of-the-old-account-" + QByteArray::number(oldUser);
        const qint64 friendId = server->createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server->privateChat(friendId, oldUser);
        server->sendMessage(friendId, chatId, QString::fromLatin1(secret));
        QTRY_VERIFY(c->chats().contains(chatId) && c->chats().find(chatId)->lastMessage);
        inside(c).store()->saveMessage(*c->chats().find(chatId)->lastMessage);
        // One of its pictures on disk and decoded, and a download still on its way.
        const QString photo = server->addFile(pngBytes(40, 30), QStringLiteral("p.png"), QStringLiteral("image/png"));
        QVERIFY(!await(ServerImage{c->files(), photo, 0, QStringLiteral("p.png"), QSize()}.load()).isNull());
        const QString late = server->addFile(pngBytes(8, 8), QStringLiteral("late.png"), QStringLiteral("image/png"));
        server->holdRequests(Match(QStringLiteral("/api/v1/files/") + late, QStringLiteral("GET")));
        auto download = std::make_shared<Outcome>();
        QCoro::Task<> downloading = track(download, c->files()->fetch(late, QStringLiteral("late.png")));
        QVERIFY(testwait::until([&] { return server->heldCount() == 1; }));
        // The fixture shows what the checks below look for.
        QVERIFY(!filesHolding(data, secret).isEmpty());
        QVERIFY(!filesUnder(media).isEmpty());
        QCOMPARE(c->files()->images().count(), 1);

        leave(Leave(how), rig);
        if (QTest::currentTestFailed())
            return;
        server->releaseHeld();
        QVERIFY(testwait::until([&] { return download->done; }));
        QVERIFY(download->status != 0);

        QCOMPARE(filesHolding(data, secret), QStringList());
        QCOMPARE(filesUnder(media), QStringList());
        QCOMPARE(c->files()->images().count(), 0);
        QVERIFY(!c->chats().contains(chatId));
        QTRY_COMPARE(c->conn(), ConnState::online);
        // The next account's own writes have not brought any of it back.
        QCOMPARE(filesHolding(data, secret), QStringList());
    }

    // A request of the old account that the server answers with 401 only after the
    // switch (its token was revoked with the account) ends with that 401: sent again with
    // the next account's token, a late rename would rename the new account.
    void oldRequestIsNotResentWithTheNextToken_data() { addLeaveRows(); }
    void oldRequestIsNotResentWithTheNextToken()
    {
        QFETCH(int, how);
        ClientRig rig(server.get());
        rig.timings.api.headers = std::chrono::milliseconds(testwait::ceiling(30000));
        QClient *c = rig.startOnline();
        const QString me = QStringLiteral("/api/v1/me");
        server->holdRequests(Match(me, QStringLiteral("PATCH")));
        auto rename = std::make_shared<Outcome>();
        QCoro::Task<> renaming = track(rename, inside(c).api()->patch(me, jq("{'name':'Renamed late'}")));
        QVERIFY(testwait::until([&] { return server->heldCount() == 1; }));

        leave(Leave(how), rig);
        if (QTest::currentTestFailed())
            return;
        const qint64 next = inside(c).me()->id;
        const QByteArray nextToken = "Bearer " + inside(c).api()->token().toUtf8();
        server->releaseHeld();
        // A repeat would be sent before the request ends.
        QVERIFY(testwait::until([&] { return rename->done; }));
        QCOMPARE(rename->status, 401);
        for (const auto &r : server->requests(me))
            QVERIFY(r.method != "PATCH" || r.authorization != nextToken);
        QVERIFY(server->userJson(next, next).value(QStringLiteral("name")).toString()
                != QStringLiteral("Renamed late"));
    }

    // A second confirmation while a sign-out or deletion runs sends nothing; the first
    // one ends in a fresh account that nothing deletes or signs out.
    void secondLeaveWhileOneRunsSendsNothing_data()
    {
        QTest::addColumn<bool>("firstDeletes");
        QTest::addColumn<bool>("secondDeletes");
        QTest::newRow("sign-out, then sign-out") << false << false;
        QTest::newRow("sign-out, then deletion") << false << true;
        QTest::newRow("deletion, then deletion") << true << true;
        QTest::newRow("deletion, then sign-out") << true << false;
    }
    void secondLeaveWhileOneRunsSendsNothing()
    {
        QFETCH(bool, firstDeletes);
        QFETCH(bool, secondDeletes);
        ClientRig rig(server.get());
        rig.timings.api.headers = std::chrono::milliseconds(testwait::ceiling(30000));
        QClient *c = rig.startOnline();
        const qint64 oldUser = inside(c).me()->id;
        const QString logoutPath = QStringLiteral("/api/v1/auth/logout");
        const QString mePath = QStringLiteral("/api/v1/me");
        auto leaving = [&] {
            return countRequests(*server, QStringLiteral("POST"), logoutPath)
                    + countRequests(*server, QStringLiteral("DELETE"), mePath);
        };
        server->clearRequests();
        server->holdRequests(firstDeletes ? Match(mePath, QStringLiteral("DELETE")) : Match(logoutPath, "POST"));
        auto first = std::make_shared<Outcome>();
        QCoro::Task<> running = track(first, firstDeletes ? ops::account::deleteAccount(c) : ops::account::logout(c));
        QVERIFY(testwait::until([&] { return server->heldCount() == 1; }));

        await(secondDeletes ? ops::account::deleteAccount(c) : ops::account::logout(c));
        server->releaseHeld();
        QVERIFY(testwait::until([&] { return first->done; }));
        QCOMPARE(first->status, 0);
        QCOMPARE(leaving(), 1);
        const qint64 fresh = inside(c).me()->id;
        QVERIFY(fresh != oldUser);
        QVERIFY(c->loggedIn());
        // The fresh account is still this device's: its token works.
        QTRY_COMPARE(c->conn(), ConnState::online);
        QCOMPARE(server->userIdForToken(inside(c).api()->token()), fresh);
        QCOMPARE(leaving(), 1);
    }

private:
    // Takes the rig's device out of its account the way `how` says and waits until the
    // next account is in place.
    void leave(Leave how, ClientRig &rig)
    {
        QClient *c = rig.client.get();
        const qint64 before = inside(c).me()->id;
        switch (how) {
        case Leave::disconnection: {
            QSignalSpy events(c, &QClient::appEvent);
            server->removeDevice(server->actorForDevice(rig.device.ident.deviceId).deviceRecordId);
            QVERIFY(testwait::until([&] { return !eventsOf<AccountReset>(events).isEmpty(); }));
            break;
        }
        case Leave::signOut:
            await(ops::account::logout(c));
            break;
        case Leave::deletion:
            await(ops::account::deleteAccount(c));
            break;
        case Leave::linking: {
            other = std::make_unique<ClientRig>(server.get());
            QClient *owner = other->startOnline();
            const json::DocPtr code = await(inside(owner).api()->post(QStringLiteral("/api/v1/devices/link-code")));
            await(ops::account::linkWithCode(c, json::getString(*code, "code")));
            QCOMPARE(inside(c).me()->id, inside(owner).me()->id);
            break;
        }
        }
        QVERIFY(c->loggedIn());
        QVERIFY(c->me() && c->me()->id != before);
    }

    std::unique_ptr<TestServer> server;
    std::unique_ptr<ClientRig> other; // the account a link joins
};

QTEST_GUILESS_MAIN(TestAccountSwitch)
#include "tst_account_switch.moc"
