// The root view and the shell against the real client and the local test server: the first
// start through the welcome page into the chat layout, the start error and its retry, the
// two layouts and their panes, the open chat's pages, banners, account resets, the unread
// count, links; and gallery pictures of the pages in both palettes.
#include "gallery.h"
#include "../integration/fake_device.h"
#include "stand_in_pages.h"

#include "core/app.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_tile.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/screens/shell/root_view.h"
#include "ui/screens/chats/welcome_screen.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/screens/shell/startup_screen.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

using testserver::Match;
using testserver::TestServer;

namespace {

// Goes into the shell's timings in build(), so a banner is gone within a test's patience.
// bannerReplacedAtOnce relies on it being longer than the 200 ms it waits before showing its
// second banner.
constexpr int kBannerMs = 300;

// The event loop's next passes: what an action left for it (a toast, a route) is done.
void drain()
{
    // The second pass takes up what handlers of the first one may have left in the queue. Neither
    // pass waits for the network, so anything that depends on a server reply needs a QTRY macro
    // instead.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents();
}

// Stands between the shell and the desktop in both directions: what the shell reports is recorded,
// and the hooks it installs are kept so that a test can call them as the desktop would. init()
// assigns a fresh one before each test, after cleanup() has destroyed the shell that used the
// last.
class FakeDesktop : public ShellDesktop {
public:
    // Tests change these two after the shell is built; incomingMessages sets hasFocus to false to
    // turn a sound into a notification.
    bool shown = true;
    bool hasFocus = true;
    QList<int> unread;
    QList<QPair<shell::Notification, qint64>> notes;
    // Both hooks are empty until the shell sets them, so a test may call them only after build().
    std::function<void(qint64)> openChat;
    std::function<void(bool)> active;

    bool visible() const override { return shown; }
    bool focused() const override { return hasFocus; }
    // Every call is kept, repeated numbers included, so eventsAndUnread can tell a call that
    // should not have come from one that merely carried the same count.
    void setUnread(int count) override { unread.append(count); }
    void notify(const shell::Notification &n, qint64 chatId) override { notes.append({n, chatId}); }
    void setOnOpenChat(std::function<void(qint64)> hook) override { openChat = std::move(hook); }
    void setOnActive(std::function<void(bool)> hook) override { active = std::move(hook); }
};

// The path is compared again for equality, so the count covers exactly this address however
// requests() matches. Deleting a chat is counted this way apart from requests to the same address
// with "/settings" behind it.
int countRequests(TestServer &s, const QString &method, const QString &path)
{
    int n = 0;
    for (const auto &r : s.requests(path))
        if (r.method == method && r.path == path)
            ++n;
    return n;
}

// Tells a dialog from the pages in the same stack. The stack's own count() includes its bottom
// page, so with one dialog up this gives 1 while count() gives 2.
int dialogsOn(common::RouteStack *stack)
{
    int n = 0;
    for (common::Route *r : stack->routes())
        if (r->kind() == common::Route::Kind::Dialog)
            ++n;
    return n;
}

} // namespace

// The private members are the fixture and its helpers; the private slots are what Qt Test runs.
// init() and cleanup() surround every test and every data row, so no server, client or root view
// is carried from one to the next.
class TestShell : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;
    // The order of these members matters when they are destroyed without cleanup(): the last
    // declared goes first, so the root view goes before the client it points to, and the client
    // before its server.
    std::unique_ptr<ClientRig> rig;
    FakeDesktop desktop;
    int sounds = 0;
    int cleanups = 0;
    std::unique_ptr<QuorvelApp> root;
    common::Timings uiTimings; // what the next build hands the root view

    // These three follow pointers that are filled in build() and may not be used before it.
    QClient *client() const { return rig->client.get(); }
    Shell *shell() const { return root->shell(); }
    Nav *nav() const { return root->nav(); }

    // The client and the root view, before the client starts.
    void build(int width = 1000)
    {
        // The client comes before the root view, which takes a plain pointer to it. It is not
        // started here: each test calls init() itself, so it can look at the startup page or
        // replace a page first.
        rig->client = std::make_unique<QClient>(rig->prefs.get(), &rig->device, rig->options());
        ShellServices services;
        services.desktop = &desktop;
        services.incomingSound = [this] { ++sounds; };
        services.cleanup = [this] { ++cleanups; };
        shell::Timings t;
        t.bannerMs = kBannerMs;
        root = std::make_unique<QuorvelApp>(client(), rig->prefs.get(), services, t, uiTimings);
        // The application outlives every root view in this program, so a theme put on it would
        // carry over into the tests that follow.
        root->themeService()->setApplyToApplication(false);
        root->resize(width, 700);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    }

    // Started and named: the chat layout with the demo chats.
    void startNamed(int width = 1000)
    {
        // The name is set on the server rather than typed, and the shell leaves the welcome page
        // when the change reaches the client. The account must be known first, since its id
        // addresses the update. The last wait is for two chats because many tests use the first
        // and the second.
        build(width);
        await(client()->init());
        QTRY_VERIFY(client()->me().has_value());
        server->updateProfile(client()->me()->id, QJsonObject{{QStringLiteral("name"), QStringLiteral("Eve Tester")}});
        QTRY_COMPARE(shell()->page(), shell::Page::Chats);
        QTRY_VERIFY(client()->chats().size() >= 2);
    }

    QList<qint64> chatIds() const
    {
        // A snapshot in the order of the main list. Tests take it once and keep using it, so a
        // later reordering of the list does not change which chat they mean.
        QList<qint64> ids;
        for (const Chat &c : client()->mainChats())
            ids << c.id;
        return ids;
    }

    bool toastSeen(const QString &text) const
    {
        // A toast can be waiting behind another one. In firstStartNamesTheAccount the save error
        // may come while the toast about the blank name still shows, and it counts as seen either
        // way.
        return root->root()->toasts()->currentText() == text || root->root()->toasts()->pendingText() == text;
    }

    void setWidth(int width)
    {
        // The height stays the one build() gave, so only the width decides the layout. The events
        // are run here so that callers can look at the new layout straight away.
        root->resize(width, 700);
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Many tests compare English texts. This runs once for the whole program, so a test that
        // switches the language has to switch it back before it ends.
        L::setLanguage(QStringLiteral("en"));
        common::setAnimationsEnabled(false);
    }
    void init()
    {
        // The server has to run and hold its demo data before the rig is made from it. The client
        // is left to build(), which lets a test put faults on the server that already meet the
        // very first login.
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        server->seedDemo();
        rig = std::make_unique<ClientRig>(server.get());
        desktop = FakeDesktop{};
        sounds = 0;
        cleanups = 0;
        uiTimings = {};
    }
    void cleanup()
    {
        // The reverse of the order of making: the root view holds a pointer to the client, and the
        // client talks to the server until it is destroyed.
        root.reset();
        rig.reset();
        server.reset();
    }

    void firstStartNamesTheAccount()
    {
        build();
        QCOMPARE(shell()->page(), shell::Page::Startup);
        // The cleanup service has run once by the time the view is built. The same check at the
        // end of the test shows that going through the welcome page to the chats does not run it
        // again.
        QCOMPARE(cleanups, 1);
        await(client()->init());
        QTRY_COMPARE(shell()->page(), shell::Page::Welcome);
        auto *welcome = qobject_cast<WelcomeScreen *>(shell()->pageWidget());
        QVERIFY(welcome);

        // A blank name sends nothing.
        QTest::keyClicks(welcome->nameField(), QStringLiteral("   "));
        QTest::keyClick(welcome->nameField(), Qt::Key_Return);
        drain();
        QCOMPARE(root->root()->toasts()->currentText(),
                 QStringLiteral("Enter your name — this is how people will see you"));
        QCOMPARE(countRequests(*server, QStringLiteral("PATCH"), QStringLiteral("/api/v1/me")), 0);

        // A failed save keeps the name and gives the button back.
        welcome->nameField()->setText(QStringLiteral("  Anna  "));
        // Only the PATCH fails; other requests to the same address are still answered, so the
        // account itself stays known.
        server->failRequests(500, QStringLiteral("boom"), Match(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH")),
                             QStringLiteral("Save failed"));
        QTest::keyClick(welcome->nameField(), Qt::Key_Return);
        // Return sets busy within the key press, as the check further down shows, so this wait
        // cannot end before the failed reply has been handled.
        QTRY_VERIFY(!welcome->busy());
        // The field keeps the text as typed, spaces included; trimming is done only on what is
        // sent, which is why the later request carries "Anna".
        QCOMPARE(welcome->nameField()->text(), QStringLiteral("  Anna  "));
        QVERIFY(welcome->continueButton()->isEnabled());
        QTRY_VERIFY(toastSeen(QStringLiteral("Save failed")));
        server->clearFaults();
        // The count of saves below starts from zero, whatever the failed attempt left in the log.
        server->clearRequests();

        // Enter twice while the save runs sends it once; the page then gives way.
        server->delayReplies(300, Match(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH")));
        // The delayed reply keeps this save open long enough for the disabled buttons to be
        // checked and for the second Return to fall inside it.
        QTest::keyClick(welcome->nameField(), Qt::Key_Return);
        QVERIFY(welcome->busy());
        QVERIFY(!welcome->continueButton()->isEnabled());
        QVERIFY(!welcome->haveAccountButton()->isEnabled());
        QTest::keyClick(welcome->nameField(), Qt::Key_Return);
        QTRY_COMPARE(shell()->page(), shell::Page::Chats);
        const auto patches = server->requests(QStringLiteral("/api/v1/me"));
        QCOMPARE(countRequests(*server, QStringLiteral("PATCH"), QStringLiteral("/api/v1/me")), 1);
        // The whole body is compared: the name is trimmed, and without a chosen photo there is no
        // avatar field at all.
        QCOMPARE(patches.last().body, QByteArray(R"({"name":"Anna"})"));
        QCOMPARE(client()->me()->name, QStringLiteral("Anna"));
        // The seeded chats are listed.
        auto *list = shell()->listPane()->findChild<chats::ChatsScreen *>();
        QVERIFY(list);
        QTRY_VERIFY(list->model()->rowCount() >= 2);
        QCOMPARE(cleanups, 1);
    }

    void welcomePhotoGoesWithTheName()
    {
        // Two photos chosen one after the other: the second one is sent.
        const QString first
                = server->addFile(QByteArray(64, 'a'), QStringLiteral("avatar.jpg"), QStringLiteral("image/jpeg"));
        const QString second
                = server->addFile(QByteArray(64, 'b'), QStringLiteral("avatar.jpg"), QStringLiteral("image/jpeg"));
        // Stands in for the photo picker: each press of the photo button takes the next id, and an
        // empty list gives no photo. It is shared because the lambdas are copied and all copies
        // must draw from one list.
        auto picks = std::make_shared<QStringList>(QStringList{first, second});
        build(1000);
        // The replacement has to be registered before the client starts, because the welcome page
        // is made when the shell reaches it.
        root->pages().addPane<pages::Welcome>([picks](UiContext c, const pages::Welcome &) -> QWidget * {
            return new WelcomeScreen(c, [picks](QWidget *) -> QCoro::Task<std::optional<QString>> {
                co_return picks->isEmpty() ? std::nullopt : std::optional<QString>(picks->takeFirst());
            });
        });
        await(client()->init());
        QTRY_COMPARE(shell()->page(), shell::Page::Welcome);
        auto *welcome = qobject_cast<WelcomeScreen *>(shell()->pageWidget());
        QTest::mouseClick(welcome->photoButton(), Qt::LeftButton);
        // Waiting for each photo before the next press fixes the order, so the second choice is
        // certain to be the later one.
        QTRY_COMPARE(welcome->avatarId(), first);
        QTest::mouseClick(welcome->photoButton(), Qt::LeftButton);
        QTRY_COMPARE(welcome->avatarId(), second);
        welcome->nameField()->setText(QStringLiteral("Anna"));
        QTest::mouseClick(welcome->continueButton(), Qt::LeftButton);
        QTRY_COMPARE(shell()->page(), shell::Page::Chats);
        // The loop leaves the last PATCH in it. Comparing the whole object shows that name and
        // photo went in one request and that the first photo's id is not in it.
        QJsonObject sent;
        for (const auto &r : server->requests(QStringLiteral("/api/v1/me")))
            if (r.method == u"PATCH")
                sent = r.json();
        QCOMPARE(sent,
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("Anna")}, {QStringLiteral("avatar"), second}}));
    }

    void haveAccountOpensCodeEntry()
    {
        build();
        await(client()->init());
        QTRY_COMPARE(shell()->page(), shell::Page::Welcome);
        auto *welcome = qobject_cast<WelcomeScreen *>(shell()->pageWidget());
        QTest::mouseClick(welcome->haveAccountButton(), Qt::LeftButton);
        // Two routes: the root page at the bottom and the code entry above it.
        QTRY_COMPARE(root->root()->stack()->count(), 2);
        QVERIFY(root->root()->stack()->top()->findChild<QWidget *>(QStringLiteral("enterCode")));
    }

    void languageTakesTheToolkitTexts()
    {
        // "QPlatformTheme" is the context under which Qt keeps the texts of its standard buttons,
        // so this shows that the toolkit's own translation is switched along with the program's.
        // Switching back is both the second half of the check and the restoring of the language
        // for later tests.
        shell::applyLanguage(QStringLiteral("ru"));
        QCOMPARE(L::lang(), QStringLiteral("ru"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        shell::applyLanguage(QStringLiteral("en"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    void languageChangeMakesThePagesAgain()
    {
        startNamed(1000);
        const qint64 id = chatIds()[0];
        nav()->openChat(id);
        // The change goes through the preferences, as a user's choice would. The pages are made
        // again in the new language, while the open chat, which is held by the navigation and not
        // by a page, stays the same.
        rig->prefs->setLanguage(QStringLiteral("ru"));
        QTRY_VERIFY(shell()->chatWidget());
        QCOMPARE(nav()->chat(), id);
        nav()->closeChat();
        QVERIFY(shell()->noChat());
        // The pane is asked for anew each time, because a language change replaces the widget and
        // a kept pointer would not follow it.
        QVERIFY(shell()->noChat()->findChild<QLabel *>()->text().startsWith(QStringLiteral("Выберите чат")));
        rig->prefs->setLanguage(QStringLiteral("en"));
        QVERIFY(shell()->noChat()->findChild<QLabel *>()->text().startsWith(QStringLiteral("Select a chat")));
    }

    void startErrorRetries()
    {
        // Set before the client exists, so that the first start already fails.
        server->failRequests(503, {}, Match(QStringLiteral("/api/v1/auth/device"), {}, 3));
        build();
        await(client()->init());
        auto *start = qobject_cast<shell::StartupScreen *>(shell()->pageWidget());
        QVERIFY(start);
        QTRY_VERIFY(start->showsError());
        server->clearFaults();
        // Two quick presses: two logins; the later success wins.
        QTest::mouseClick(start->retryButton(), Qt::LeftButton);
        QTest::mouseClick(start->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(shell()->page(), shell::Page::Welcome);
        // At least two, not exactly two: failed attempts before the button was pressed went to the
        // same address.
        QVERIFY(countRequests(*server, QStringLiteral("POST"), QStringLiteral("/api/v1/auth/device")) >= 2);
    }

    void layouts_data()
    {
        // The first number is the window's width; the other two are what to expect. 759 and 760
        // stand on either side of the switch between the layouts. In the narrow one the list fills
        // the window; in the wide one its width runs from 300 at 760 and 800, over 330 at 1000, to
        // 400 at 1500.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("list");
        QTest::newRow("759") << 759 << false << 759;
        QTest::newRow("760") << 760 << true << 300;
        QTest::newRow("800") << 800 << true << 300;
        QTest::newRow("1000") << 1000 << true << 330;
        QTest::newRow("1500") << 1500 << true << 400;
    }
    void layouts()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QFETCH(int, list);
        // Each row starts in the other layout, so the resize has to switch it: 759 begins wide at
        // 1000, all others begin narrow at 600.
        startNamed(width == 759 ? 1000 : 600);
        setWidth(width);
        QCOMPARE(shell()->wideLayout(), wide);
        QTRY_COMPARE(shell()->listPane()->width(), list);
        // The empty pane belongs to the wide layout only; a narrow window without an open chat
        // shows just the list.
        QCOMPARE(bool(shell()->noChat()), wide);
    }

    void openChatPages()
    {
        startNamed(1000);
        const QList<qint64> ids = chatIds();
        nav()->openChat(ids[0]);
        // A QPointer becomes null when its widget is destroyed, which lets the test tell a page
        // that was kept from one that was replaced.
        QPointer<QWidget> first = shell()->chatWidget();
        QVERIFY(first);
        QCOMPARE(qobject_cast<conversation::ChatScreen *>(first.data())->embedded(), true);
        QSignalSpy focus(nav(), &Nav::focusChanged);
        nav()->openChat(ids[0], 5);
        // Opening the chat that is already open only passes the message to go to; the page is not
        // made again, so its state survives.
        QCOMPARE(shell()->chatWidget(), first.data());
        // The focus request was taken by the chat's page; the same request again is a new
        // value, so the page scrolls again.
        QVERIFY(!nav()->focus());
        // The count is compared with this and not with a fixed number, since setting the request
        // and taking it can each give a signal.
        const int before = int(focus.count());
        nav()->openChat(ids[0], 5);
        QVERIFY(focus.count() > before);
        QVERIFY(!nav()->focus());
        nav()->openChat(ids[1]);
        QTRY_VERIFY(!first);
        QCOMPARE(qobject_cast<conversation::ChatScreen *>(shell()->chatWidget())->chatId(), ids[1]);
        // A chat the client does not hold shows the empty pane.
        nav()->openChat(987654321);
        QVERIFY(shell()->noChat());
        QVERIFY(!shell()->chatWidget());

        // Narrow: the chat is a page over the list; going back clears the open chat.
        setWidth(600);
        nav()->openChat(ids[0]);
        // The list at the bottom and the chat above it.
        QCOMPARE(shell()->narrowNav()->count(), 2);
        auto *page = qobject_cast<conversation::ChatScreen *>(shell()->chatWidget());
        QVERIFY(page && !page->embedded());
        QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("back")), Qt::LeftButton);
        QTRY_COMPARE(nav()->chat(), std::nullopt);
        QCOMPARE(shell()->narrowNav()->count(), 1);
        setWidth(1000);
        QVERIFY(shell()->noChat());
    }

    // In the wide layout the list stays in view beside the chat: opening another chat
    // brings the draft of the one left into its row at once, with nothing else changed.
    void chatRowsFollowTheOpenChat()
    {
        startNamed(1000);
        const QList<qint64> ids = chatIds();
        const qint64 a = ids[0], b = ids[1];
        auto *list = shell()->findChild<chats::ChatsScreen *>();
        QVERIFY(list && list->isVisible());
        const auto preview = [list](qint64 id) {
            const chats::ChatListModel *m = list->model();
            // The model may have rows ahead of the chats, and the difference between its row count
            // and the number of chats is how many. With one such row and three chats there are
            // four rows, so the chat at index 0 is in row 0 + (4 - 3) = 1.
            const int row = int(m->chatIds().indexOf(id)) + (int(m->rowCount()) - int(m->chatIds().size()));
            return m->data(m->index(row, 0), chats::ChatListModel::TileRole).value<chats::ChatTileView>().preview;
        };
        nav()->openChat(a);
        QTRY_VERIFY(shell()->chatWidget());
        auto *field = shell()->chatWidget()->findChild<QWidget *>(QStringLiteral("qvComposerField"));
        QVERIFY(field);
        QTest::keyClicks(field, QStringLiteral("half a thought"));
        // Once the draft is stored, the row still has to show the last message, because the chat
        // is open; only leaving it may bring the draft into the row.
        QTRY_VERIFY(client()->chats().find(a)->draft.has_value());
        QCOMPARE(preview(a).kind, chats::ChatPreview::Kind::Message);
        nav()->openChat(b);
        // Read without any wait: the row must be right as soon as openChat() returns.
        QCOMPARE(preview(a).kind, chats::ChatPreview::Kind::Draft);
        QCOMPARE(preview(a).text, QStringLiteral("half a thought"));
        QVERIFY(preview(b).kind != chats::ChatPreview::Kind::Draft);
    }

    // Another chat opened while the draft is still waiting for a pause in the typing: the
    // conversation that goes hands its draft over as it is destroyed, which changes the
    // chat list under the shell that is replacing it.
    void leavingWhileTypingKeepsTheDraft_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1000;
        QTest::newRow("narrow") << 600;
    }
    void leavingWhileTypingKeepsTheDraft()
    {
        QFETCH(int, width);
        startNamed(width);
        const QList<qint64> ids = chatIds();
        nav()->openChat(ids[0]);
        QPointer<QWidget> first = shell()->chatWidget();
        QVERIFY(first);
        auto *field = first->findChild<QWidget *>(QStringLiteral("qvComposerField"));
        QVERIFY(field);
        QTest::keyClicks(field, QStringLiteral("half a tho"));
        // Shows that the draft is still with the composer only. A wait before this point would let
        // the pause in typing store it, and the case this test is about would not arise.
        QVERIFY(!client()->chats().find(ids[0])->draft);
        nav()->openChat(ids[1]);
        // The narrow stack lets its page go a moment later.
        QTRY_VERIFY(client()->chats().find(ids[0])->draft.has_value());
        QCOMPARE(client()->chats().find(ids[0])->draft->text, QStringLiteral("half a tho"));
        auto *shown = qobject_cast<conversation::ChatScreen *>(shell()->chatWidget());
        QVERIFY(shown);
        QCOMPARE(shown->chatId(), ids[1]);
        QTRY_VERIFY(!first);
        // The change to the chat list comes while the shell is swapping pages; exactly one
        // conversation may be left afterwards, neither a leftover nor one made twice.
        QCOMPARE(shell()->findChildren<conversation::ChatScreen *>().size(), 1);
    }

    void openChatClosesWhatIsOnTop()
    {
        startNamed(1000);
        const QList<qint64> ids = chatIds();
        // Three things are put in the way: a page over the list in the side stack, a confirmation
        // dialog and a settings page in the root stack. Opening a chat must clear both stacks down
        // to their bottom pages.
        shell()->sideNav()->push(
                new common::PageRoute(stand_in::page(QStringLiteral("Archive"), QStringLiteral("archive"))));
        common::confirmThen(shell(), QStringLiteral("OK"), QStringLiteral("Sure?"), {}, {});
        app::spawn(QStringLiteral("async"), common::openPage(shell()->listPane(), stand_in::settingsPage()));
        QTRY_VERIFY(root->root()->stack()->count() >= 3);
        nav()->openChat(ids[0]);
        QCOMPARE(root->root()->stack()->count(), 1);
        QCOMPARE(shell()->sideNav()->count(), 1);
        QVERIFY(shell()->chatWidget());
    }

    void incomingMessages_data()
    {
        // The first three columns set the scene, the last three are what to expect. Each row
        // expects either one sound or one notification. A banner is added only in the narrow
        // layout with focus and another chat than the sender's on view.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("openChat");
        QTest::addColumn<int>("sounds");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<int>("notes");
        QTest::newRow("narrow, other chat") << 600 << true << false << 1 << true << 0;
        QTest::newRow("narrow, open chat") << 600 << true << true << 1 << false << 0;
        QTest::newRow("wide") << 1000 << true << false << 1 << false << 0;
        QTest::newRow("background") << 1000 << false << false << 0 << false << 1;
    }
    void incomingMessages()
    {
        QFETCH(int, width);
        QFETCH(bool, focused);
        QFETCH(bool, openChat);
        QFETCH(int, sounds);
        QFETCH(bool, banner);
        QFETCH(int, notes);
        startNamed(width);
        QTRY_COMPARE(client()->conn(), ConnState::online);
        desktop.hasFocus = focused;
        // A group is used so that the text carries the sender's name, which the banner shortens to
        // "Boris" and the notification gives in full.
        const qint64 sender = server->createUser(QStringLiteral("Boris Orlov")).userId;
        const qint64 groupId = server->createGroup(sender, QStringLiteral("Crew"), {client()->me()->id});
        QTRY_VERIFY(client()->chats().contains(groupId));
        // Copied, because the client's list can change while the test goes on.
        const Chat group = *client()->chats().find(groupId);
        QVERIFY(group.isGroup());
        if (openChat) {
            nav()->openChat(group.id);
            QTRY_VERIFY(shell()->chatWidget() && shell()->chatWidget()->isVisible());
        }
        drain();
        // The fetched column of the same name hides the member, hence "this". It is cleared after
        // the group has arrived and the queue has been run, so only the message below is counted.
        this->sounds = 0;
        server->sendMessage(sender, group.id, QStringLiteral("hi there"));
        // The expected sum is 1 in every row, so the wait ends whichever way the message was
        // announced, and the checks after it tell which way it was.
        QTRY_COMPARE(this->sounds + desktop.notes.size(), sounds + notes);
        QCOMPARE(this->sounds, sounds);
        QCOMPARE(desktop.notes.size(), notes);
        QCOMPARE(bool(shell()->banner()), banner);
        if (banner) {
            QCOMPARE(shell()->banner()->preview(), QStringLiteral("Boris: hi there"));
            // The banner leaves by itself.
            QTRY_VERIFY(!shell()->banner());
        }
        if (notes) {
            QCOMPARE(desktop.notes.first().first.body, QStringLiteral("Boris Orlov: hi there"));
            QCOMPARE(desktop.notes.first().second, group.id);
        }
    }

    // The banner and the desktop notification mask a spoiler as the chat row does.
    void spoilersMasked_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("focused");
        QTest::newRow("banner") << 600 << true;
        QTest::newRow("notification") << 1000 << false;
    }
    void spoilersMasked()
    {
        QFETCH(int, width);
        QFETCH(bool, focused);
        startNamed(width);
        QTRY_COMPARE(client()->conn(), ConnState::online);
        desktop.hasFocus = focused;
        const qint64 sender = server->createUser(QStringLiteral("Boris Orlov")).userId;
        const qint64 groupId = server->createGroup(sender, QStringLiteral("Crew"), {client()->me()->id});
        QTRY_VERIFY(client()->chats().contains(groupId));
        testserver::OutgoingMessage m;
        m.text = QStringLiteral("the magic code");
        // Offset 4 and length 5 cover "magic" in "the magic code"; each of its five letters
        // becomes one block in the expected text.
        m.entities = QJsonArray{QJsonObject{{"type", "spoiler"}, {"offset", 4}, {"length", 5}}};
        server->sendMessage(sender, groupId, m);
        const QString masked = QStringLiteral("the ▒▒▒▒▒ code");
        if (focused) {
            QTRY_VERIFY(shell()->banner());
            QCOMPARE(shell()->banner()->preview(), QStringLiteral("Boris: ") + masked);
        } else {
            QTRY_COMPARE(desktop.notes.size(), 1);
            QCOMPARE(desktop.notes.first().first.body, QStringLiteral("Boris Orlov: ") + masked);
        }
    }

    void bannerReplacedAtOnce()
    {
        startNamed(600);
        const Chat chat = client()->mainChats().first();
        Message m1;
        m1.id = 1;
        Message m2;
        m2.id = 2;
        shell()->_showBanner(chat, m1, QStringLiteral("one"));
        // Ends with the first banner's time, before the second's (started later): what
        // shows then is looked at in that moment, however late the machine gets there.
        QPointer<shell::Banner> second;
        // Times from the first banner: its end is at 300 ms, the second comes at about 200 and
        // lasts to about 500. At 300 the second must therefore still show; if the first one's
        // timer closed whatever banner is up, it would be gone.
        bool secondAtFirstsEnd = false;
        QTimer firstsTime;
        firstsTime.setSingleShot(true);
        connect(&firstsTime, &QTimer::timeout, this, [&] { secondAtFirstsEnd = !second.isNull(); });
        QSignalSpy firstOver(&firstsTime, &QTimer::timeout);
        firstsTime.start(kBannerMs);
        QPointer<shell::Banner> first = shell()->banner();
        QTest::qWait(200); // time passing is the subject: the second comes while the first shows
        shell()->_showBanner(chat, m2, QStringLiteral("two"));
        second = shell()->banner();
        QVERIFY(second && second != first);
        QTRY_VERIFY(!first);
        // The first banner's time is over, the second one's not yet.
        QVERIFY(testwait::signals(firstOver));
        QVERIFY(secondAtFirstsEnd);
        QTRY_VERIFY(!second);
        // Dragged upwards it goes without opening anything.
        shell()->_showBanner(chat, m2, QStringLiteral("drag"));
        QPointer<shell::Banner> dragged = shell()->banner();
        // Pressed at height 60 and moved to 20 with the left button held, which is 40 pixels
        // upwards. No release is sent, so this never amounts to a click.
        QTest::mousePress(dragged, Qt::LeftButton, {}, QPoint(60, 60));
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 20), dragged->mapToGlobal(QPointF(60, 20)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dragged, &move);
        QTRY_VERIFY(!dragged);
        QCOMPARE(nav()->chat(), std::nullopt);
        // A tap opens the chat.
        shell()->_showBanner(chat, m1, QStringLiteral("three"));
        // Press and release at one point, without a move between them, make this a tap.
        QTest::mouseClick(shell()->banner(), Qt::LeftButton, {}, QPoint(40, 40));
        QTRY_COMPARE(nav()->chat(), chat.id);
        QVERIFY(!shell()->banner());
    }

    void accountResetsShowOneDialog()
    {
        startNamed(1000);
        nav()->openChat(chatIds()[0]);
        common::RouteStack *stack = root->root()->stack();
        app::spawn(QStringLiteral("async"), common::openPage(shell()->listPane(), stand_in::settingsPage()));
        QTRY_COMPARE(stack->count(), 2);
        client()->emitEvent(AccountReset{});
        QTRY_VERIFY(shell()->disconnectDialogShowing());
        QCOMPARE(nav()->chat(), std::nullopt);
        // The root page and the dialog: the settings page that was open has been taken away.
        QCOMPARE(stack->count(), 2);
        QCOMPARE(dialogsOn(stack), 1);
        // A second reset while the dialog is up: the chat and stack are cleared again, no
        // second dialog.
        nav()->openChat(chatIds()[0]);
        QTRY_VERIFY(shell()->disconnectDialogShowing());
        client()->emitEvent(AccountReset{});
        // There is nothing to wait for when a second dialog must not appear, so the queue is run
        // and the stack looked at.
        drain();
        QCOMPARE(nav()->chat(), std::nullopt);
        QCOMPARE(dialogsOn(stack), 1);
        QCOMPARE(stack->count(), 2);
        // Closing it lets the next reset show one again.
        QTest::mouseClick(stack->top()->findChild<QAbstractButton *>(QStringLiteral("ok")), Qt::LeftButton);
        QTRY_VERIFY(!shell()->disconnectDialogShowing());
        client()->emitEvent(AccountReset{});
        QTRY_COMPARE(dialogsOn(stack), 1);
    }

    void eventsAndUnread()
    {
        startNamed(1000);
        const qint64 id = chatIds()[0];
        nav()->openChat(id);
        client()->emitEvent(ChatRemoved{id});
        QTRY_COMPARE(nav()->chat(), std::nullopt);
        DeviceChanged linked;
        linked.event = QStringLiteral("linked");
        linked.device.name = QStringLiteral("Laptop");
        DeviceChanged removed = linked;
        removed.event = QStringLiteral("removed");
        // The removal goes first, while no toast has been shown yet, so an empty text proves that
        // it was silent. The two events differ only in their kind.
        client()->emitEvent(removed);
        drain();
        QCOMPARE(root->root()->toasts()->currentText(), QString());
        client()->emitEvent(linked);
        QTRY_VERIFY(toastSeen(shell::deviceLinkedText(QStringLiteral("Laptop"))));

        // The unread count reaches the desktop only when it changes.
        const int calls = int(desktop.unread.size());
        // At least one count must have come by now, which also means that last() below has an
        // entry to read.
        QVERIFY(calls >= 1);
        // Raised twice although no chat has changed: the number is the same as before, so the
        // desktop must not hear of it.
        inside(client()).dialogsVersion().raise();
        inside(client()).dialogsVersion().raise();
        QCOMPARE(desktop.unread.size(), calls);
        QCOMPARE(desktop.unread.last(), client()->unreadChats());

        // Window activity reaches the client only while the window is shown.
        desktop.shown = false;
        desktop.active(true);
        // The hook said "active", but the window is hidden, so the client must not take itself for
        // visible.
        QVERIFY(!client()->visible());
        desktop.shown = true;
        desktop.active(true);
        QVERIFY(client()->visible());
        // A toast click opens its chat.
        desktop.openChat(id);
        QCOMPARE(nav()->chat(), id);
    }

    void chatActions()
    {
        startNamed(1000);
        QTRY_COMPARE(client()->conn(), ConnState::online);
        Chat priv;
        for (const Chat &c : client()->mainChats())
            if (c.type == u"private")
                priv = c;
        // Fails here, before any address is built from the id, when the loop found no private
        // chat.
        QVERIFY(priv.id);
        const QString path = QStringLiteral("/api/v1/chats/") + QString::number(priv.id);
        const UiContext ctx = root->context();

        // A flag is sent and the reply adopted.
        QVERIFY(await(flows::setChatFlag(shell(), ctx, priv, ChatSettingsEdit{.pinned = true})));
        QVERIFY(client()->chats().find(priv.id)->pinned);

        // A muted chat is unmuted at once, without the sheet.
        Chat muted = *client()->chats().find(priv.id);
        muted.mutedUntil = flows::kMuteForever;
        server->clearRequests();
        await(flows::toggleMute(shell(), ctx, muted));
        QCOMPARE(server->requests(path + QStringLiteral("/settings")).last().body, QByteArray(R"({"muted_until":0})"));

        // Deleting for both sides: the box ticked gives "for_all".
        server->clearRequests();
        // Started without waiting for it: the action goes on only after the dialog is answered,
        // and the dialog is answered below.
        app::spawn(QStringLiteral("async"), flows::deleteChat(shell(), ctx, priv));
        common::RouteStack *stack = root->root()->stack();
        QTRY_COMPARE(stack->count(), 2);
        auto *box = stack->top()->findChild<QCheckBox *>();
        QVERIFY(box);
        box->setChecked(true);
        QTest::mouseClick(stack->top()->findChild<QAbstractButton *>(QStringLiteral("qvConfirmAction")),
                          Qt::LeftButton);
        QTRY_COMPARE(countRequests(*server, QStringLiteral("DELETE"), path), 1);
        QCOMPARE(server->requests(path).last().query.queryItemValue(QStringLiteral("for_all")), QStringLiteral("1"));
    }

    void links_data()
    {
        // "external" says whether the link is handed to the system, "toast" whether the user is
        // told that it could not be opened. With both false the link is dropped or dealt with
        // inside the program, in silence.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("external");
        QTest::addColumn<bool>("toast");
        QTest::newRow("https goes out") << "https://example.org/page" << true << false;
        QTest::newRow("mailto goes out") << "mailto:a@example.org" << true << false;
        // Characters the link pattern takes but a strict parse refuses.
        QTest::newRow("pipe, braces and caret go out") << "https://example.org/a|b/{id}?q=x^2" << true << false;
        QTest::newRow("braces do not let a script out") << "javascript:{alert(1)}" << false << true;
        QTest::newRow("file stays") << "file:///etc/passwd" << false << true;
        QTest::newRow("custom scheme stays") << "ms-settings:privacy" << false << true;
        QTest::newRow("own link without use") << "qvrl://link?c=ABCDEFGH" << false << false;
        QTest::newRow("unparsable") << "::::" << false << false;
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(bool, external);
        QFETCH(bool, toast);
        startNamed(1000);
        QList<QUrl> opened;
        // Takes the place of the system's link opening, so no browser starts during the test.
        // Returning true reports success, which keeps the failure toast away.
        nav()->openExternally = [&opened](const QUrl &u) {
            opened << u;
            return true;
        };
        await(nav::openLink(shell(), root->context(), text));
        QCOMPARE(opened.size(), external ? 1 : 0);
        drain();
        QCOMPARE(root->root()->toasts()->currentText(), toast ? QStringLiteral("Could not open the link") : QString());
    }

    // The root view's timings reach the toasts of the screens it holds.
    void toastTimingsComeFromTheContext()
    {
        // Has to be set before startNamed(), since build() hands the timings to the root view when
        // it makes it.
        uiTimings.toastMs = 150;
        startNamed(1000);
        QCOMPARE(root->context().uiTimings().toastMs, 150);
        common::toast(shell(), QStringLiteral("short"));
        QCOMPARE(root->root()->toasts()->currentText(), QStringLiteral("short"));
        QTRY_COMPARE_WITH_TIMEOUT(root->root()->toasts()->currentText(), QString(), 1500);
    }

    void linksResolveThroughTheServer()
    {
        startNamed(1000);
        server->updateProfile(client()->me()->id, QJsonObject{{QStringLiteral("username"), QStringLiteral("eve_t")}});
        const auto bob = server->createUser(QStringLiteral("Bob"), QStringLiteral("bob_b"));
        // The own username opens the saved chat.
        await(nav::openLink(shell(), root->context(), QStringLiteral("qvrl://user?u=eve_t")));
        // The navigation starts with no chat open, so any value here was set by the link.
        QTRY_VERIFY(nav()->chat().has_value());
        QVERIFY(client()->chats().find(*nav()->chat())->isSaved());
        // Another user's web link opens the profile page.
        const QString web = server->baseUrlText() + QStringLiteral("/u/bob_b");
        // Started without waiting for it, as the profile page it opens stays up while the test
        // looks at it.
        app::spawn(QStringLiteral("async"), nav::openLink(shell(), root->context(), web));
        QTRY_COMPARE(root->root()->stack()->count(), 2);
        // Bob was made on the server and shares no chat with this account, so the client can know
        // him only through the link.
        QVERIFY(client()->users().contains(bob.userId));
        QVERIFY(root->root()->findChild<QWidget *>(QStringLiteral("userProfile")));
        // A failed resolve is a toast.
        nav()->openChat(chatIds()[0]);
        server->failRequests(404, QStringLiteral("not_found"), Match(QStringLiteral("/api/v1/resolve")),
                             QStringLiteral("Nobody by that name"));
        await(nav::openLink(shell(), root->context(), QStringLiteral("qvrl://user?u=nobody")));
        QTRY_VERIFY(toastSeen(QStringLiteral("Nobody by that name")));
    }

    void gallery()
    {
        const QString dir = galleryDir();
        auto shot = [&](const QString &name) {
            // The tests keep the theme off the application; the pictures show the page as
            // the running program draws it, with the theme's palette and style sheet.
            root->setPalette(root->themeService()->current().palette);
            root->setStyleSheet(root->themeService()->current().styleSheet);
            QCoreApplication::processEvents();
            QVERIFY(root->grab().save(dir + QStringLiteral("/shell_") + name + QStringLiteral(".png")));
        };
        // Takes each state twice, giving files such as shell_start_light.png and
        // shell_start_dark.png. The dark theme stays on afterwards; the next call sets the light
        // one again before its picture.
        auto both = [&](const QString &name) {
            root->themeService()->apply(theme::ThemeService::Mode::light, 0, 15);
            shot(name + QStringLiteral("_light"));
            root->themeService()->apply(theme::ThemeService::Mode::dark, 0, 15);
            shot(name + QStringLiteral("_dark"));
        };
        // With the login reply held back the startup page stays up long enough for its pictures.
        // For the same reason init() is only started below and not waited for.
        server->stallReplies(Match(QStringLiteral("/api/v1/auth/device")), 400);
        build(1000);
        app::spawn(QStringLiteral("init"), client()->init());
        both(QStringLiteral("start"));
        // Brings up the error page without waiting for a real failure. The stall is then lifted
        // and the login repeated by hand to go on to the welcome page.
        client()->failStart();
        both(QStringLiteral("start_error"));
        server->clearFaults();
        await(client()->login());
        QTRY_COMPARE(shell()->page(), shell::Page::Welcome);
        both(QStringLiteral("welcome"));
        server->updateProfile(client()->me()->id, QJsonObject{{QStringLiteral("name"), QStringLiteral("Eve Tester")}});
        QTRY_COMPARE(shell()->page(), shell::Page::Chats);
        QTRY_VERIFY(client()->chats().size() >= 2);
        both(QStringLiteral("chats_wide"));
        nav()->openChat(chatIds()[0]);
        both(QStringLiteral("chat_wide"));
        setWidth(600);
        // The chat opened for the wide picture would cover the list in the narrow layout, so it is
        // closed first.
        nav()->closeChat();
        both(QStringLiteral("chats_narrow"));
        // An empty message is enough for the picture, since the banner's text is passed
        // separately.
        shell()->_showBanner(client()->mainChats().first(), Message{}, QStringLiteral("Anna: see you at six"));
        both(QStringLiteral("banner_narrow"));
    }
};

// Makes the application object that widgets need and runs the slots. The moc file is included
// below because the test class is declared in this source and not in a header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
