// The client's start and sessions against the local test server: first start and
// restart from the cache, the identity check, the silent re-login, an account taken
// away, linking, sign-out and deletion, the refused upgrade, and the small getters.

#include "fake_device.h"

#include "core/chat_controller.h"
#include "core/ops/account.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <sys/stat.h>

using testserver::Match;
using testserver::TestServer;

namespace {

// Both method and path are compared in full, so a request to /api/v1/me/x is not counted for
// /api/v1/me, whatever requests() lets through. Tests call clearRequests() first when they need
// the count from a known point.
int countRequests(TestServer &s, const QString &method, const QString &path)
{
    int n = 0;
    for (const auto &r : s.requests(path))
        if (r.method == method && r.path == path)
            ++n;
    return n;
}

// The permission bits of a path, or -1 when it is missing.
int modeOf(const QString &path)
{
    struct stat st {};
    // encodeName() turns the path into the byte encoding the file system uses, which is the form
    // stat() takes.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // st_mode also carries the file type. The mask drops it, so a private directory compares equal
    // to plain 0700 and a missing path (-1) can never look like a valid mode.
    return int(st.st_mode & 07777);
}

// Turns the outcome of an operation into a value: the message of an ApiException, or nullopt when
// the task ended normally. Other exception types pass through and fail the test. The task is taken
// by value, so it lives in this coroutine's frame until it is done.
QCoro::Task<std::optional<QString>> errorOf(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const ApiException &e) {
        co_return e.message;
    }
    co_return std::nullopt;
}

} // namespace

// Each test builds its clients as locals, through ClientRig or directly, against the server made
// in init(). Those locals are gone when the test function returns, before cleanup() takes the
// server away. inside() and QClientTestAccess reach the client's internals where the public
// getters are not enough. A slot ending in _data supplies the rows for the test of the same name.
class TestClientSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and again for each data row, so accounts, faults
    // and recorded requests never carry over. If the server does not start, the test body is not
    // run.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
    }
    void cleanup() { server.reset(); }

    // The data directory holds other people's messages and files: only the user may read
    // it, also when an earlier version left it open to every account of the machine.
    void dataIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("fresh") << false;
        QTest::newRow("left open by an earlier version") << true;
    }
    void dataIsTheUsersAlone()
    {
#ifndef Q_OS_UNIX
        QSKIP("the modes are POSIX ones; on Windows the profile folder's own access list keeps the data the user's");
#endif
        QFETCH(bool, leftOpen);
        ClientRig rig(server.get());
        const QString data = rig.options().dataDir;
        const QString db = QDir(data).filePath(QString::fromLatin1(LocalStore::kFileName));
        // SQLite keeps these two files beside the database in write-ahead mode. They hold or index
        // recently written pages, so they need the same protection as the database itself.
        const QStringList logs{db + QStringLiteral("-wal"), db + QStringLiteral("-shm")};
        if (leftOpen) {
            QVERIFY(QDir().mkpath(data));
            // The mode is set explicitly because what mkpath() and open() give depends on the
            // umask of whoever runs the test.
            QVERIFY(::chmod(QFile::encodeName(data).constData(), 0755) == 0);
            // The files are left empty. SQLite accepts an empty file as a new database, so the
            // client can open it and has to tighten the modes of files it did not create.
            for (const QString &f : QStringList{db} + logs) {
                QFile file(f);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.close();
                QVERIFY(::chmod(QFile::encodeName(f).constData(), 0644) == 0);
            }
            // Confirms the starting point really is open; otherwise the 0700 check after the start
            // would prove nothing.
            QCOMPARE(modeOf(data), 0755);
        }
        QClient *c = rig.startOnline();
        QVERIFY(c->loggedIn());
        QCOMPARE(modeOf(data), 0700);
        QCOMPARE(modeOf(db), 0600);
        // Checked while the client is running, since SQLite normally removes these files when the
        // last connection closes. A missing file gives -1 and fails here too.
        for (const QString &f : logs)
            QCOMPARE(modeOf(f), 0600);

        // The media cache: a downloaded file and a picked file taken over after its upload.
        const QString picked = rig.dir.filePath(QStringLiteral("picked.bin"));
        {
            QFile f(picked);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("picked");
        }
        // The source is readable by others, so the 0600 expected of the adopted file cannot simply
        // have been carried over from it.
        QVERIFY(::chmod(QFile::encodeName(picked).constData(), 0644) == 0);
        await(c->files()->adopt(QStringLiteral("adopted1"), QStringLiteral("picked.bin"), picked));
        const QString adopted = c->files()->pathFor(QStringLiteral("adopted1"), QStringLiteral("picked.bin"), 0);
        QVERIFY(QFileInfo::exists(adopted));
        QCOMPARE(modeOf(adopted), 0600);
        const QString fileId = server->addFile("downloaded", QStringLiteral("d.txt"), QStringLiteral("text/plain"));
        const QString downloaded = await(c->files()->fetch(fileId, QStringLiteral("d.txt")));
        QCOMPARE(modeOf(downloaded), 0600);
        // Walks from each file's folder up towards the data directory. For data/a/b/file it checks
        // data/a/b and data/a, then stops at data, which was checked above. The slash in the
        // prefix ends the loop there and also keeps a sibling such as data2 from matching.
        for (const QString &file : {adopted, downloaded})
            for (QString dir = QFileInfo(file).absolutePath(); dir.startsWith(data + u'/');
                 dir = QFileInfo(dir).absolutePath())
                QCOMPARE(modeOf(dir), 0700);
    }

    void firstStartLogsInAndRestartsFromCache()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        QVERIFY(c->loggedIn());
        QVERIFY(c->me());
        QCOMPARE(c->conn(), ConnState::online);
        QVERIFY(!c->startError());
        const qint64 uid = inside(c).me()->id;
        // The server's view and the client's must agree: the device id the client sent is tied to
        // the same user the client believes it is.
        QCOMPARE(server->actorForDevice(rig.device.ident.deviceId).userId, uid);
        // The token has two holders, the device's own storage and the running Api. A restart reads
        // the stored one, so they must not drift apart.
        QCOMPARE(rig.device.token, inside(c).api()->token());
        // These two entries record which device and server the cache was filled for. A later start
        // compares against them, as changedServerOrDeviceWipesCache() shows.
        QCOMPARE(inside(c).store()->get(QStringLiteral("device")), rig.device.ident.deviceId);
        QCOMPARE(inside(c).store()->get(QStringLiteral("server")), server->baseUrlText());
        QVERIFY(inside(c).store()->get(QStringLiteral("me")).has_value());
        QVERIFY(c->device());
        const json::DocPtr myDevice
                = parseJson(inside(c).store()->get(QStringLiteral("my_device")).value_or(QString()).toUtf8());
        QCOMPARE(json::getInt(*myDevice, "id"), c->device()->id);
        QVERIFY(json::getBool(*myDevice, "current"));
        QCOMPARE(rig.device.rawDataDir, rig.options().dataDir);
        // The sequence number reaches the store shortly after it changed.
        QTRY_COMPARE(inside(c).store()->getInt(QStringLiteral("pts"), -1), inside(c).pts());

        // A restart is ready from the cache before the server answers anything.
        server->clearRequests();
        server->stallReplies(Match(QStringLiteral("/api/v1/"), {}, 10, 3000), 1000);
        QClient *again = rig.start();
        // The server's replies are held back at this point, so a logged-in state can come only
        // from the stored token and user.
        QVERIFY(again->loggedIn());
        QCOMPARE(inside(again).me()->id, uid);
        // A resumed start must use the token it has; a device login here would mean the cache was
        // not trusted.
        QCOMPARE(countRequests(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 0);
        server->clearFaults();
        // The background account check waits on a stalled reply; let it end before the
        // client goes, so that no request is cut off under it at teardown.
        QSignalSpy checked(again, &QClient::changed);
        QTRY_VERIFY_WITH_TIMEOUT(checked.count() > 0, 10000);
        QVERIFY(idle(again));
    }

    void changedServerOrDeviceWipesCache_data()
    {
        QTest::addColumn<bool>("changeServer");
        QTest::newRow("server") << true;
        QTest::newRow("device") << false;
    }
    void changedServerOrDeviceWipesCache()
    {
        QFETCH(bool, changeServer);
        // Started for both rows to keep the setup the same, though only the "server" row connects
        // to it.
        TestServer other;
        QVERIFY(other.start());
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 firstUser = inside(c).me()->id;
        const qint64 friendId = server->createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server->privateChat(friendId, firstUser);
        server->sendMessage(friendId, chatId, QStringLiteral("hello"));
        QTRY_VERIFY(c->chats().contains(chatId));
        // The client must be gone before its identity changes, so that the next start meets a
        // store left on disk by the earlier server or device.
        rig.client.reset();

        // The slash and blank appended to the address must not reach the store: the check below
        // expects the plain base address, so the address is cleaned before it is saved.
        if (changeServer)
            rig.serverUrl = other.baseUrlText() + QStringLiteral("/ ");
        else
            rig.device.ident.deviceId = randomDeviceId();
        // Taken as a difference, because earlier steps may already have deleted a token. Exactly
        // one deletion must follow: the old token belongs to the old server or device.
        const int deletesBefore = rig.device.tokenDeletes;
        c = rig.start();
        QCOMPARE(rig.device.tokenDeletes, deletesBefore + 1);
        QVERIFY(c->loggedIn());
        QVERIFY(!c->chats().contains(chatId));
        QCOMPARE(inside(c).store()->get(QStringLiteral("device")), rig.device.ident.deviceId);
        QCOMPARE(inside(c).store()->get(QStringLiteral("server")),
                 changeServer ? other.baseUrlText() : server->baseUrlText());
        // Two servers number their users independently, so the ids could coincide and prove
        // nothing; the other server is asked who owns the device instead. On the same server an
        // unknown device gets an account of its own, so there the id must differ.
        if (changeServer)
            QCOMPARE(other.actorForDevice(rig.device.ident.deviceId).userId, inside(c).me()->id);
        else
            QVERIFY(inside(c).me()->id != firstUser);
    }

    void backgroundCheckFindsAnotherAccount()
    {
        // The cache names another user than the token's: the resumed start shows the
        // cache at once, then the account check resets and reloads in place.
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 uid = inside(c).me()->id;
        const qint64 friendId = server->createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server->privateChat(friendId, uid);
        server->sendMessage(friendId, chatId, QStringLiteral("real chat"));
        QTRY_VERIFY(c->chats().contains(chatId));
        User stranger;
        // Derived from the real id so that the two can never be equal.
        stranger.id = uid + 1000;
        stranger.name = QStringLiteral("Cached stranger");
        inside(c).store()->set(QStringLiteral("me"), QString::fromUtf8(stranger.toJsonText()));
        Chat ghost;
        // This chat exists in the cache alone. It shows first that the cache was displayed and
        // later that it was wiped, since no server reply could bring it back.
        ghost.id = 424242;
        inside(c).store()->saveChat(ghost);
        rig.client.reset();

        c = rig.start();
        QVERIFY(c->loggedIn());
        // The wrong user is expected here: the start returns before the account check has
        // corrected anything.
        QCOMPARE(inside(c).me()->id, stranger.id);
        QVERIFY(c->chats().contains(424242));
        QTRY_COMPARE(inside(c).me()->id, uid);
        QTRY_VERIFY(c->chats().contains(chatId));
        QVERIFY(!c->chats().contains(424242));
        // The store must be corrected along with the memory, or the next start would show the
        // stranger again.
        QCOMPARE(User::fromJsonText(inside(c).store()->get(QStringLiteral("me"))->toUtf8()).id, uid);
        QTRY_COMPARE(c->conn(), ConnState::online);
    }

    void tokenWithoutCachedUserLogsIn()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 uid = inside(c).me()->id;
        // Removes just the cached user and leaves the token in place. With no user to show, the
        // start cannot resume and has to log in.
        inside(c).store()->database().query("DELETE FROM kv WHERE k = 'me'")->run();
        rig.client.reset();
        server->clearRequests();
        c = rig.start();
        // One login is enough, and because the device id is unchanged it leads back to the same
        // account.
        QCOMPARE(countRequests(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 1);
        QCOMPARE(inside(c).me()->id, uid);
    }

    void failedLoginShowsErrorAndRetries()
    {
        ClientRig rig(server.get());
        server->failRequests(503, {}, Match(QStringLiteral("/api/v1/auth/device"), QStringLiteral("POST"), 3));
        QClient *c = rig.start();
        QVERIFY(!c->loggedIn());
        // The failed login does not come out of start() as an exception. It is kept as state,
        // offline with a text to show, so the user can retry in the same client.
        QCOMPARE(c->conn(), ConnState::offline);
        QCOMPARE(c->startError(), QStringLiteral("Сервер временно недоступен. Попробуйте позже."));
        // Removes what is left of the fault so that the retry reaches the real login handler.
        server->clearFaults();
        await(c->login());
        QVERIFY(c->loggedIn());
        QVERIFY(!c->startError());
    }

    // "Try again" pressed twice: the first login fails after the second has succeeded,
    // and its failure must not cover the success.
    void overlappingLoginsKeepTheLatest()
    {
        ClientRig rig(server.get());
        ClientOptions options = rig.options();
        // A short wait for reply headers lets the stalled request below fail after 0.8 s, well
        // inside the 5 s allowed for the first login to end.
        options.timings.api.headers = std::chrono::milliseconds(800);
        rig.client = std::make_unique<QClient>(rig.prefs.get(), &rig.device, options);
        QClient *c = rig.client.get();
        // The first start has to fail, because the overlap being tested begins from the state in
        // which "Try again" is offered.
        server->failRequests(503, {}, Match(QStringLiteral("/api/v1/auth/device"), QStringLiteral("POST"), 1));
        await(c->init());
        QVERIFY(c->startError());

        server->clearRequests();
        server->stallReplies(Match(QStringLiteral("/api/v1/chats"), QStringLiteral("GET"), 1));
        bool firstDone = false;
        // The lambda is kept in a variable because its coroutine reaches the captures through the
        // lambda object, which must outlive the running task.
        auto runFirst = [&]() -> QCoro::Task<> {
            co_await c->login();
            firstDone = true;
        };
        auto first = runFirst();
        // Waits until the first login hangs on its chat list. Starting the second one earlier
        // could let it take the stall meant for the first.
        QTRY_COMPARE(countRequests(*server, QStringLiteral("GET"), QStringLiteral("/api/v1/chats")), 1);
        await(c->login());
        QVERIFY(c->loggedIn());
        QVERIFY(!c->startError());
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 5000);
        // The same checks again, now that the first login has ended: its late failure must have
        // left the newer result alone.
        QVERIFY(c->loggedIn());
        QVERIFY(!c->startError());
        QTRY_COMPARE(c->conn(), ConnState::online);
        // Two logins since the requests were cleared. The second made its own request instead of
        // waiting for the stalled one.
        QCOMPARE(countRequests(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 2);
    }

    void startFailureText()
    {
        ClientRig rig(server.get());
        rig.device.failIdentity = true;
        QClient c(rig.prefs.get(), &rig.device, rig.options());
        bool thrown = false;
        // A device that cannot give its identity makes init() throw rather than record an error.
        // The caller is expected to catch that and call failStart(), which sets the text and the
        // offline state.
        try {
            await(c.init());
        } catch (const std::exception &) {
            thrown = true;
        }
        QVERIFY(thrown);
        c.failStart();
        QCOMPARE(c.startError(), QStringLiteral("Не удалось запустить приложение"));
        QCOMPARE(c.conn(), ConnState::offline);
        // The retry of the start screen runs the whole start again.
        await(c.login());
        QVERIFY(c.startError());
        rig.device.failIdentity = false;
        await(c.login());
        QVERIFY(c.loggedIn());
        QVERIFY(!c.startError());
    }

    void expiredTokenRenewedOnceForBurst()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 uid = inside(c).me()->id;
        const QString oldToken = inside(c).api()->token();
        // The token ends on the server side while the client still holds it, so the next calls are
        // answered with 401.
        server->expireToken(oldToken);
        server->clearRequests();
        QSignalSpy events(c, &QClient::appEvent);

        // All five calls are started before the first is awaited, so they are under way together
        // with the old token. Awaiting each in turn would renew on the first and test nothing.
        std::vector<QCoro::Task<json::DocPtr>> calls;
        for (int i = 0; i < 5; ++i)
            calls.push_back(inside(c).api()->get(QStringLiteral("/api/v1/me")));
        for (auto &t : calls)
            QCOMPARE(json::getInt(*json::getObject(*await(std::move(t)), "user"), "id"), uid);

        // Five refusals lead to one login: the calls share a single renewal and are then repeated
        // with the new token.
        QCOMPARE(countRequests(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 1);
        QVERIFY(inside(c).api()->token() != oldToken);
        QCOMPARE(rig.device.token, inside(c).api()->token());
        QCOMPARE(inside(c).me()->id, uid);
        QVERIFY(drained(c)); // an event raised by now has been delivered
        // The renewed token belongs to the same user, so the windows must not be told that the
        // account was replaced.
        QVERIFY(eventsOf<AccountReset>(events).isEmpty());
    }

    void deviceMovedToAnotherAccountResets()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 oldUser = inside(c).me()->id;
        const qint64 friendId = server->createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server->privateChat(friendId, oldUser);
        server->sendMessage(friendId, chatId, QStringLiteral("old account"));
        QTRY_VERIFY(c->chats().contains(chatId));
        QSignalSpy events(c, &QClient::appEvent);
        const int versionBefore = c->dialogsVersion().value();
        // Holding a shared pointer keeps the controller alive after the client lets go of it, so
        // that disposed() can still be asked below.
        const std::shared_ptr<ChatController> window = c->controller(chatId);

        // Another device of the account removes this one: the server sends "logout",
        // the account check meets 401 and the re-login lands in a new account.
        server->removeDevice(server->actorForDevice(rig.device.ident.deviceId).deviceRecordId);
        QTRY_COMPARE(eventsOf<AccountReset>(events).size(), 1);
        QVERIFY(inside(c).me()->id != oldUser);
        QVERIFY(c->loggedIn());
        QVERIFY(!c->chats().contains(chatId));
        QVERIFY(!c->users().contains(friendId));
        // The version has to move forward across a reset. Going back to an earlier number could
        // make a reader think nothing had changed.
        QVERIFY(c->dialogsVersion().value() > versionBefore);
        QVERIFY(window->disposed());
        QVERIFY(!inside(c).controllers().contains(chatId));
        // The store is read directly, since a chat left there would come back on the next start
        // even though the maps in memory are clean.
        for (const Chat &stored : inside(c).store()->loadChats())
            QVERIFY(stored.id != chatId);
        // The reset empties the store, so the device id has to be written again; without it the
        // next start would treat the cache as another device's.
        QCOMPARE(inside(c).store()->get(QStringLiteral("device")), rig.device.ident.deviceId);
        QTRY_COMPARE(c->conn(), ConnState::online);
    }

    void reloginNeverWaitsOnItself()
    {
        // The re-login's own chat reload meets 401 as well: it must fail on its own
        // instead of joining the re-login that is waiting for it.
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 oldUser = inside(c).me()->id;
        QSignalSpy events(c, &QClient::appEvent);
        // With the socket stopped, the server's "logout" cannot start an account check of its own.
        // The probe below is then what brings on the re-login.
        inside(c).ws()->stop();
        server->removeDevice(server->actorForDevice(rig.device.ident.deviceId).deviceRecordId);
        // Applies to one chat list request, the one the re-login makes while the probe is still
        // waiting for it.
        server->failRequests(401, QStringLiteral("unauthorized"),
                             Match(QStringLiteral("/api/v1/chats"), QStringLiteral("GET"), 1));
        bool finished = false;
        auto probe = [&]() -> QCoro::Task<> {
            // Whether the probe succeeds does not matter here, only that it ends. If the re-login
            // waited on itself, finished would stay false and the 4 s limit would catch it.
            try {
                co_await inside(c).api()->get(QStringLiteral("/api/v1/me"));
            } catch (const ApiException &) {
            }
            finished = true;
        };
        auto task = probe();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 4000);
        QVERIFY(inside(c).me()->id != oldUser);
        QTRY_COMPARE(eventsOf<AccountReset>(events).size(), 1);
        // The chat list that could not be loaded comes with the next "hello".
        QCOMPARE(c->pts(), -1);
        // The test stopped the socket itself, so it must start it again before a "hello" can
        // arrive.
        inside(c).startRealtime();
        QTRY_COMPARE(c->conn(), ConnState::online);
        QVERIFY(c->pts() >= 0);
    }

    void resetDropsWorkOfTheOldAccount()
    {
        // A fetch started for the old account answers after the reset: its user must
        // not enter the new account's maps or store.
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 stranger = server->createUser(QStringLiteral("Stranger")).userId;
        // The delay makes room for the reset between the request and its answer; without it the
        // reply might be applied before the account is dropped.
        server->delayReplies(200, Match(QStringLiteral("/api/v1/users/"), QStringLiteral("GET"), 1));
        auto fetch = c->ensureUser(stranger);
        inside(c).resetLocal();
        // The caller still gets an answer, an empty one, rather than an exception or a task that
        // never ends.
        QVERIFY(!await(std::move(fetch)));
        QVERIFY(!c->users().contains(stranger));
        for (const User &u : inside(c).store()->loadUsers())
            QVERIFY(u.id != stranger);
        // The table of running fetches is emptied too. A leftover entry could make the new account
        // wait on a fetch begun for the old one.
        QVERIFY(inside(c).userFetches().empty());
        QCOMPARE(c->pts(), -1);
        QCOMPARE(inside(c).store()->get(QStringLiteral("device")), rig.device.ident.deviceId);
    }

    void reloginWithoutUserEmitsNothing()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        // With no user known beforehand there is nothing to compare the new login with, so it
        // counts as a renewal and not as a change of account.
        inside(c).me().reset();
        QSignalSpy events(c, &QClient::appEvent);
        const Api::Relogin relogin = await(inside(c).relogin());
        QVERIFY(relogin.renewed);
        QVERIFY(!relogin.accountChanged);
        QVERIFY(drained(c)); // an event raised by now has been delivered
        QVERIFY(eventsOf<AccountReset>(events).isEmpty());
        QVERIFY(c->me());
    }

    void linkWithCodeJoinsTheAccount()
    {
        ClientRig first(server.get());
        QClient *a = first.startOnline();
        const qint64 owner = inside(a).me()->id;
        const qint64 friendId = server->createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server->privateChat(friendId, owner);
        server->sendMessage(friendId, chatId, QStringLiteral("for both devices"));

        // A second device id on the same server gets its own account first, so linking really
        // moves it from one user to another.
        ClientRig second(server.get());
        QClient *b = second.startOnline();
        const qint64 ownAccount = inside(b).me()->id;
        QVERIFY(ownAccount != owner);

        // A wrong code fails for the caller and changes nothing.
        QVERIFY(await(errorOf(ops::account::linkWithCode(b, QStringLiteral("ZZZZZZZZ")))).has_value());
        QCOMPARE(inside(b).me()->id, ownAccount);

        // The code is issued to the first client's session, so it stands for that account when the
        // second client presents it.
        const json::DocPtr code = await(inside(a).api()->post(QStringLiteral("/api/v1/devices/link-code")));
        await(ops::account::linkWithCode(b, json::getString(*code, "code")));
        QCOMPARE(inside(b).me()->id, owner);
        QVERIFY(b->loggedIn());
        QVERIFY(b->chats().contains(chatId));
        QCOMPARE(b->chats().find(chatId)->lastMessage->text, QStringLiteral("for both devices"));
        // Linking replaces the token as well. If the device kept its old one, the next start would
        // return to the account it had left.
        QCOMPARE(second.device.token, inside(b).api()->token());
        QTRY_COMPARE(b->conn(), ConnState::online);
    }

    // Once the link reply is applied the device belongs to the other account, whatever
    // the reload after it does; a reply that cannot be applied leaves the device where it
    // was, with its live connection running again.
    void linkSurvivesFailedReload()
    {
        ClientRig first(server.get());
        QClient *a = first.startOnline();
        const qint64 owner = inside(a).me()->id;
        const qint64 friendId = server->createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server->privateChat(friendId, owner);
        server->sendMessage(friendId, chatId, QStringLiteral("for both devices"));

        ClientRig second(server.get());
        QClient *b = second.startOnline();
        const qint64 ownAccount = inside(b).me()->id;
        const QString linkPath = QStringLiteral("/api/v1/auth/link");

        // The call succeeds at the HTTP level but the body has neither user nor token, so it is
        // refused as a login reply, before anything of the second client changes.
        server->failRequestsRaw(200, "{}", "application/json", Match(linkPath, QStringLiteral("POST"), 1));
        const json::DocPtr unused = await(inside(a).api()->post(QStringLiteral("/api/v1/devices/link-code")));
        QVERIFY(await(errorOf(ops::account::linkWithCode(b, json::getString(*unused, "code")))).has_value());
        QCOMPARE(inside(b).me()->id, ownAccount);
        // All three waits must pass before the next step. They show that the old account's
        // connection is back, with one socket and not two, and they keep its reload from using up
        // the fault set below.
        QTRY_VERIFY(inside(b).ws()->connected());
        QTRY_COMPARE(b->conn(), ConnState::online);
        QTRY_COMPARE(server->socketCount(ownAccount), 1);

        server->clearRequests();
        // Hits the first chat list request after the link, which is the reload the link itself
        // runs.
        server->failRequests(503, {}, Match(QStringLiteral("/api/v1/chats"), QStringLiteral("GET"), 1));
        QSignalSpy changed(b, &QClient::changed);
        const json::DocPtr code = await(inside(a).api()->post(QStringLiteral("/api/v1/devices/link-code")));
        // No error is expected although that reload fails. The device has already changed
        // accounts, so reporting a failure would wrongly suggest that it had not.
        QCOMPARE(await(errorOf(ops::account::linkWithCode(b, json::getString(*code, "code")))), std::nullopt);
        QCOMPARE(inside(b).me()->id, owner);
        QVERIFY(b->loggedIn());
        QVERIFY(!changed.isEmpty());
        // The first hello of the new socket runs the reload that failed.
        QTRY_COMPARE(b->conn(), ConnState::online);
        QVERIFY(b->chats().contains(chatId));
        QCOMPARE(b->chats().find(chatId)->lastMessage->text, QStringLiteral("for both devices"));
        // One request from the link, which got the 503, and one from the "hello" of the new
        // socket, which brought the chats.
        QCOMPARE(countRequests(*server, QStringLiteral("GET"), QStringLiteral("/api/v1/chats")), 2);
        QCOMPARE(b->pts(), server->pts(owner));
    }

    void signOutAndDeletionEndWithFreshAccount_data()
    {
        QTest::addColumn<bool>("deletion");
        QTest::newRow("sign-out") << false;
        QTest::newRow("deletion") << true;
    }
    void signOutAndDeletionEndWithFreshAccount()
    {
        QFETCH(bool, deletion);
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 oldUser = inside(c).me()->id;
        const qint64 friendId = server->createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server->privateChat(friendId, oldUser);
        server->sendMessage(friendId, chatId, QStringLiteral("before"));
        QTRY_VERIFY(c->chats().contains(chatId));

        // A failed server call changes nothing.
        const QString path = deletion ? QStringLiteral("/api/v1/me") : QStringLiteral("/api/v1/auth/logout");
        // The fault covers one request with the exact method and path, so the second attempt below
        // gets through without clearing anything.
        server->failRequests(500, QStringLiteral("boom"), Match(path, deletion ? "DELETE" : "POST", 1),
                             QStringLiteral("Нельзя"));
        const auto failure = await(errorOf(deletion ? ops::account::deleteAccount(c) : ops::account::logout(c)));
        // The server's own text reaches the caller unchanged, ready to be shown.
        QCOMPARE(failure, QStringLiteral("Нельзя"));
        QCOMPARE(inside(c).me()->id, oldUser);
        QVERIFY(c->loggedIn());
        QVERIFY(c->chats().contains(chatId));
        // The token must survive the failure, since the user is still signed in and needs it for
        // the next request.
        QVERIFY(rig.device.token.has_value());

        // The client does not stay signed out afterwards. The same call logs the device in again,
        // so a working new account is there as soon as it returns.
        QVERIFY(!await(errorOf(deletion ? ops::account::deleteAccount(c) : ops::account::logout(c))));
        QVERIFY(c->loggedIn());
        QVERIFY(inside(c).me()->id != oldUser);
        QVERIFY(!c->chats().contains(chatId));
        // Reads the store rather than memory: the old messages must be gone from the disk too.
        QVERIFY(inside(c).store()->loadMessages(chatId, 10).isEmpty());
        QCOMPARE(rig.device.token, inside(c).api()->token());
        QTRY_COMPARE(c->conn(), ConnState::online);
    }

    void refusedUpgradeLeadsToAccountCheck()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const QString oldToken = inside(c).api()->token();
        server->expireToken(oldToken);
        server->refuseUpgrades(1);
        server->clearRequests();
        // Comes last on purpose: the sockets are dropped once the token is expired and the refusal
        // is set, so the reconnect meets both.
        server->dropSockets(inside(c).me()->id);
        // The refused upgrade runs the account check, whose 401 renews the token; the
        // next attempt gets in with it.
        QTRY_VERIFY(countRequests(*server, QStringLiteral("GET"), QStringLiteral("/api/v1/me")) >= 1);
        QTRY_COMPARE(countRequests(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 1);
        QTRY_VERIFY(inside(c).api()->token() != oldToken);
        // Exactly one socket: the retries must not leave a second connection open beside the one
        // that got in.
        QTRY_COMPARE(server->socketCount(inside(c).me()->id), 1);
        QTRY_COMPARE(c->conn(), ConnState::online);
    }

    void activityFrames()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        QList<QJsonObject> frames;
        connect(server.get(), &TestServer::frameReceived, this,
                [&](qint64, const QJsonObject &f) { frames.append(f); });
        // The change goes three ways: a frame to the server, the client's own visible() flag and
        // the device's callback. The checks below cover all of them.
        c->setActive(false);
        QTRY_VERIFY(!frames.isEmpty());
        QCOMPARE(frames.last().value(QStringLiteral("t")).toString(), QStringLiteral("active"));
        QCOMPARE(frames.last().value(QStringLiteral("v")).toBool(), false);
        QVERIFY(!c->visible());
        QCOMPARE(rig.device.visibility.last(), false);
    }

    void cleanUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare host, blanks, slash") << " chat.example.org/ "
                                                  << "https://chat.example.org";
        QTest::newRow("http keeps scheme, all slashes go") << "http://127.0.0.1:8080///"
                                                           << "http://127.0.0.1:8080";
        QTest::newRow("https kept") << "https://a.b"
                                    << "https://a.b";
        QTest::newRow("capital scheme is not a scheme") << "HTTP://a.b"
                                                        << "https://HTTP://a.b";
        // Beginning with the letters "http" is not enough to count as a scheme, or this host would
        // be left without one.
        QTest::newRow("host starting with http") << "httpbin.example.com/"
                                                 << "https://httpbin.example.com";
        QTest::newRow("host starting with https") << " httpsd.example.com"
                                                  << "https://httpsd.example.com";
    }
    void cleanUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(QClientTestAccess::cleanUrl(input), expected);
    }

    void serverChoice()
    {
        // An empty environment value falls back to the preference.
        ClientRig rig(server.get());
        rig.prefs->_set(QStringLiteral("server"), QStringLiteral("pref.example.org/"));
        qputenv("QUORVEL_SERVER", "");
        // Never started: chooseServer() needs just the preferences and the environment.
        QClient c(rig.prefs.get(), &rig.device, {});
        // The choice is returned as it was typed, slash and all, so the test cleans it before
        // comparing.
        QCOMPARE(QClientTestAccess::cleanUrl(inside(c).chooseServer()), QStringLiteral("https://pref.example.org"));
        // The preference is still set here, so this also shows that a non-empty environment value
        // wins over it.
        qputenv("QUORVEL_SERVER", "http://env.example.org");
        QCOMPARE(inside(c).chooseServer(), QStringLiteral("http://env.example.org"));
        // The environment belongs to the whole process; left set, the variable would reach the
        // tests that follow.
        qunsetenv("QUORVEL_SERVER");
    }

    void environmentChoosesDataDirectory()
    {
        ClientRig rig(server.get());
        const QString dir = rig.dir.filePath(QStringLiteral("from-env"));
        qputenv("QUORVEL_DATA", dir.toUtf8());
        ClientOptions o = rig.options();
        // The rig's options name a directory of their own. It has to be cleared before the
        // environment is consulted.
        o.dataDir.clear();
        QClient c(rig.prefs.get(), &rig.device, o);
        await(c.init());
        // Unset before the checks, because a failed check returns at once and would leave the
        // variable to later tests.
        qunsetenv("QUORVEL_DATA");
        // The client works with the absolute form, while the device is handed the directory as it
        // was given.
        QCOMPARE(c.dataDir(), QDir(dir).absolutePath());
        QCOMPARE(rig.device.rawDataDir, dir);
        QVERIFY(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("quorvel.db"))));
        QVERIFY(c.loggedIn());
    }

    void configuration_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("publicUrl");
        QTest::addColumn<qint64>("maxFileSize");
        QTest::addColumn<qint64>("editWindow");
        // The default size, 2147483648, is one more than a signed 32-bit integer can hold, so
        // these columns and getters need 64 bits.
        QTest::newRow("empty") << QByteArray("{}") << "" << qint64(2147483648LL) << qint64(172800);
        QTest::newRow("given") << (jq("{'public_url':'https://q.example','max_file_size':1000,'edit_window':60}"))
                               << "https://q.example" << qint64(1000) << qint64(60);
        // Values of the wrong kind are not converted: '5' does not become 5 and null does not
        // become 0. Both fall back to the defaults, and an empty address counts as none.
        QTest::newRow("wrong kinds") << (jq("{'public_url':'','max_file_size':'5','edit_window':null}")) << ""
                                     << qint64(2147483648LL) << qint64(172800);
    }
    void configuration()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, publicUrl);
        QFETCH(qint64, maxFileSize);
        QFETCH(qint64, editWindow);
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        inside(c).config() = parseJson(config);
        // An empty column stands for the server's own address, which is not known when the rows
        // are built because the server is started for each row.
        QCOMPARE(c->publicUrl(), publicUrl.isEmpty() ? server->baseUrlText() : publicUrl);
        QCOMPARE(c->maxFileSize(), maxFileSize);
        QCOMPARE(c->editWindow(), editWindow);
    }

    void needsName()
    {
        ClientRig rig(server.get());
        QClient c(rig.prefs.get(), &rig.device, rig.options());
        // Before a login there is no user, and so nobody to ask for a name.
        QVERIFY(!c.needsName());
        inside(c).me() = User{};
        // A name made of blanks counts as missing, so a plain test for an empty string would not
        // do.
        inside(c).me()->name = QStringLiteral("   ");
        QVERIFY(c.needsName());
        inside(c).me()->name = QStringLiteral("Ann");
        QVERIFY(!c.needsName());
    }

    void loginReplyRules()
    {
        // Without "settings" the privacy settings go back to their defaults; without
        // "device" or "config" the previous values stay.
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        // Set away from the default first, so that going back to it can be seen.
        inside(c).settings().readReceipts = false;
        inside(c).device() = DeviceInfo{};
        inside(c).device()->id = 77;
        inside(c).config() = parseJson(jq("{'edit_window':5}"));
        // The reply repeats the current user id and token, so it passes as a renewal of the same
        // account and no account reset blurs the result.
        const json::DocPtr reply
                = parseJson(jq("{'user':{'id':") + QByteArray::number(inside(c).me()->id) + jq(",'name':'N'},'token':'")
                            + inside(c).api()->token().toUtf8() + jq("'}"));
        await(inside(c).applyAuth(reply));
        QCOMPARE(c->settings(), AccountSettings{});
        QCOMPARE(c->device()->id, qint64(77));
        QCOMPARE(c->editWindow(), qint64(5));
        // A reply without a token is refused before anything changes.
        const qint64 uid = inside(c).me()->id;
        bool refused = false;
        try {
            // The id 999999 acts as a marker: had the user been taken over before the token was
            // checked, the comparison below would find it.
            await(inside(c).applyAuth(parseJson(jq("{'user':{'id':999999}}"))));
        } catch (const ApiException &) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(inside(c).me()->id, uid);
    }

private:
    // Owned here rather than by a test, so that it outlives the clients each test creates; init()
    // fills it and cleanup() empties it.
    std::unique_ptr<TestServer> server;
};

// Runs the tests with an event loop but without a GUI, so no display is needed. The moc include
// after it is required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestClientSession)
#include "tst_client_session.moc"
