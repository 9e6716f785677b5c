// The message window against the local server: where a chat opens (around the read
// mark, the newest page, the local store), paging older and newer with the exact view
// calls, jumps that detach the window and paging back that brings the pending messages,
// late replies after a jump or a reload, and a reload while a message is being posted.

#include "fake_device.h"

#include "../unit/chat_fixture.h"

#include "core/chat_controller.h"
#include "core/ops/messages.h"

#include "core/app.h"

#include <QJsonDocument>

using testserver::Match;
using testserver::TestServer;

namespace {

struct World {
    qint64 friendId = 0;
    qint64 chatId = 0;
    QList<qint64> ids; // the chat's message ids, oldest first
};

// A private chat of the client's user with a friend who has written `count` messages.
World seed(TestServer &server, QClient *c, int count)
{
    World w;
    w.friendId = server.createUser(QStringLiteral("Friend")).userId;
    w.chatId = server.privateChat(w.friendId, inside(c).me()->id);
    for (int i = 0; i < count; ++i)
        w.ids.append(qint64(
                server.sendMessage(w.friendId, w.chatId, QStringLiteral("n%1").arg(i)).value(u"id").toInteger()));
    const qint64 last = w.ids.last();
    if (!testwait::until(
                [&] {
                    const Chat *chat = c->chats().find(w.chatId);
                    return chat && chat->lastMessage && chat->lastMessage->id == last;
                },
                20000))
        qWarning("the chat did not catch up");
    // Read up to the end, unless a test says otherwise.
    if (Chat *chat = inside(c).chats().find(w.chatId)) {
        chat->unread = 0;
        chat->readInboxMax = last;
    }
    return w;
}

QString messagesPath(qint64 chatId) { return QStringLiteral("/api/v1/chats/%1/messages").arg(chatId); }

// The page requests of the chat, as "newest", "around 12", "before 5", "after 9".
QStringList pageRequests(TestServer &server, qint64 chatId)
{
    QStringList out;
    for (const auto &r : server.requests(messagesPath(chatId))) {
        if (r.method != u"GET" || r.path != messagesPath(chatId))
            continue;
        QString kind = QStringLiteral("newest");
        for (const char *key : {"around", "before", "after"})
            if (r.query.hasQueryItem(QLatin1String(key)))
                kind = QLatin1String(key) + u' ' + r.query.queryItemValue(QLatin1String(key));
        out << kind;
    }
    return out;
}

QList<qint64> idsIn(const ChatController &ctl)
{
    QList<qint64> out;
    for (const MessagePtr &m : ctl.messages())
        out.append(m->id);
    return out;
}

QList<qint64> range(const QList<qint64> &ids, int from, int to) // [from, to)
{
    return ids.mid(from, to - from);
}

MessagePtr queuePending(QClient *c, qint64 chatId, const QString &clientId)
{
    auto m = std::make_shared<Message>();
    m->chatId = chatId;
    m->senderId = inside(c).me()->id;
    m->clientId = clientId;
    m->state = SendState::sending;
    m->text = QStringLiteral("unsent");
    inside(c).pending()[chatId].append(m);
    return m;
}

} // namespace

class TestChatWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        rig = std::make_unique<ClientRig>(server.get());
        c = rig->startOnline();
        QVERIFY(c && c->me());
    }
    void cleanup()
    {
        rig.reset();
        server.reset();
    }

    // unread / read mark index (-1: 0) → the requests made, the window and its anchor.
    void opensAtUnreadOrNewest_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("readIndex");
        QTest::addColumn<QStringList>("requests"); // "%R" stands for the read mark id
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("anchorIndex"); // -1: none
        QTest::addColumn<bool>("detached");

        QTest::newRow("31 unread: around the read mark")
                << 31 << 88 << QStringList{QStringLiteral("around %R")} << 63 << 113 << 89 << true;
        QTest::newRow("30 unread: the newest page, anchor inside it")
                << 30 << 89 << QStringList{QStringLiteral("newest")} << 70 << 120 << 90 << false;
        QTest::newRow("no read mark, 35 unread: around 1")
                << 35 << -1 << QStringList{QStringLiteral("around 1")} << 0 << 50 << 0 << true;
        QTest::newRow("nothing unread around the mark: the newest page")
                << 40 << 119 << QStringList{QStringLiteral("around %R"), QStringLiteral("newest")} << 70 << 120 << -1
                << false;
    }
    void opensAtUnreadOrNewest()
    {
        QFETCH(int, unread);
        QFETCH(int, readIndex);
        QFETCH(QStringList, requests);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, anchorIndex);
        QFETCH(bool, detached);
        World w = seed(*server, c, 120);
        Chat *chat = inside(c).chats().find(w.chatId);
        chat->unread = unread;
        chat->readInboxMax = readIndex < 0 ? 0 : w.ids[readIndex];
        server->clearRequests();

        auto ctl = c->controller(w.chatId);
        RecordingView view(ctl.get());
        ctl->open();
        ctl->open(); // a second call keeps what the first loads
        QTRY_VERIFY_WITH_TIMEOUT(view.calls.contains(QStringLiteral("window")) && !ctl->loading(), 10000);

        for (QString &r : requests)
            r.replace(QStringLiteral("%R"), QString::number(chat->readInboxMax));
        QCOMPARE(pageRequests(*server, w.chatId), requests);
        QCOMPARE(idsIn(*ctl), range(w.ids, from, to));
        const std::optional<qint64> anchor = anchorIndex < 0 ? std::nullopt : std::optional<qint64>(w.ids[anchorIndex]);
        QCOMPARE(ctl->unreadAnchor(), anchor);
        QCOMPARE(ctl->hasNewer(), detached);
        QVERIFY(ctl->hasOlder());
        // One reset, anchored at the unread message, then the notification.
        QCOMPARE(view.calls.filter(QStringLiteral("reset")).size(), 1);
        QCOMPARE(view.calls.mid(view.calls.size() - 2),
                 (QStringList{anchor ? QStringLiteral("reset %1").arg(*anchor) : QStringLiteral("reset"),
                              QStringLiteral("window")}));
        // Only a page of the newest messages starts the local copy.
        QCOMPARE(c->isCached(w.chatId), !detached);
        QCOMPARE(inside(c).store()->loadMessages(w.chatId, 100).size(), detached ? 0 : 50);
    }

    void opensFromStoreOrDropsStaleCopy()
    {
        World w = seed(*server, c, 120);
        auto first = c->controller(w.chatId);
        first->open();
        QTRY_VERIFY(first->messages().size() == 50 && !first->loading());
        QVERIFY(c->isCached(w.chatId));
        // A live message of a cached chat goes to the store too.
        w.ids.append(
                qint64(server->sendMessage(w.friendId, w.chatId, QStringLiteral("live")).value(u"id").toInteger()));
        QTRY_COMPARE(c->chats().find(w.chatId)->lastMessage->id, w.ids.last());
        QCOMPARE(first->messages().last()->id, w.ids.last());

        // A current copy: a new window opens from the store without asking the server.
        server->clearRequests();
        auto fromStore = std::make_shared<ChatController>(c, w.chatId);
        RecordingView view(fromStore.get());
        fromStore->open();
        // The live message is unread, so the window opens at it.
        QCOMPARE(view.take(), (QStringList{QStringLiteral("reset %1").arg(w.ids.last()), QStringLiteral("window")}));
        QCOMPARE(idsIn(*fromStore), range(w.ids, 70, 121));
        QVERIFY(pageRequests(*server, w.chatId).isEmpty());

        // The newest stored message is older than the chat's last: the copy is stale.
        inside(c).store()->deleteMessages(w.chatId, {w.ids.last()});
        auto stale = std::make_shared<ChatController>(c, w.chatId);
        stale->open();
        QTRY_VERIFY(!stale->loading() && !stale->messages().isEmpty());
        QCOMPARE(pageRequests(*server, w.chatId), QStringList{QStringLiteral("newest")});
        QCOMPARE(idsIn(*stale), range(w.ids, 71, 121));
        QVERIFY(c->isCached(w.chatId));
        const QList<Message> stored = inside(c).store()->loadMessages(w.chatId, 100);
        QCOMPARE(stored.size(), 50);
        QCOMPARE(stored.last().id, w.ids.last());
    }

    void notStoredForNonMembers()
    {
        World w = seed(*server, c, 10);
        inside(c).chats().find(w.chatId)->member = false;
        auto ctl = c->controller(w.chatId);
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 10);
        QVERIFY(!ctl->hasOlder());
        QVERIFY(!c->isCached(w.chatId));
        QVERIFY(inside(c).store()->loadMessages(w.chatId, 100).isEmpty());
    }

    void pagesOlderFromServerThenStore()
    {
        World w = seed(*server, c, 120);
        auto ctl = c->controller(w.chatId);
        RecordingView view(ctl.get());
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 50);
        QVERIFY(ctl->hasOlder());
        view.take();
        server->clearRequests();

        const QStringList page50{QStringLiteral("window"), QStringLiteral("prepend 50"), QStringLiteral("window")};
        await(ctl->loadOlder());
        QCOMPARE(view.take(), page50);
        QCOMPARE(idsIn(*ctl), range(w.ids, 20, 120));
        await(ctl->loadOlder());
        QCOMPARE(view.take(),
                 (QStringList{QStringLiteral("window"), QStringLiteral("prepend 20"), QStringLiteral("window")}));
        QCOMPARE(idsIn(*ctl), w.ids);
        QVERIFY(!ctl->hasOlder());
        await(ctl->loadOlder()); // the history has ended
        QVERIFY(view.take().isEmpty());
        QCOMPARE(pageRequests(*server, w.chatId),
                 (QStringList{QStringLiteral("before %1").arg(w.ids[70]), QStringLiteral("before %1").arg(w.ids[20])}));

        // The server pages grew the stored stretch backwards: a new window pages from
        // the store alone until it runs out, and only then asks the server.
        QCOMPARE(inside(c).store()->loadMessages(w.chatId, 200).size(), 120);
        server->clearRequests();
        auto again = std::make_shared<ChatController>(c, w.chatId);
        RecordingView second(again.get());
        again->open();
        QCOMPARE(idsIn(*again), range(w.ids, 60, 120));
        second.take();
        await(again->loadOlder());
        QCOMPARE(second.take(), page50);
        await(again->loadOlder());
        QCOMPARE(second.take(),
                 (QStringList{QStringLiteral("window"), QStringLiteral("prepend 10"), QStringLiteral("window")}));
        QVERIFY(again->hasOlder()); // a store page never ends the history
        QVERIFY(pageRequests(*server, w.chatId).isEmpty());
        await(again->loadOlder());
        QCOMPARE(second.take(), (QStringList{QStringLiteral("window"), QStringLiteral("window")}));
        QCOMPARE(pageRequests(*server, w.chatId), QStringList{QStringLiteral("before %1").arg(w.ids[0])});
        QVERIFY(!again->hasOlder());
    }

    void oneOlderPageAtATime()
    {
        World w = seed(*server, c, 120);
        auto ctl = c->controller(w.chatId);
        server->delayReplies(600, Match(messagesPath(w.chatId), QStringLiteral("GET"), 1));
        ctl->open();
        QVERIFY(ctl->loading());
        // The newest page is loading: no older page starts.
        await(ctl->loadOlder());
        QTRY_VERIFY_WITH_TIMEOUT(!ctl->loading() && ctl->messages().size() == 50, 10000);
        server->clearRequests();
        server->delayReplies(400, Match(messagesPath(w.chatId), QStringLiteral("GET"), 1));
        app::spawn(QStringLiteral("test"), ctl->loadOlder());
        QVERIFY(ctl->loadingOlder());
        await(ctl->loadOlder()); // another older page is loading
        QTRY_VERIFY_WITH_TIMEOUT(!ctl->loadingOlder(), 10000);
        QCOMPARE(pageRequests(*server, w.chatId).size(), 1);
        QCOMPARE(ctl->messages().size(), 100);
    }

    // A jump far back detaches the window and hides the pending message; paging newer
    // reattaches it at the end of the history, with the pending message after it.
    void jumpDetachesAndPagingBackReattaches()
    {
        World w = seed(*server, c, 200);
        auto ctl = c->controller(w.chatId);
        RecordingView view(ctl.get());
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 50);
        const MessagePtr pending = queuePending(c, w.chatId, QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaa"));
        ctl->onPendingAdded(pending);
        QCOMPARE(ctl->messages().last(), pending);
        view.take();

        QVERIFY(await(ctl->showMessage(w.ids[10])));
        QCOMPARE(view.take(), (QStringList{QStringLiteral("reset %1").arg(w.ids[10]), QStringLiteral("window")}));
        QCOMPARE(idsIn(*ctl), range(w.ids, 0, 50));
        QVERIFY(ctl->hasNewer());
        QVERIFY(!ctl->messages().contains(pending));
        // Already in the window: no request, just the view.
        server->clearRequests();
        QVERIFY(await(ctl->showMessage(w.ids[3])));
        QCOMPARE(view.take(), QStringList{QStringLiteral("reset %1").arg(w.ids[3])});
        QVERIFY(pageRequests(*server, w.chatId).isEmpty());

        const QStringList page{QStringLiteral("append 50"), QStringLiteral("window")};
        for (int i = 0; i < 3; ++i) {
            await(ctl->loadNewer());
            QCOMPARE(view.take(), page);
            QVERIFY(ctl->hasNewer()); // a full page may not be the end
        }
        // The last page is empty: the end of the history brings the pending message,
        // and the view hears of it as an append of one.
        await(ctl->loadNewer());
        QCOMPARE(view.take(), (QStringList{QStringLiteral("append 1"), QStringLiteral("window")}));
        QVERIFY(!ctl->hasNewer());
        QCOMPARE(ctl->messages().size(), 201);
        QCOMPARE(ctl->messages().last(), pending);
        QCOMPARE(idsIn(*ctl).mid(0, 200), w.ids);
        await(ctl->loadNewer()); // attached: nothing to do
        QVERIFY(view.take().isEmpty());
        QCOMPARE(pageRequests(*server, w.chatId).size(), 4);
    }

    // A window that is replaced keeps only the selected messages it still holds, so the
    // selection's ids and its messages never disagree (a header counting none while the
    // rows still select).
    void aReplacedWindowKeepsOnlyTheSelectionItHolds()
    {
        World w = seed(*server, c, 120);
        auto ctl = c->controller(w.chatId);
        RecordingView view(ctl.get());
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 50);
        const auto held = [&ctl](qint64 id) { return ctl->messages()[ctl->indexOfId(id)]; };
        ctl->toggleSelect(held(w.ids[75]));
        ctl->toggleSelect(held(w.ids[119]));
        view.take();

        // The newest page again: both are still there, nothing changes.
        ctl->reload();
        QStringList calls;
        QTRY_VERIFY((calls << view.take(), calls.contains(QStringLiteral("reset"))));
        QVERIFY(!calls.contains(QStringLiteral("selection")));
        QCOMPARE(ctl->selected(), (QSet<qint64>{w.ids[75], w.ids[119]}));
        // A jump to a page that holds one of them keeps that one, and says so once.
        QVERIFY(await(ctl->showMessage(w.ids[60])));
        QCOMPARE(idsIn(*ctl), range(w.ids, 35, 85));
        QCOMPARE(view.take(),
                 (QStringList{QStringLiteral("reset %1").arg(w.ids[60]), QStringLiteral("window"),
                              QStringLiteral("selection")}));
        QCOMPARE(ctl->selected(), QSet<qint64>{w.ids[75]});
        QCOMPARE(ctl->selectedMessages().size(), 1);
        // A jump far away leaves nothing selected.
        QVERIFY(await(ctl->showMessage(w.ids[3])));
        QVERIFY(ctl->selected().isEmpty());
        QVERIFY(ctl->selectedMessages().isEmpty());
        QVERIFY(view.take().contains(QStringLiteral("selection")));
        // Back at the newest page, nothing comes back.
        await(ctl->showLatest());
        QVERIFY(ctl->selected().isEmpty());
    }

    void pendingWhileDetachedReloadsNewest()
    {
        World w = seed(*server, c, 80);
        auto ctl = c->controller(w.chatId);
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 50);
        QVERIFY(await(ctl->showMessage(w.ids[2])));
        QVERIFY(ctl->hasNewer());
        // A live message lies beyond a detached window.
        w.ids.append(
                qint64(server->sendMessage(w.friendId, w.chatId, QStringLiteral("late")).value(u"id").toInteger()));
        QTRY_COMPARE(c->chats().find(w.chatId)->lastMessage->id, w.ids.last());
        QVERIFY(ctl->indexOfId(w.ids.last()) < 0);

        const MessagePtr pending = queuePending(c, w.chatId, QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbb"));
        ctl->onPendingAdded(pending);
        QTRY_VERIFY(!ctl->hasNewer() && !ctl->messages().isEmpty() && ctl->messages().last() == pending);
        QCOMPARE(ctl->messages()[ctl->messages().size() - 2]->id, w.ids.last());
    }

    void showLatestReturnsToTheEnd()
    {
        World w = seed(*server, c, 80);
        auto ctl = c->controller(w.chatId);
        RecordingView view(ctl.get());
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 50);
        view.take();
        await(ctl->showLatest());
        QCOMPARE(view.take(), QStringList{QStringLiteral("reset")});
        QVERIFY(await(ctl->showMessage(w.ids[0])));
        view.take();
        await(ctl->showLatest());
        QVERIFY(!ctl->hasNewer());
        QCOMPARE(idsIn(*ctl), range(w.ids, 30, 80));
        QCOMPARE(view.take(), (QStringList{QStringLiteral("reset"), QStringLiteral("window")}));
        // A deleted target cannot be found, and the window stays as it was.
        server->deleteMessages(w.friendId, w.chatId, {w.ids[5]}, true);
        QTRY_VERIFY(!server->messageIds(w.chatId).contains(w.ids[5]));
        QVERIFY(!await(ctl->showMessage(w.ids[5])));
        QCOMPARE(idsIn(*ctl), range(w.ids, 30, 80));
        QVERIFY(!ctl->hasNewer());
    }

    void latePageRepliesAreDropped()
    {
        World w = seed(*server, c, 120);
        auto ctl = c->controller(w.chatId);
        RecordingView view(ctl.get());
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 50);
        view.take();

        // An older page is on its way when the user jumps: its reply belongs to a window
        // that no longer exists.
        server->delayReplies(700, Match(messagesPath(w.chatId), QStringLiteral("GET"), 1));
        app::spawn(QStringLiteral("test"), ctl->loadOlder());
        QVERIFY(await(ctl->showMessage(w.ids[10])));
        QTRY_VERIFY_WITH_TIMEOUT(!ctl->loadingOlder(), 10000);
        const QStringList calls = view.take();
        QVERIFY(!calls.join(u',').contains(QStringLiteral("prepend")));
        QCOMPARE(calls.filter(QStringLiteral("reset")), QStringList{QStringLiteral("reset %1").arg(w.ids[10])});
        QCOMPARE(idsIn(*ctl), range(w.ids, 0, 50));

        // Two reloads: the first one's reply comes last and is dropped.
        server->delayReplies(700, Match(messagesPath(w.chatId), QStringLiteral("GET"), 1));
        c->dropCache(w.chatId);
        ctl->reload();
        ctl->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!ctl->loading(), 10000);
        QVERIFY(idle(c)); // the first one's late reply has come
        QCOMPARE(view.take().filter(QStringLiteral("reset")), QStringList{QStringLiteral("reset")});
        QCOMPARE(idsIn(*ctl), range(w.ids, 70, 120));

        // A window disposed while a page loads ignores the reply and tells nobody.
        server->delayReplies(300, Match(messagesPath(w.chatId), QStringLiteral("GET"), 1));
        app::spawn(QStringLiteral("test"), ctl->loadOlder());
        QVERIFY(ctl->loadingOlder());
        view.take();
        ctl->dispose();
        QVERIFY(idle(c)); // the page's reply has come
        QVERIFY(view.take().isEmpty());
        QCOMPARE(ctl->messages().size(), 50);
    }

    // After a jump back, a newest-page load that fails leaves the window detached: a
    // live message then stays beyond it instead of being appended after a silent gap.
    void failedNewestLoadKeepsWindowDetached_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("back to the newest") << QStringLiteral("showLatest");
        QTest::newRow("try again") << QStringLiteral("reload");
        QTest::newRow("full reload") << QStringLiteral("full reload");
    }
    void failedNewestLoadKeepsWindowDetached()
    {
        QFETCH(QString, how);
        World w = seed(*server, c, 80);
        auto ctl = c->controller(w.chatId);
        RecordingView view(ctl.get());
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 50);
        QVERIFY(await(ctl->showMessage(w.ids[2])));
        QVERIFY(ctl->hasNewer());
        inside(ctl).unreadAnchor() = w.ids[5];
        const QList<qint64> shown = idsIn(*ctl);
        c->dropCache(w.chatId);
        server->failRequests(500, {}, Match(messagesPath(w.chatId), QStringLiteral("GET"), 3));
        view.take();

        if (how == u"showLatest") {
            await(ctl->showLatest());
        } else {
            if (how == u"reload")
                ctl->reload();
            else
                await(inside(c).fullReload());
            QTRY_VERIFY(ctl->error().has_value());
        }
        QVERIFY(ctl->error().has_value());
        QVERIFY(!ctl->loading());
        QVERIFY(ctl->hasNewer());
        QCOMPARE(ctl->unreadAnchor(), std::optional<qint64>(w.ids[5]));
        QCOMPARE(idsIn(*ctl), shown);
        QVERIFY(view.take().filter(QStringLiteral("reset")).isEmpty());

        server->clearFaults();
        w.ids.append(
                qint64(server->sendMessage(w.friendId, w.chatId, QStringLiteral("late")).value(u"id").toInteger()));
        QTRY_COMPARE(c->chats().find(w.chatId)->lastMessage->id, w.ids.last());
        QVERIFY(ctl->indexOfId(w.ids.last()) < 0);
        QCOMPARE(idsIn(*ctl), shown);

        // A load that replaces the window attaches it.
        await(ctl->showLatest());
        QVERIFY(!ctl->hasNewer());
        QVERIFY(!ctl->unreadAnchor());
        QVERIFY(!ctl->error());
        QCOMPARE(idsIn(*ctl), range(w.ids, 31, 81));
    }

    void failedLoadKeepsPendingVisible()
    {
        World w = seed(*server, c, 5);
        const MessagePtr pending = queuePending(c, w.chatId, QStringLiteral("cccccccccccccccccccccccc"));
        server->failRequests(500, {}, Match(messagesPath(w.chatId), QStringLiteral("GET"), 3));
        auto ctl = c->controller(w.chatId);
        RecordingView view(ctl.get());
        ctl->open();
        QTRY_VERIFY_WITH_TIMEOUT(ctl->error().has_value(), 10000);
        QCOMPARE(*ctl->error(), QStringLiteral("Сервер временно недоступен. Попробуйте позже."));
        QVERIFY(!ctl->loading());
        QCOMPARE(ctl->messages(), QList<MessagePtr>{pending});
        QVERIFY(view.calls.filter(QStringLiteral("reset")).isEmpty());
        server->clearFaults();
        ctl->reload();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 6);
        QVERIFY(!ctl->error());
    }

    // The post of a pending message reached the server, but its reply has not come back
    // when the window reloads: the page holds the server copy, and the window must not
    // show the pending copy beside it.
    void reloadWhileSendingShowsOneCopy()
    {
        World w = seed(*server, c, 5);
        auto ctl = c->controller(w.chatId);
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 5);
        const QString clientId = QStringLiteral("dddddddddddddddddddddddd");
        const MessagePtr pending = queuePending(c, w.chatId, clientId);
        ctl->onPendingAdded(pending);

        server->withholdLive(inside(c).me()->id, 1);
        testserver::OutgoingMessage out;
        out.text = QStringLiteral("unsent");
        out.clientId = clientId;
        const QJsonObject posted = server->sendMessage(inside(c).me()->id, w.chatId, out);
        c->dropCache(w.chatId);
        ctl->reload();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 6);
        const auto copies = [&] {
            int n = 0;
            for (const MessagePtr &m : ctl->messages())
                n += m->clientId == clientId;
            return n;
        };
        QCOMPARE(copies(), 1);
        QCOMPARE(ctl->messages().last()->id, qint64(posted.value(u"id").toInteger()));

        // The post's reply then confirms the message: still one copy, in place.
        Message confirmed = Message::fromJson(*parseJson(QJsonDocument(posted).toJson()));
        ctl->onServerMessage(std::make_shared<Message>(confirmed));
        QCOMPARE(copies(), 1);
        QCOMPARE(ctl->messages().size(), 6);
    }

    // The same through the outbox: the post is handled but its reply is lost (the sender
    // tries again later), and the echo is held back, when the window reloads.
    void reloadDuringRealSend()
    {
        ClientRig slowRetry(server.get());
        ClientOptions o = slowRetry.options();
        o.timings.outboxRetryMs = 4000;
        slowRetry.client = std::make_unique<QClient>(slowRetry.prefs.get(), &slowRetry.device, o);
        await(slowRetry.client->init());
        QClient *s = slowRetry.client.get();
        QTRY_VERIFY(inside(s).conn() == ConnState::online);
        World w = seed(*server, s, 5);
        auto ctl = s->controller(w.chatId);
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 5);

        server->withholdLive(inside(s).me()->id, 1);
        // Three: the network layer resends once or twice when a connection closes early.
        server->dropReplyAfterHandling(Match(messagesPath(w.chatId), QStringLiteral("POST"), 3));
        QClient::Outgoing out;
        out.text = QStringLiteral("through the outbox");
        const MessagePtr pending = s->send(w.chatId, nullptr, out);
        QCOMPARE(ctl->messages().last(), pending);
        QTRY_VERIFY_WITH_TIMEOUT(server->messageIds(w.chatId).size() == 6, 5000);
        // The sender has met the lost reply and waits for its retry.
        QTRY_VERIFY_WITH_TIMEOUT(inside(s).retryTimer().isActive(), 5000);

        s->dropCache(w.chatId);
        ctl->reload();
        QVERIFY(ctl->loading());
        QTRY_VERIFY(!ctl->loading());
        QVERIFY(!s->pendingIn(w.chatId).isEmpty()); // not confirmed yet
        QCOMPARE(ctl->messages().size(), 6);
        QVERIFY(!ctl->messages().contains(pending));
        // The retry confirms it: one copy, with its server id, and no pending left.
        server->clearFaults();
        QTRY_VERIFY_WITH_TIMEOUT(s->pendingIn(w.chatId).isEmpty(), 10000);
        QCOMPARE(ctl->messages().size(), 6);
        QCOMPARE(ctl->messages().last()->clientId, pending->clientId);
        QCOMPARE(ctl->messages().last()->id, server->messageIds(w.chatId).last());
    }

    void actionsReachTheServer()
    {
        World w = seed(*server, c, 3);
        auto ctl = c->controller(w.chatId);
        ctl->open();
        QTRY_VERIFY(!ctl->loading() && ctl->messages().size() == 3);
        const MessagePtr target = ctl->messages()[1];

        await(ops::messages::react(c, target, QStringLiteral("👍")));
        QTRY_VERIFY(!ctl->messages()[1]->reactions.isEmpty());
        QVERIFY(ctl->messages()[1]->reactions[0].me);
        await(ops::messages::react(c, ctl->messages()[1], QStringLiteral("👍"))); // tapping one's own removes it
        await(ops::messages::react(c, ctl->messages()[1], QStringLiteral("🔥")));
        const auto reactions = server->requests(QStringLiteral("/api/v1/messages/%1/reaction").arg(target->id));
        QCOMPARE(reactions.size(), 3);
        QCOMPARE(reactions[0].json().value(u"emoji").toString(), QStringLiteral("👍"));
        QCOMPARE(reactions[1].json().value(u"emoji").toString(), QString());
        QCOMPARE(reactions[2].json().value(u"emoji").toString(), QStringLiteral("🔥"));

        await(ops::messages::pin(c, target->id, true));
        QTRY_VERIFY(server->messageJson(target->id, inside(c).me()->id).value(u"pinned").toBool());

        // The edit shows as soon as the server answers.
        server->sendMessage(inside(c).me()->id, w.chatId, QStringLiteral("mine"));
        QTRY_COMPARE(ctl->messages().last()->text, QStringLiteral("mine"));
        server->clearRequests();
        const int shown = int(ctl->messages().size());
        const MessagePtr mine = ctl->messages().last();
        await(ops::messages::edit(c, w.chatId, mine->id, QStringLiteral("edited"), {}));
        QCOMPARE(ctl->messages().last()->text, QStringLiteral("edited"));
        const auto patches = server->requests(QStringLiteral("/api/v1/messages/%1").arg(mine->id));
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches[0].method, QStringLiteral("PATCH"));
        QVERIFY(patches[0].json().value(u"entities").isArray());

        // A failed delete leaves the selection; a successful one clears its ids, and the
        // rows go with the server's update.
        ctl->toggleSelect(ctl->messages()[0]);
        ctl->toggleSelect(ctl->messages()[2]);
        const QString deletePath = QStringLiteral("/api/v1/chats/%1/messages/delete").arg(w.chatId);
        server->failRequests(403, QStringLiteral("forbidden"), Match(deletePath, QStringLiteral("POST"), 1),
                             QStringLiteral("Нельзя"));
        bool failed = false;
        try {
            await(ops::messages::remove(c, w.chatId, {w.ids[0]}, true));
        } catch (const ApiException &e) {
            failed = e.message == u"Нельзя";
        }
        QVERIFY(failed);
        QCOMPARE(ctl->selected().size(), 2);
        QCOMPARE(ctl->messages().size(), shown);
        await(ops::messages::remove(c, w.chatId, {w.ids[0]}, false));
        QCOMPARE(ctl->selected(), QSet<qint64>{w.ids[2]});
        QTRY_VERIFY(ctl->indexOfId(w.ids[0]) < 0);
    }

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ClientRig> rig;
    QClient *c = nullptr;
};

QTEST_GUILESS_MAIN(TestChatWindow)
#include "tst_chat_window.moc"
