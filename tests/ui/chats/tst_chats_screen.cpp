// The chat list screen against the local test server: live messages move exactly one
// row, the menu's flags round-trip through the server to a second device, the search
// asks once per pause and drops stale replies, and the taps lead where they should.
#include "chats_rig.h"

#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/chat_menu.h"
#include "ui/screens/chats/chat_search.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/screens/chats/search_results.h"
#include "ui/nav.h"
#include "ui/screens/shell/root_view.h"
#include "ui/screens/shell/shell.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/search_field.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace chats;
using testserver::Match;

namespace {

QList<testserver::LoggedRequest> searches(testserver::TestServer &s)
{
    QList<testserver::LoggedRequest> out;
    for (const auto &r : s.requests(QStringLiteral("/api/v1/search")))
        if (r.method == u"GET")
            out.append(r);
    return out;
}

// The chat the navigation state was last asked to show, and the message it was asked to
// bring into view with it.
struct Opened {
    qint64 chatId = 0;
    std::optional<qint64> messageId;
};

} // namespace

class TstChatsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init();
    void cleanup() { r.reset(); }
    void liveMessageMovesOneRow();
    void flagsRoundTripToSecondDevice();
    void debounce();
    void closeKeepsPendingSearch();
    void staleReplyIsAdoptedNotShown();
    void resultTaps();
    void emptyStatesAndArchive();
    void wideTypingShowsResults();
    void mainMenu();
    void rightClickOpensChatMenu();
    void archiveTapLeavesArchive_data();
    void archiveTapLeavesArchive();
    void keptRowsFollowTheView_data();
    void keptRowsFollowTheView();

private:
    std::unique_ptr<ChatsRig> r;
    qint64 anna = 0, boris = 0;
    QList<qint64> chatIds; // oldest first
};

void TstChatsScreen::init()
{
    r = std::make_unique<ChatsRig>();
    anna = r->server.createUser(QStringLiteral("Anna Petrova"), QStringLiteral("anna")).userId;
    boris = r->server.createUser(QStringLiteral("Boris Orlov"), QStringLiteral("boris")).userId;
    chatIds.clear();
    for (int i = 0; i < 5; ++i) {
        const qint64 id = r->server.createGroup(anna, QStringLiteral("Group %1").arg(i), {r->me(), boris});
        r->server.sendMessage(anna, id, QStringLiteral("hello %1").arg(i));
        QVERIFY(r->waitChat(
                id, [](const Chat &c) { return c.lastMessage && c.lastMessage->type != MessageType::service; }));
        chatIds.append(id);
        QTest::qWait(5); // distinct message times
    }
}

void TstChatsScreen::liveMessageMovesOneRow()
{
    ChatListModel model(r->context, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.chatIds().size(), 5);
    QCOMPARE(model.chatIds().first(), chatIds.last());
    const qint64 oldest = chatIds.first();
    QCOMPARE(model.rowOf(oldest), 4);
    // Every row has been shown once, so that a needless change would be visible.
    for (int i = 0; i < model.rowCount(); ++i)
        model.data(model.index(i), ChatListModel::TileRole);

    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    r->server.sendMessage(boris, oldest, QStringLiteral("back on top"));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowOf(oldest), 0, 5000);
    // Whatever the message set going (fetches, refreshes) is over.
    QVERIFY(r->settle());

    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved[0][1].toInt(), 4);
    QCOMPARE(moved[0][4].toInt(), 0);
    QVERIFY(!changed.isEmpty());
    for (const QList<QVariant> &c : changed) {
        QCOMPARE(c[0].toModelIndex().row(), 0);
        QCOMPARE(c[1].toModelIndex().row(), 0);
    }
    QVERIFY(inserted.isEmpty() && removed.isEmpty() && reset.isEmpty());
    const ChatTileView v = model.data(model.index(0), ChatListModel::TileRole).value<ChatTileView>();
    QCOMPARE(v.preview.text, QStringLiteral("back on top"));
    QCOMPARE(v.preview.prefix, QStringLiteral("Boris: "));
    QCOMPARE(v.badge.count, qint64(2));
}

void TstChatsScreen::flagsRoundTripToSecondDevice()
{
    const testserver::Actor second = r->server.addDevice(r->me());
    ClientRig other(&r->server, second.deviceId);
    QClient *c2 = other.startOnline();
    QCOMPARE(other.userId(), r->me());
    const qint64 id = chatIds.first();
    QTRY_VERIFY(c2->chats().find(id));

    QWidget context;
    context.resize(400, 600);
    context.show(); // the actions act only for a view that is shown
    const ChatActions actions = defaultChatActions(r->context);
    auto chatNow = [&] { return *r->client()->chats().find(id); };
    auto on2 = [&](std::function<bool(const Chat &)> pred) {
        return testwait::until(
                [&] {
                    const Chat *c = c2->chats().find(id);
                    return c && pred(*c);
                },
                5000);
    };

    runChatMenuAction(ChatMenuAction::Pin, chatNow(), &context, actions);
    QTRY_VERIFY(chatNow().pinned > 0);
    QVERIFY(on2([](const Chat &c) { return c.pinned > 0; }));
    runChatMenuAction(ChatMenuAction::Unpin, chatNow(), &context, actions);
    QVERIFY(on2([](const Chat &c) { return c.pinned == 0; }));

    // Unmuting needs no choice: the value 0 goes out at once.
    r->patchSettings(id, "{\"muted_until\":4102444800}");
    QVERIFY(on2([](const Chat &c) { return c.mutedUntil == 4102444800; }));
    runChatMenuAction(ChatMenuAction::Unmute, chatNow(), &context, actions);
    QVERIFY(on2([](const Chat &c) { return c.mutedUntil == 0; }));

    runChatMenuAction(ChatMenuAction::MarkUnread, chatNow(), &context, actions);
    QVERIFY(on2([](const Chat &c) { return c.unreadMark; }));
    QTRY_VERIFY(chatNow().unreadMark);
    // "Mark as read" marks up to the last message and clears the server's mark.
    runChatMenuAction(ChatMenuAction::MarkRead, chatNow(), &context, actions);
    QVERIFY(!chatNow().unreadMark);
    QCOMPARE(chatNow().unread, qint64(0));
    QVERIFY(on2([](const Chat &c) { return !c.unreadMark && c.unread == 0; }));

    ChatListModel main2({c2}, false);
    runChatMenuAction(ChatMenuAction::Archive, chatNow(), &context, actions);
    QVERIFY(on2([](const Chat &c) { return c.archived; }));
    QTRY_VERIFY(main2.hasArchiveRow());
    QCOMPARE(main2.rowOf(id), -1);
    runChatMenuAction(ChatMenuAction::Unarchive, chatNow(), &context, actions);
    QVERIFY(on2([](const Chat &c) { return !c.archived; }));
    QTRY_VERIFY(!main2.hasArchiveRow());
    QVERIFY(main2.rowOf(id) >= 0);
}

void TstChatsScreen::debounce()
{
    // A pause longer than the steps between the keystrokes below on any machine that runs
    // the tests at all.
    ChatsScreen screen(r->context, false, nullptr, int(kSearchDebounceMs * testwait::slowness()));
    screen.resize(400, 700);
    screen.show();
    r->server.clearRequests();
    QLineEdit *edit = screen.searchField()->lineEdit();
    screen.openSearch();
    QTest::keyClicks(edit, QStringLiteral("g"));
    // One character: the local matches at once, no request.
    QCOMPARE(screen.resultsModel()->items().size(), 1 + 5);
    // A search armed by it would have been asked by now.
    QTRY_VERIFY(!screen.search()->debouncePending() && !screen.search()->searching());
    QVERIFY(r->idle());
    QVERIFY(searches(r->server).isEmpty());
    // A burst: one request 350 ms after the last keystroke, with the query as typed.
    for (const QString &ch : {QStringLiteral("r"), QStringLiteral("o"), QStringLiteral("u")}) {
        QTest::keyClicks(edit, ch);
        QTest::qWait(120); // a pause between keystrokes, well inside the search's own
    }
    QVERIFY(searches(r->server).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(searches(r->server).size(), 1, 2000);
    QCOMPARE(searches(r->server)[0].query.queryItemValue(QStringLiteral("q")), QStringLiteral("grou"));
    // A second search would have been armed by the same keystrokes.
    QTRY_VERIFY(!screen.search()->debouncePending() && !screen.search()->searching());
    QVERIFY(r->idle());
    QCOMPARE(searches(r->server).size(), 1);
}

void TstChatsScreen::closeKeepsPendingSearch()
{
    ChatsScreen screen(r->context, false);
    screen.resize(400, 700);
    screen.show();
    r->server.clearRequests();
    screen.openSearch();
    QTest::keyClicks(screen.searchField()->lineEdit(), QStringLiteral("anna"));
    QVERIFY(screen.search()->debouncePending());
    screen.closeSearch();
    QVERIFY(!screen.showsResults());
    QCOMPARE(screen.searchField()->text(), QString());
    // The pending search still asks; its reply no longer matches and changes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(searches(r->server).size(), 1, 2000);
    QTRY_VERIFY(!screen.search()->searching());
    QVERIFY(screen.search()->found().people.isEmpty());
    QVERIFY(!screen.showsResults());
}

void TstChatsScreen::staleReplyIsAdoptedNotShown()
{
    const qint64 anton = r->server.createUser(QStringLiteral("Anton Reed"), QStringLiteral("anton")).userId;
    QVERIFY(!r->client()->users().contains(anton));
    ChatSearch search(r->client());
    r->server.delayReplies(700, Match(QStringLiteral("/api/v1/search"), QStringLiteral("GET"), 1));
    search.onQuery(QStringLiteral("anton"));
    QTRY_COMPARE_WITH_TIMEOUT(searches(r->server).size(), 1, 2000);
    QVERIFY(search.searching());
    search.onQuery(QStringLiteral("anna"));
    QTRY_COMPARE_WITH_TIMEOUT(searches(r->server).size(), 2, 2000);
    QTRY_VERIFY(!search.found().people.isEmpty());
    QCOMPARE(search.found().people.first().id, anna);
    // The late reply to "anton": its people become known, the results stay those of "anna".
    QTRY_VERIFY_WITH_TIMEOUT(r->client()->users().contains(anton), 3000);
    QTRY_VERIFY(!search.searching());
    QCOMPARE(search.found().people.size(), 1);
    QCOMPARE(search.found().people.first().id, anna);

    // A failing search is silent and keeps what was found.
    r->server.failRequests(500, QStringLiteral("boom"),
                           Match(QStringLiteral("/api/v1/search"), QStringLiteral("GET"), 1));
    search.onQuery(QStringLiteral("anna "));
    QTRY_COMPARE_WITH_TIMEOUT(searches(r->server).size(), 3, 2000);
    QTRY_VERIFY(!search.searching());
    QCOMPARE(search.found().people.size(), 1);

    // A reply to an older query that arrives before the current one leaves the search
    // loading: the results do not flash "Nothing found" meanwhile.
    r->server.clearFaults();
    r->server.delayReplies(200, Match(QStringLiteral("/api/v1/search"), QStringLiteral("GET"), 1));
    r->server.delayReplies(1500, Match(QStringLiteral("/api/v1/search"), QStringLiteral("GET"), 1));
    const qint64 boris2 = r->server.createUser(QStringLiteral("Boris Late"), QStringLiteral("borislate")).userId;
    search.onQuery(QStringLiteral("borislate"));
    QTRY_COMPARE_WITH_TIMEOUT(searches(r->server).size(), 4, 2000);
    search.onQuery(QStringLiteral("anna"));
    QTRY_COMPARE_WITH_TIMEOUT(searches(r->server).size(), 5, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(r->client()->users().contains(boris2), 3000);
    QVERIFY(search.searching());
    QTRY_VERIFY_WITH_TIMEOUT(!search.searching(), 4000);
    QCOMPARE(search.found().people.size(), 1);
    QCOMPARE(search.found().people.first().id, anna);
}

void TstChatsScreen::resultTaps()
{
    // A message in a chat the client knows, a person, and a public channel it does not know.
    const qint64 found = chatIds[2];
    const qint64 msgId
            = r->server.sendMessage(boris, found, QStringLiteral("the zeppelin plan")).value(u"id").toInteger();
    const qint64 stranger = r->server.createUser(QStringLiteral("Zelda Stone"), QStringLiteral("zelda")).userId;
    const qint64 publicChannel
            = r->server.createChannel(stranger, QStringLiteral("Zeppelins"), QStringLiteral("zeppelins"));
    QVERIFY(r->waitChat(found, [msgId](const Chat &c) { return c.lastMessage && c.lastMessage->id == msgId; }));

    Nav nav;
    r->context.nav = &nav;
    Opened opened;
    connect(&nav, &Nav::chatChanged, &nav, [&](std::optional<qint64> id) { opened = {id.value_or(0), std::nullopt}; });
    connect(&nav, &Nav::focusChanged, &nav, [&] { opened.messageId = nav.focus()->messageId; });
    ChatsScreen screen(r->context, false);
    screen.resize(400, 700);
    screen.show();
    auto rowOf = [&](SearchItem::Kind kind) {
        const auto &items = screen.resultsModel()->items();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].kind == kind)
                return i;
        return -1;
    };
    auto type = [&](const QString &q) {
        screen.openSearch();
        QTest::keyClicks(screen.searchField()->lineEdit(), q);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.search()->searching() && !searches(r->server).isEmpty(), 3000);
        QVERIFY(r->idle());
    };

    r->server.clearRequests();
    type(QStringLiteral("zep"));
    QTRY_VERIFY(rowOf(SearchItem::Kind::Message) >= 0);
    screen.resultsView()->tap(screen.resultsModel()->index(rowOf(SearchItem::Kind::Message)));
    QCOMPARE(opened.chatId, found);
    QCOMPARE(opened.messageId, std::optional<qint64>(msgId));
    QVERIFY(screen.showsResults()); // a message tap keeps the search open
    QCOMPARE(screen.searchField()->text(), QStringLiteral("zep"));

    QVERIFY(rowOf(SearchItem::Kind::PublicChat) >= 0);
    screen.resultsView()->tap(screen.resultsModel()->index(rowOf(SearchItem::Kind::PublicChat)));
    QVERIFY(!screen.showsResults());
    QCOMPARE(opened.chatId, publicChannel);
    QVERIFY(r->client()->chats().find(publicChannel));

    r->server.clearRequests();
    type(QStringLiteral("zelda"));
    QTRY_VERIFY(rowOf(SearchItem::Kind::Person) >= 0);
    screen.resultsView()->tap(screen.resultsModel()->index(rowOf(SearchItem::Kind::Person)));
    // The chat with the person, made on the server when there was none.
    QTRY_VERIFY_WITH_TIMEOUT(opened.chatId && r->client()->chats().find(opened.chatId)
                                     && r->client()->chats().find(opened.chatId)->peerId == stranger,
                             5000);
    QVERIFY(!screen.showsResults());

    type(QStringLiteral("Group 3"));
    QVERIFY(rowOf(SearchItem::Kind::Chat) >= 0);
    screen.resultsView()->tap(screen.resultsModel()->index(rowOf(SearchItem::Kind::Chat)));
    QCOMPARE(opened.chatId, chatIds[3]);
    QCOMPARE(opened.messageId, std::nullopt);
    QVERIFY(!screen.showsResults());
}

void TstChatsScreen::emptyStatesAndArchive()
{
    // Only archived chats: the main list holds just the archive entry; the archive page
    // lists them, and with none it shows its empty state.
    for (qint64 id : chatIds)
        r->patchSettings(id, "{\"archived\":true}");
    common::RootView root;
    root.resize(420, 760);
    ChatsScreen *screen = new ChatsScreen(r->context, false);
    root.setHome(screen);
    root.show();
    QTRY_COMPARE(screen->model()->rowCount(), 1);
    QVERIFY(screen->model()->hasArchiveRow());
    QCOMPARE(screen->currentBody(), static_cast<QWidget *>(screen->listView()));
    QCOMPARE(screen->model()->data(screen->model()->index(0), ChatListModel::ArchiveRole).value<ArchiveRowView>().badge,
             5);

    screen->listView()->tap(screen->model()->index(0));
    QTRY_COMPARE(root.stack()->count(), 2);
    auto *archive = root.stack()->top()->findChild<ChatsScreen *>();
    QVERIFY(archive && archive->archive());
    QCOMPARE(archive->model()->rowCount(), 5);
    QVERIFY(!archive->newMessageButton()->isVisible());

    for (qint64 id : chatIds) {
        r->patchSettings(id, "{\"archived\":false}");
        await(inside(r->client()).api()->del(QStringLiteral("/api/v1/chats/%1").arg(id)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(archive->model()->isEmpty(), 5000);
    QTRY_COMPARE(archive->currentBody(), archive->emptyState());
    QTRY_COMPARE(screen->currentBody(), screen->emptyState());
    QVERIFY(screen->findChild<QWidget *>(QStringLiteral("findPeople")));
}

void TstChatsScreen::wideTypingShowsResults()
{
    QWidget window;
    window.resize(1000, 700);
    auto *screen = new ChatsScreen(r->context, false, &window);
    screen->setGeometry(0, 0, 380, 700);
    window.show();
    QTRY_VERIFY(screen->wideLayout());
    QVERIFY(!screen->newMessageButton()->isVisible());
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("G"));
    QVERIFY(screen->showsResults());
    QCOMPARE(screen->currentBody(), static_cast<QWidget *>(screen->resultsView()));
    QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Backspace);
    QVERIFY(!screen->showsResults());
    QCOMPARE(screen->currentBody(), static_cast<QWidget *>(screen->listView()));
    // The clear button reports "" and goes away with the text.
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("Gr"));
    QVERIFY(screen->searchField()->clearButton()->isVisible());
    QTest::mouseClick(screen->searchField()->clearButton(), Qt::LeftButton);
    QVERIFY(!screen->searchField()->clearButton()->isVisible());
    QVERIFY(!screen->showsResults());

    // The selected row follows the open chat in the wide layout only.
    screen->setSelectedChat(chatIds[1]);
    QVERIFY(screen->model()
                    ->data(screen->model()->index(screen->model()->rowOf(chatIds[1])), ChatListModel::SelectedRole)
                    .toBool());
    // Offline: the strip shows the connection label, and the narrow title does.
    QWidget narrowWindow;
    narrowWindow.resize(400, 700);
    auto *narrow = new ChatsScreen(r->context, false, &narrowWindow);
    narrow->resize(400, 700);
    narrowWindow.show();
    QTRY_COMPARE(narrow->titleText(), QStringLiteral("Quorvel"));
    r->server.refuseUpgrades(50);
    r->server.dropSockets(r->me());
    QTRY_VERIFY_WITH_TIMEOUT(r->client()->conn() != ConnState::online, 3000);
    QTRY_VERIFY(screen->statusStrip()->isVisible());
    QTRY_VERIFY(narrow->titleText() == QStringLiteral("Connecting…")
                || narrow->titleText() == QStringLiteral("Waiting for network…")
                || narrow->titleText() == QStringLiteral("Updating…"));
    QVERIFY(!narrow->statusStrip()->isVisible());
    r->server.clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(r->client()->conn() == ConnState::online, 5000);
    QTRY_VERIFY(!screen->statusStrip()->isVisible());
    QTRY_COMPARE(narrow->titleText(), QStringLiteral("Quorvel"));
}

void TstChatsScreen::mainMenu()
{
    // The pages the menu leads to, recorded by kind instead of opened.
    QStringList opened;
    auto record = [&](const char *name) {
        return [&opened, name](QWidget *, UiContext, auto) -> QCoro::Task<std::any> {
            opened.append(QString::fromLatin1(name));
            co_return std::any();
        };
    };
    r->registry.add<pages::Settings>(record("settings"));
    r->registry.add<pages::NewGroup>(record("newGroup"));
    r->registry.add<pages::NewChat>(record("newChat"));
    Nav nav;
    r->context.nav = &nav;
    common::RootView root;
    root.resize(420, 760);
    auto *screen = new ChatsScreen(r->context, false);
    root.setHome(screen);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto *menu = screen->findChild<QAbstractButton *>(QStringLiteral("menuNarrow"));
    QVERIFY(menu && menu->isVisible());
    const QList<int> rows{3, 5, 0, 2};
    for (int row : rows) {
        menu->click();
        auto *route = qobject_cast<menus::MenuRoute *>(root.stack()->top());
        QVERIFY(route);
        route->tapRow(row);
        QTRY_COMPARE(root.stack()->count(), 1);
    }
    // "Saved Messages" opens the saved chat.
    QTRY_VERIFY_WITH_TIMEOUT(nav.chat() && r->client()->chats().find(*nav.chat())
                                     && r->client()->chats().find(*nav.chat())->isSaved(),
                             5000);
    QTRY_COMPARE(opened,
                 (QStringList{QStringLiteral("settings"), QStringLiteral("newGroup"), QStringLiteral("newChat")}));
    // The floating button opens the new-chat page too.
    QTest::mouseClick(screen->newMessageButton(), Qt::LeftButton);
    QCOMPARE(opened.last(), QStringLiteral("newChat"));
}

void TstChatsScreen::rightClickOpensChatMenu()
{
    common::RootView root;
    root.resize(420, 760);
    auto *screen = new ChatsScreen(r->context, false);
    root.setHome(screen);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    ChatListView *list = screen->listView();
    const int row = screen->model()->rowOf(chatIds[2]);
    const QRect rect = list->visualRect(screen->model()->index(row));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rect.center());
    auto *menu = qobject_cast<menus::MenuRoute *>(root.stack()->top());
    QVERIFY(menu);
    // The first entry pins the chat on the server; the row moves to the top.
    menu->tapRow(0);
    QTRY_VERIFY_WITH_TIMEOUT(r->client()->chats().find(chatIds[2])->pinned > 0, 5000);
    QTRY_COMPARE(screen->model()->rowOf(chatIds[2]), 0);

    // Rows of the search results have no menu.
    screen->openSearch();
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("Group"));
    QTRY_VERIFY(screen->resultsModel()->rowCount() > 1);
    ChatListView *results = screen->resultsView();
    QTest::mouseClick(results->viewport(), Qt::RightButton, {},
                      results->visualRect(screen->resultsModel()->index(1)).center());
    // A row's menu opens on the click itself (as above).
    QVERIFY(!qobject_cast<menus::MenuRoute *>(root.stack()->top()));
}

void TstChatsScreen::archiveTapLeavesArchive_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 1000;
    QTest::newRow("narrow") << 420;
}

void TstChatsScreen::archiveTapLeavesArchive()
{
    QFETCH(int, width);
    r->server.updateProfile(r->me(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Mila")}});
    QTRY_VERIFY(r->client()->me() && !r->client()->me()->name.isEmpty());
    r->patchSettings(chatIds[0], "{\"archived\":true}");
    QuorvelApp app(r->client(), r->rig->prefs.get(), ShellServices{});
    app.themeService()->setApplyToApplication(false);
    app.resize(width, 700);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_COMPARE(app.shell()->page(), shell::Page::Chats);
    // The list pane is the screen itself (narrow) or the stack that holds it (wide).
    auto *list = qobject_cast<ChatsScreen *>(app.shell()->listPane());
    if (!list)
        list = app.shell()->listPane()->findChild<ChatsScreen *>();
    QVERIFY(list && list->model()->hasArchiveRow());
    common::RouteStack *stack = common::RouteStack::nearest(list);
    const int before = stack->count();
    list->listView()->tap(list->model()->index(0));
    QTRY_COMPARE(stack->count(), before + 1);
    auto *archive = stack->top()->findChild<ChatsScreen *>();
    QVERIFY(archive && archive->archive());
    QTRY_COMPARE(archive->model()->rowCount(), 1);
    archive->listView()->tap(archive->model()->index(0));
    QCOMPARE(app.nav()->chat(), std::optional<qint64>(chatIds[0]));
    // The open chat changed: the archive page goes, the main list shows again.
    auto archiveShown = [stack] {
        for (common::Route *route : stack->routes())
            for (ChatsScreen *s : route->findChildren<ChatsScreen *>())
                if (s->archive() && !route->isClosed())
                    return true;
        return false;
    };
    QTRY_VERIFY(!archiveShown());
}

QTEST_MAIN(TstChatsScreen)
#include "tst_chats_screen.moc"

void TstChatsScreen::keptRowsFollowTheView_data()
{
    QTest::addColumn<int>("height");
    QTest::newRow("low window") << 420;
    QTest::newRow("tall window") << 1000;
}

// Scrolling a long list to its end and back keeps the painted rows of about three
// screens of the view, whatever its height, and no more.
void TstChatsScreen::keptRowsFollowTheView()
{
    QFETCH(int, height);
    qint64 last = 0;
    for (int i = 0; i < 75; ++i) {
        last = r->server.createGroup(anna, QStringLiteral("More %1").arg(i), {r->me()});
        r->server.sendMessage(anna, last, QStringLiteral("hi %1").arg(i));
    }
    QVERIFY(r->waitChat(last,
                        [](const Chat &c) { return c.lastMessage && c.lastMessage->type != MessageType::service; }));
    common::RootView root;
    root.resize(420, height);
    ChatsScreen *screen = new ChatsScreen(r->context, false);
    root.setHome(screen);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QTRY_COMPARE(screen->model()->rowCount(), 80);
    ChatListView *list = screen->listView();
    auto *tiles = qobject_cast<ChatTileDelegate *>(list->itemDelegate());
    QVERIFY(tiles);
    const int rowHeight = list->visualRect(screen->model()->index(0)).height();
    QVERIFY(rowHeight > 0);
    const int perScreen = list->viewport()->height() / rowHeight + 1;
    QScrollBar *bar = list->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    int most = 0;
    const auto paintAt = [&](int value) {
        bar->setValue(value);
        list->viewport()->repaint();
        most = std::max(most, tiles->cachedRows());
    };
    for (int v = 0; v < bar->maximum(); v += rowHeight)
        paintAt(v);
    for (int v = bar->maximum(); v > 0; v -= rowHeight)
        paintAt(v);
    QVERIFY2(most <= std::max(16, 3 * perScreen),
             qPrintable(QStringLiteral("%1 rows of %2 a screen").arg(most).arg(perScreen)));
    QVERIFY(most >= std::min(80, 2 * perScreen));
}
