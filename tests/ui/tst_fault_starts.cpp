// Starts that meet a fault, run as the program runs them (the root view, the shell and the
// real client against the local test server): no server on a first start, no server with
// a cached account, an expired token, a store file that is not a database, a full disk
// under a download. Each ends on a page the user can go on from, and keeps what it had.
#include "shell_rig.h"

#include "core/app.h"
#include "core/files.h"
#include "core/store.h"
#include "ui/nav.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/screens/chats/chats_screen_parts.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/composer.h"
#include "ui/screens/shell/startup_screen.h"
#include "ui/widgets/file_tile.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>

using chats::ChatsScreen;
using testserver::TestServer;

namespace {

int count(const TestServer &s, const QString &method, const QString &path, const QByteArray &auth = {})
{
    int n = 0;
    for (const auto &r : s.requests(path))
        if (r.method == method && r.path == path && (auth.isEmpty() || r.authorization == auth))
            ++n;
    return n;
}

QByteArray bearer(const QString &token) { return QByteArrayLiteral("Bearer ") + token.toUtf8(); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of the error log under one tag.
int logged(const QString &dataDir, const char *tag)
{
    const QByteArray text = readAll(QDir(dataDir).filePath(QString::fromLatin1(app::kLogFileName)));
    return int(text.count(QByteArray(" [") + tag + "] "));
}

ChatsScreen *chatList(Shell *shell) { return shell->findChild<ChatsScreen *>(); }

QList<qint64> listedChats(Shell *shell)
{
    QList<qint64> ids;
    if (ChatsScreen *list = chatList(shell))
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (const qint64 id = list->model()->chatIdAt(row))
                ids << id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class TestFaultStarts : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;
    std::unique_ptr<AppRig> app;

    QString dataDir() const { return app->device.options().dataDir; }
    shell::StartupScreen *startPage() const { return qobject_cast<shell::StartupScreen *>(app->shell()->pageWidget()); }

    // A first start that ends in the chat layout with a named account and its chats stored.
    void startNamed(int width = 1000)
    {
        app->build(width);
        app->start();
        QTRY_VERIFY(app->client()->me().has_value());
        server->updateProfile(app->client()->me()->id, QJsonObject{{QStringLiteral("name"), QStringLiteral("Eve")}});
        QTRY_COMPARE(app->shell()->page(), shell::Page::Chats);
        QTRY_VERIFY(app->client()->chats().size() >= 2);
        QTRY_COMPARE(listedChats(app->shell()).size(), qsizetype(app->client()->mainChats().size()));
        QTRY_COMPARE(inside(app->client()).store()->loadChats().size(), qsizetype(app->client()->chats().size()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        L::setLanguage(QStringLiteral("en"));
        common::setAnimationsEnabled(false);
    }
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        server->seedDemo();
        app = std::make_unique<AppRig>(server.get());
        app->device.serverUrl = server->baseUrlText();
    }
    void cleanup()
    {
        app.reset();
        server.reset();
    }

    // No server at the first start: the error form with "Try again", which keeps
    // failing quietly while the server is away and gets in once it is back.
    void unreachableFirstStart()
    {
        const quint16 port = server->port();
        server->stop();
        app->build();
        app->start();
        shell::StartupScreen *start = startPage();
        QVERIFY(start);
        QVERIFY(start->showsError());
        QCOMPARE(app->client()->startError(), QStringLiteral("Нет соединения с сервером"));
        QAbstractButton *retry = start->retryButton();
        QVERIFY(retry->isVisible() && retry->isEnabled());
        QCOMPARE(retry->text(), QStringLiteral("Try again"));
        // Only the fixed texts: the client's error text is not the page's.
        for (const QLabel *label : start->findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(*app->client()->startError()), qPrintable(label->text()));

        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(!start->showsError()); // the spinner while the login runs
        QTRY_VERIFY(start->showsError());
        QCOMPARE(app->shell()->page(), shell::Page::Startup);

        QVERIFY(server->start(port));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(app->shell()->page(), shell::Page::Welcome);
        QCOMPARE(count(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 1);
        QVERIFY(app->client()->loggedIn());
        QVERIFY(!app->client()->startError());
        QCOMPARE(logged(dataDir(), "login") + logged(dataDir(), "init") + logged(dataDir(), "brisken"), 0);
    }

    // No server at a start with a cached account: the chat list from the cache at once,
    // the connection state in the header; a message written meanwhile goes once the
    // server is back.
    void unreachableWithCachedAccount_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide: the strip") << 1000;
        QTest::newRow("narrow: the title") << 600;
    }
    void unreachableWithCachedAccount()
    {
        QFETCH(int, width);
        startNamed(width);
        const QList<qint64> chats = listedChats(app->shell());
        const qint64 me = app->client()->me()->id;
        const quint16 port = server->port();
        app->stop();
        server->stop();

        app->build(width);
        app->start();
        QCOMPARE(app->shell()->page(), shell::Page::Chats);
        QCOMPARE(app->client()->me()->id, me);
        QCOMPARE(listedChats(app->shell()), chats);
        ChatsScreen *list = chatList(app->shell());
        const bool wide = app->shell()->wideLayout();
        QCOMPARE(wide, width >= 760);
        auto shownState = [&] {
            return wide
                    ? (list->statusStrip()->isVisible() ? static_cast<chats::StatusStrip *>(list->statusStrip())->text()
                                                        : QString())
                    : list->titleText();
        };
        QTRY_VERIFY(shownState() == QStringLiteral("Waiting for network…")
                    || shownState() == QStringLiteral("Connecting…"));
        QVERIFY(app->client()->conn() != ConnState::online);

        const qint64 chatId = chats.first();
        app->root->nav()->openChat(chatId);
        auto *screen = qobject_cast<conversation::ChatScreen *>(app->shell()->chatWidget());
        QVERIFY(screen);
        QPlainTextEdit *field = nullptr;
        QTRY_VERIFY((field = screen->findChild<QPlainTextEdit *>(QStringLiteral("qvComposerField"))));
        QTest::keyClicks(field, QStringLiteral("written offline"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(field->toPlainText().isEmpty());

        QVERIFY(server->start(port));
        QTRY_COMPARE_WITH_TIMEOUT(app->client()->conn(), ConnState::online, 10000);
        if (wide)
            QTRY_VERIFY(!list->statusStrip()->isVisible());
        else
            QTRY_COMPARE(list->titleText(), QStringLiteral("Quorvel"));
        QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QList<qint64> ids = server->messageIds(chatId);
                    return !ids.isEmpty()
                            && server->messageJson(ids.last(), me).value(QStringLiteral("text")).toString()
                            == QStringLiteral("written offline");
                }(),
                10000);
        QCOMPARE(listedChats(app->shell()), chats);
    }

    // A cached account whose token the server no longer takes: one silent device login
    // into the same account, no disconnect dialog, the list kept.
    void expiredTokenAtStart()
    {
        startNamed();
        const QList<qint64> chats = listedChats(app->shell());
        const qint64 me = app->client()->me()->id;
        const QString old = inside(app->client()).api()->token();
        app->stop();
        server->expireTokens(me);
        server->clearRequests();

        app->build();
        app->start();
        QCOMPARE(app->shell()->page(), shell::Page::Chats);
        QTRY_COMPARE_WITH_TIMEOUT(app->client()->conn(), ConnState::online, 10000);
        QTRY_VERIFY(count(*server, QStringLiteral("GET"), QStringLiteral("/api/v1/me"),
                          bearer(inside(app->client()).api()->token()))
                    >= 1);
        // A second login would follow a refusal answered before this later round trip.
        await(inside(app->client()).api()->get(QStringLiteral("/api/v1/me")));
        QCOMPARE(count(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 1);
        QVERIFY(inside(app->client()).api()->token() != old);
        QCOMPARE(app->device.device.token, inside(app->client()).api()->token());
        QCOMPARE(app->client()->me()->id, me);
        QVERIFY(!app->shell()->disconnectDialogShowing());
        QCOMPARE(app->shell()->page(), shell::Page::Chats);
        QCOMPARE(listedChats(app->shell()), chats);
    }

    // The token expires while the user works: opening a chat meets 401; one device login,
    // each refused request sent once more, and the conversation shows its messages.
    void expiredTokenWhileOpeningAChat()
    {
        startNamed();
        const qint64 me = app->client()->me()->id;
        const qint64 friendId = server->createUser(QStringLiteral("Late friend")).userId;
        const qint64 chatId = server->privateChat(friendId, me);
        server->sendMessage(friendId, chatId, QStringLiteral("before the token went"));
        QTRY_VERIFY(app->client()->chats().contains(chatId));
        const QString old = inside(app->client()).api()->token();
        server->expireToken(old);
        server->clearRequests();

        app->root->nav()->openChat(chatId);
        const QString history = QStringLiteral("/api/v1/chats/%1/messages").arg(chatId);
        QTRY_VERIFY(inside(app->client()).api()->token() != old);
        const QByteArray renewed = bearer(inside(app->client()).api()->token());
        QTRY_VERIFY(count(*server, QStringLiteral("GET"), history, renewed) >= 1);
        // A second login would follow a refusal answered before this later round trip.
        await(inside(app->client()).api()->get(QStringLiteral("/api/v1/me")));
        QCOMPARE(count(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 1);
        const int refused = count(*server, QStringLiteral("GET"), history, bearer(old));
        QVERIFY(refused >= 1);
        QCOMPARE(count(*server, QStringLiteral("GET"), history, renewed), refused);
        // Nothing after the renewal went out with the old token.
        for (const auto &r : server->requests())
            if (r.method != QStringLiteral("POST") || r.path != QStringLiteral("/api/v1/auth/device"))
                QVERIFY(r.authorization == bearer(old) || r.authorization == renewed);
        QCOMPARE(app->client()->me()->id, me);
        QVERIFY(!app->shell()->disconnectDialogShowing());
        auto *screen = qobject_cast<conversation::ChatScreen *>(app->shell()->chatWidget());
        QVERIFY(screen);
        QTRY_VERIFY(!app->client()->controller(chatId)->messages().isEmpty());
    }

    // A store file that is not a database: the start fails, is logged under "init", and
    // the start page shows its error form. The file is left as it was; "Try again" runs
    // the start again, which gets in once the file is out of the way.
    void storeThatIsNotADatabase()
    {
        const QString dir = dataDir();
        QVERIFY(QDir().mkpath(dir));
        const QString db = QDir(dir).filePath(QString::fromLatin1(LocalStore::kFileName));
        const QByteArray junk = QByteArray("These are the user's notes, not a database.\n").repeated(200);
        {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        }
        app->build();
        app->start();
        shell::StartupScreen *start = startPage();
        QVERIFY(start);
        QVERIFY(start->showsError());
        QCOMPARE(app->client()->startError(), QStringLiteral("Не удалось запустить приложение"));
        QCOMPARE(logged(dir, "init"), 1);
        QCOMPARE(readAll(db), junk);
        QCOMPARE(count(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")), 0);

        QTest::mouseClick(start->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(logged(dir, "init"), 2);
        QTRY_VERIFY(start->showsError());
        QCOMPARE(readAll(db), junk);

        QVERIFY(QFile::rename(db, db + QStringLiteral(".mine")));
        QTest::mouseClick(start->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(app->shell()->page(), shell::Page::Welcome);
        QCOMPARE(readAll(db + QStringLiteral(".mine")), junk);
        QCOMPARE(logged(dir, "init"), 2);
    }

    // A full disk under a download started from a file in a conversation: the file is
    // neither created nor half-written in place, the partial file stays for a later
    // resume, and the tile says the download failed.
    void fullDiskDuringDownload()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        app->device.timings.api.downloadRetryUnit = std::chrono::milliseconds(10);
        startNamed();
        const qint64 me = app->client()->me()->id;
        const qint64 friendId = server->createUser(QStringLiteral("Sender")).userId;
        const qint64 chatId = server->privateChat(friendId, me);
        const QString name = QStringLiteral("report.pdf");
        const QString fileId = server->addFile(QByteArray(200000, 'r'), name, QStringLiteral("application/pdf"));
        testserver::OutgoingMessage m;
        m.media.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("file")},
                                   {QStringLiteral("file_id"), fileId},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("size"), 200000},
                                   {QStringLiteral("mime"), QStringLiteral("application/pdf")}});
        server->sendMessage(friendId, chatId, m);
        QTRY_VERIFY(app->client()->chats().contains(chatId));

        const QString target = app->client()->files()->pathFor(fileId, name, 0);
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        // Every write to /dev/full fails with ENOSPC, as on a full disk.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), target + QStringLiteral(".part")));

        app->root->nav()->openChat(chatId);
        FileTile *tile = nullptr;
        QTRY_VERIFY((tile = app->shell()->chatWidget()->findChild<FileTile *>()) && tile->isVisible());
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(24, tile->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(app->toastSeen(QStringLiteral("Download failed")), 10000);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QFileInfo(target + QStringLiteral(".part")).isSymLink());
        QCOMPARE(tile->state(), media_tiles::FileState::absent);
        QVERIFY(count(*server, QStringLiteral("GET"), QStringLiteral("/api/v1/files/") + fileId) >= 2);
        QCOMPARE(logged(dataDir(), "brisken") + logged(dataDir(), "async"), 0);
    }
};

QTEST_MAIN(TestFaultStarts)
#include "tst_fault_starts.moc"
