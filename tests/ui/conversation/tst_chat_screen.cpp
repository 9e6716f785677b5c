// The conversation screen against the local test server: where a chat opens, paging
// without moving the rows in view, live messages at the bottom and above it, the read
// mark, a long jump and the way back, the bottom panel and dropped files, and the header:
// its lines cut to their room, its search button following the width, a search that a
// selection covered and a selection that a reset of the window thins out.

#include "../chats/chats_rig.h"
#include "../gallery.h"
#include "list_follows.h"

#include "ui/nav.h"
#include "ui/screens/conversation/attach.h"
#include "ui/screens/conversation/chat_header.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/chat_search.h"
#include "ui/screens/conversation/message_row.h"
#include "ui/screens/conversation/list_overlays.h"
#include "ui/screens/conversation/send_preview.h"
#include "ui/widgets/routes.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace conversation;

namespace {

// The world each test starts in, made when the client's account is created.
struct World {
    qint64 peer = 0, other = 0;
    qint64 unreadChat = 0; // 100 own messages, then 200 from the peer
    qint64 quietChat = 0;  // 40 own messages, all read
    qint64 longChat = 0;   // 5200 messages
    qint64 channel = 0;    // the peer's channel, the user a subscriber
};

QString text(int i)
{
    // Varied heights: every fifth message runs over several lines.
    return i % 5 == 0 ? QStringLiteral("Message %1 — a longer one that wraps over more than one line of the bubble, "
                                       "so that rows differ in height across the window")
                                .arg(i)
                      : QStringLiteral("Message %1").arg(i);
}

struct Rig {
    // The long chat costs most of the world's building; only the jump needs it.
    explicit Rig(bool withLongChat)
    {
        if (!server.start())
            qFatal("test server did not start");
        world.peer = server.createUser(QStringLiteral("Anna Peer")).userId;
        world.other = server.createUser(QStringLiteral("Boris Other")).userId;
        // The account and its world exist before the client's first login: built inside
        // that request, on the test's own thread, the long chat kept the login waiting past
        // its timeout on a loaded machine.
        const testserver::Actor me = server.createUser(QStringLiteral("Me"));
        World &w = world;
        w.unreadChat = server.privateChat(me.userId, w.peer);
        for (int i = 0; i < 100; ++i)
            server.sendMessage(me.userId, w.unreadChat, text(i));
        for (int i = 100; i < 300; ++i)
            server.sendMessage(w.peer, w.unreadChat, text(i));
        w.quietChat = server.privateChat(me.userId, w.other);
        for (int i = 0; i < 40; ++i)
            server.sendMessage(me.userId, w.quietChat, text(i));
        if (withLongChat) {
            w.longChat = server.createGroup(me.userId, QStringLiteral("Long"), {w.peer});
            for (int i = 0; i < 5200; ++i)
                server.sendMessage(i % 3 ? me.userId : w.peer, w.longChat, text(i));
            server.markRead(me.userId, w.longChat, server.messageIds(w.longChat).last());
        }
        w.channel = server.createChannel(w.peer, QStringLiteral("News"));
        server.addMembers(w.peer, w.channel, {me.userId});
        server.sendMessage(w.peer, w.channel, QStringLiteral("Hello subscribers"));
        rig = std::make_unique<ClientRig>(&server, me.deviceId);
        // The test server answers on this thread: a machine busy with parallel tests can
        // starve it for seconds, which must not time a request out.
        rig->timings.api.headers = std::chrono::seconds(30);
        rig->timings.api.body = std::chrono::seconds(30);
        rig->timings.ws.attemptTimeoutMs = 30000;
        // Started here rather than by the rig, so that a start that fails or runs past its
        // ceiling fails the test instead of ending the run.
        rig->client = std::make_unique<QClient>(rig->prefs.get(), &rig->device, rig->options());
        try {
            await(rig->client->init(), testwait::ceiling(30000));
        } catch (const std::exception &e) {
            qWarning("the client did not start: %s", e.what());
            return;
        }
        ctx.client = rig->client.get();
        ctx.files = ctx.client->files();
        ctx.nav = &nav;
        ctx.isForeground = [] { return true; };
        ready = rig->userId() == me.userId
                && testwait::until([this] { return ctx.client->conn() == ConnState::online; }, 20000)
                && testwait::until([this] { return ctx.client->chats().find(world.channel); }, 8000);
    }

    // The screen, shown, with its first window loaded; null when it never loaded.
    ChatScreen *open(qint64 chatId, bool embedded = true)
    {
        auto *s = new ChatScreen(ctx, chatId, embedded, timings);
        s->resize(760, 600);
        s->show();
        screen.reset(s);
        if (!QTest::qWaitForWindowExposed(s)
            || !testwait::until([s] { return !s->ctl()->messages().isEmpty() && !s->ctl()->loading(); }, 8000))
            return nullptr;
        // The reset's offset is applied from the event loop: the rows stand in the view then.
        if (!testwait::until([s] { return !s->list()->messagesInView().isEmpty(); }))
            return nullptr;
        return s;
    }

    bool ready = false;
    ChatScreenTimings timings = [] {
        ChatScreenTimings t;
        t.flashMs = 300;
        return t;
    }();
    testserver::TestServer server;
    World world;
    std::unique_ptr<ClientRig> rig;
    Nav nav;
    UiContext ctx;
    std::unique_ptr<ChatScreen> screen;
};

// The bottom edge of every live row inside the view, by message key: the message sits on
// it (the oldest row's day pill goes once older messages of that day arrive above).
QMap<QString, int> bottomsInView(ChatScreen *s)
{
    QMap<QString, int> out;
    const QRect view = s->list()->rect();
    for (QWidget *w : s->list()->liveRows())
        if (w->isVisible() && w->geometry().intersects(view))
            out.insert(w->property("messageKey").toString(), w->geometry().bottom());
    return out;
}

// The geometry of every live row inside the view, by message key.
QMap<QString, QRect> rowsInView(ChatScreen *s)
{
    QMap<QString, QRect> out;
    const QRect view = s->list()->rect();
    for (QWidget *w : s->list()->liveRows())
        if (w->isVisible() && w->geometry().intersects(view))
            out.insert(w->property("messageKey").toString(), w->geometry());
    return out;
}

// Counts the paints of the rows built when it was made, their parts included.
class RowPaints : public QObject {
public:
    explicit RowPaints(ChatScreen *s)
    {
        for (QWidget *row : s->list()->liveRows()) {
            row->installEventFilter(this);
            for (QWidget *part : row->findChildren<QWidget *>())
                part->installEventFilter(this);
        }
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The list holds the controller's window and what the screen left for the event loop
// after the change (the scroll state, the read check, the next load) has run.
bool settled(ChatScreen *s)
{
    if (!testwait::until([s] { return s->list()->messages().size() == s->ctl()->messages().size(); }))
        return false;
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents();
    return true;
}

// Runs the event loop until one pass of it paints none of the counted rows.
bool paintsSettled(RowPaints &paints)
{
    return testwait::until([&paints] {
        const int before = paints.count;
        for (int i = 0; i < 2; ++i)
            QCoreApplication::processEvents();
        return paints.count == before;
    });
}

QRect rowOf(ChatScreen *s, qint64 id)
{
    for (QWidget *w : s->list()->liveRows())
        if (w->property("messageId").toLongLong() == id)
            return w->geometry();
    return {};
}

} // namespace

class TestChatScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init()
    {
        r = std::make_unique<Rig>(QByteArray(QTest::currentTestFunction()) == "longJumpAndBack");
        QVERIFY2(r->ready, "the client did not get online with its chats");
    }
    void cleanup() { r.reset(); }

    void opensOnFirstUnreadAndPagesWithoutMovingRows()
    {
        ChatScreen *s = r->open(r->world.unreadChat);
        QVERIFY(s);
        const std::optional<qint64> anchor = s->ctl()->unreadAnchor();
        QVERIFY(anchor);
        QCOMPARE(*anchor, r->server.messageIds(r->world.unreadChat).value(100));
        const int h = s->list()->height();
        QTRY_VERIFY(rowOf(s, *anchor).isValid());
        // The first unread sits on a line 55 % of the view's height above its bottom, without
        // the highlight.
        QVERIFY(qAbs(rowOf(s, *anchor).bottom() + 1 - (h - 0.55 * h)) <= 1);
        QVERIFY(!s->flashId());
        QVERIFY(s->showDown()); // the window does not reach the newest messages
        s->grab().save(galleryDir() + QStringLiteral("/conversation_first_unread.png"));

        // Up to the oldest message: each page arrives above without moving a row in view.
        int pages = 0;
        while (s->ctl()->hasOlder()) {
            s->list()->jumpTo(s->list()->geometry().maxExtent());
            const QMap<QString, int> before = bottomsInView(s);
            const int count = int(s->ctl()->messages().size());
            QVERIFY(testwait::until([&] { return s->ctl()->messages().size() > count || !s->ctl()->hasOlder(); },
                                    8000));
            QVERIFY(settled(s));
            QMap<QString, int> after = bottomsInView(s);
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                QCOMPARE(after.value(it.key()), it.value());
            verifyListFollows(s); // each message once, at its place
            if (QTest::currentTestFailed())
                return;
            QVERIFY(++pages < 20);
        }
        QVERIFY(pages >= 2);
        QCOMPARE(s->ctl()->messages().first()->id, r->server.messageIds(r->world.unreadChat).first());
        // And down again to the newest: newer pages arrive below the view.
        while (s->ctl()->hasNewer()) {
            s->list()->jumpTo(s->list()->geometry().minExtent());
            // (The lowest row's bottom inset shrinks once a message of its group follows.)
            const QMap<QString, QRect> before = rowsInView(s);
            const int count = int(s->ctl()->messages().size());
            QVERIFY(testwait::until([&] { return s->ctl()->messages().size() > count || !s->ctl()->hasNewer(); },
                                    8000));
            QVERIFY(settled(s));
            QMap<QString, QRect> after = rowsInView(s);
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                QCOMPARE(after.value(it.key()).top(), it.value().top());
            verifyListFollows(s);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(s->ctl()->messages().last()->id, r->server.messageIds(r->world.unreadChat).last());
        // Built rows stay few however long the window has grown.
        QVERIFY(s->list()->liveRows().size() <= 45);
    }

    void readMarkCountsOnlyRowsInView()
    {
        ChatScreen *s = r->open(r->world.unreadChat);
        QVERIFY(s);
        QTRY_VERIFY(!s->list()->messagesInView().isEmpty());
        qint64 highestInView = 0, highestBuilt = 0;
        for (const MessagePtr &m : s->list()->messagesInView())
            highestInView = std::max(highestInView, m->id);
        for (QWidget *w : s->list()->liveRows())
            highestBuilt = std::max(highestBuilt, w->property("messageId").toLongLong());
        QVERIFY(highestBuilt > highestInView); // rows are prepared below the view
        QTRY_COMPARE(r->ctx.client->chats().find(r->world.unreadChat)->readInboxMax, highestInView);
        // The server hears the same mark.
        QTRY_VERIFY(!r->server.requests(QStringLiteral("/api/v1/chats/%1/read").arg(r->world.unreadChat)).isEmpty());
        // Longer than the screen's read check, whose timer a later scroll would start: a
        // mark past the rows in view would have been made by then (when none is, nothing
        // happens that could be waited for).
        QTest::qWait(r->timings.readCheckMs + 150);
        QCOMPARE(r->ctx.client->chats().find(r->world.unreadChat)->readInboxMax, highestInView);
    }

    void liveMessages()
    {
        ChatScreen *s = r->open(r->world.quietChat);
        QVERIFY(s);
        QVERIFY(s->atBottom());
        // At the bottom with an empty lower part: the message joins the upper part and shows.
        r->server.sendMessage(r->world.other, r->world.quietChat, QStringLiteral("live one"));
        QTRY_COMPARE(s->ctl()->messages().last()->text, QStringLiteral("live one"));
        QCOMPARE(s->split(), int(s->ctl()->messages().size()));
        QVERIFY(s->atBottom());
        QCOMPARE(s->newCount(), 0);
        const qint64 liveId = s->ctl()->messages().last()->id;
        QTRY_VERIFY(rowOf(s, liveId).isValid());
        QVERIFY(s->list()->rect().contains(rowOf(s, liveId)));
        QTRY_COMPARE(r->ctx.client->chats().find(r->world.quietChat)->unread, 0); // read at once

        // Scrolled up: the view stays and the badge counts the arrival.
        s->list()->jumpTo(s->list()->geometry().maxExtent());
        QTRY_VERIFY(s->showDown());
        const QMap<QString, QRect> before = rowsInView(s);
        r->server.sendMessage(r->world.other, r->world.quietChat, QStringLiteral("live two"));
        QTRY_COMPARE(s->ctl()->messages().last()->text, QStringLiteral("live two"));
        QCOMPARE(rowsInView(s), before);
        QCOMPARE(s->newCount(), 1);
        auto *down = s->findChild<DownButton *>(QStringLiteral("toBottom"));
        QTRY_COMPARE(down->badge(), badgeCount(r->ctx.client->chats().find(r->world.quietChat)->unread, 1));
        QVERIFY(down->badge() > 0);
        s->grab().save(galleryDir() + QStringLiteral("/conversation_badge.png"));
        // The way down ends at the bottom, the count cleared once the scroll ends.
        QTest::mouseClick(down, Qt::LeftButton);
        QTRY_VERIFY(s->atBottom());
        QTRY_COMPARE(s->newCount(), 0);
        QTRY_VERIFY(!s->showDown());
        QCOMPARE(s->split(), int(s->ctl()->messages().size()));
    }

    // What happens in the other chats is not the open one's: its rows are not painted
    // again for it (each such paint is the whole conversation's). Its own message is.
    void otherChatsLeaveTheRowsAlone()
    {
        ChatScreen *s = r->open(r->world.quietChat);
        QVERIFY(s);
        QTRY_VERIFY(!s->list()->messagesInView().isEmpty());
        RowPaints paints(s);
        QVERIFY(!s->list()->liveRows().isEmpty());
        QVERIFY(paintsSettled(paints)); // the first paints of the opening are not counted
        paints.count = 0;
        for (int i = 0; i < 3; ++i)
            r->server.sendMessage(r->world.peer, r->world.unreadChat, QStringLiteral("elsewhere %1").arg(i));
        QTRY_COMPARE(r->ctx.client->chats().find(r->world.unreadChat)->lastMessage->text,
                     QStringLiteral("elsewhere 2"));
        // A repaint the change asks for is painted on the event loop's next passes.
        QVERIFY(paintsSettled(paints));
        QCOMPARE(paints.count, 0);

        r->server.sendMessage(r->world.other, r->world.quietChat, QStringLiteral("here"));
        QTRY_COMPARE(s->ctl()->messages().last()->text, QStringLiteral("here"));
        QTRY_VERIFY(paints.count > 0);
    }

    // The title and the status line are cut with an ellipsis to the width the header's row
    // leaves them, whenever that changes, not only when the chat does: a screen rebuilt (a
    // new language) gets its width after its first refresh.
    void headerTitleFollowsTheWidth()
    {
        ChatScreen *s = r->open(r->world.quietChat);
        QVERIFY(s);
        auto *title = s->findChild<common::Label *>(QStringLiteral("chatTitle"));
        auto *status = s->findChild<common::Label *>(QStringLiteral("chatStatus"));
        auto *area = s->findChild<QWidget *>(QStringLiteral("chatTitleArea"));
        QVERIFY(title && status && area);
        User *peer = inside(r->ctx.client).users().find(r->world.other);
        QVERIFY(peer);
        const QString name = QStringLiteral("Boris Other-Wolfeschlegelsteinhausen");
        peer->name = name;
        peer->online = false;
        peer->lastSeen = 0;
        Q_EMIT r->ctx.client->userChanged(r->world.other, allUserChanges);
        QTRY_COMPARE(title->shownText(), name);
        const QString fullStatus = status->text();
        QVERIFY(!fullStatus.isEmpty());
        s->resize(220, 600); // as narrow as the screen goes
        QTRY_VERIFY2(title->shownText().endsWith(QChar(0x2026)), qPrintable(title->shownText()));
        QTRY_VERIFY2(status->shownText().endsWith(QChar(0x2026)), qPrintable(status->shownText()));
        // At every width a line is whole when it fits in the room the row leaves and cut
        // only when it does not; then it takes all of that room.
        for (int w = 320; w <= 640; w += 8) {
            s->resize(w, 600);
            QTRY_COMPARE(s->width(), w);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (common::Label *line : {title, status}) {
                const int room = area->width() - 4 - line->mapTo(area, QPoint(0, 0)).x();
                const bool fits = line->fontMetrics().horizontalAdvance(line->text()) <= room;
                const QString shown = line->shownText();
                QVERIFY2(fits ? shown == line->text() : shown.endsWith(QChar(0x2026)),
                         qPrintable(QStringLiteral("%1 at %2: %3").arg(line->objectName()).arg(w).arg(shown)));
                QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->width());
                if (!fits)
                    QCOMPARE(line->width(), room);
            }
        }
        s->resize(760, 600);
        QTRY_COMPARE(title->shownText(), name);
        QCOMPARE(status->shownText(), fullStatus);
    }

    // Across the wide/narrow line the header's search button follows the width at once
    // (the chat menu offers the search while it is away).
    void searchButtonFollowsTheWidthAtOnce()
    {
        ChatScreen *s = r->open(r->world.quietChat, false);
        QVERIFY(s);
        auto *button = s->header()->findChild<QWidget *>(QStringLiteral("searchInChat"));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisibleTo(s));
        for (const int w : {400, 760, 459, 460}) {
            s->resize(w, 600);
            QTRY_COMPARE(s->width(), w);
            QCOMPARE(s->wide(), w >= 460);
            QCOMPARE(button->isVisibleTo(s), w >= 460);
        }
    }

    // A selection made during a search covers it for a while; cancelling the selection
    // comes back to the search as it was: the text, the counter and the current hit.
    void searchComesBackAfterASelection()
    {
        ChatScreen *s = r->open(r->world.quietChat);
        QVERIFY(s);
        ChatHeader *bar = s->header();
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("searchInChat")), Qt::LeftButton);
        QCOMPARE(bar->mode(), ChatHeader::Mode::Search);
        QLineEdit *field = bar->searchField();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("Message 2"));
        auto *counter = bar->findChild<QLabel *>(QStringLiteral("searchCounter"));
        QTRY_COMPARE_WITH_TIMEOUT(counter->text(), QStringLiteral("1 / 11"), 8000);
        auto *older = bar->findChild<QAbstractButton *>(QStringLiteral("searchOlder"));
        auto *newer = bar->findChild<QAbstractButton *>(QStringLiteral("searchNewer"));
        QTest::mouseClick(older, Qt::LeftButton);
        QCOMPARE(counter->text(), QStringLiteral("2 / 11"));

        s->enterSelection(s->ctl()->messages().last());
        QCOMPARE(bar->mode(), ChatHeader::Mode::Selection);
        s->grab().save(galleryDir() + QStringLiteral("/conversation_search_under_selection.png"));
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("selectionCancel")), Qt::LeftButton);
        QCOMPARE(bar->mode(), ChatHeader::Mode::Search);
        QCOMPARE(field->text(), QStringLiteral("Message 2"));
        QVERIFY(counter->isVisibleTo(bar));
        QCOMPARE(counter->text(), QStringLiteral("2 / 11"));
        QVERIFY(older->isEnabled() && newer->isEnabled());
        QCOMPARE(s->search()->hits().size(), 11);
        s->grab().save(galleryDir() + QStringLiteral("/conversation_search_after_selection.png"));
        // Stepping goes on from the hit it was on.
        QTest::mouseClick(older, Qt::LeftButton);
        QCOMPARE(counter->text(), QStringLiteral("3 / 11"));

        // A search started anew starts empty.
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("searchBack")), Qt::LeftButton);
        QCOMPARE(bar->mode(), ChatHeader::Mode::Normal);
        QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("searchInChat")), Qt::LeftButton);
        QCOMPARE(field->text(), QString());
        QVERIFY(!counter->isVisibleTo(bar));
    }

    // A jump or the way back to the newest page keeps only the selected messages still
    // loaded: the header, the screen and the rows never disagree about the selection.
    void aResetKeepsOnlyTheSelectionStillLoaded()
    {
        ChatScreen *s = r->open(r->world.unreadChat);
        QVERIFY(s);
        const QList<qint64> ids = r->server.messageIds(r->world.unreadChat);
        const auto held = [s](qint64 id) {
            const int i = s->ctl()->indexOfId(id);
            return i >= 0 ? s->ctl()->messages()[i] : nullptr;
        };
        const auto rowsSelecting = [s] {
            int n = 0;
            for (QWidget *w : s->list()->liveRows())
                if (auto *row = w->findChild<MessageRow *>(); row && row->selecting())
                    ++n;
            return n;
        };
        QVERIFY(held(ids[100]));
        s->enterSelection(held(ids[100]));
        QCOMPARE(s->header()->mode(), ChatHeader::Mode::Selection);
        QTRY_VERIFY(rowsSelecting() > 0);

        // A jump far up: the selected message is no longer loaded, so nothing is selected.
        await(s->jumpTo(ids[0]));
        QVERIFY(held(ids[0]));
        QVERIFY(!held(ids[100]));
        QVERIFY(!s->selecting());
        QVERIFY(s->selectedIds().isEmpty());
        QCOMPARE(s->header()->mode(), ChatHeader::Mode::Normal);
        QTRY_COMPARE(rowsSelecting(), 0);

        // Selected up there, then back to the newest page: gone again.
        s->enterSelection(held(ids[10]));
        QVERIFY(s->selecting());
        await(s->toBottom());
        QTRY_VERIFY(held(ids.last()));
        QVERIFY(!s->selecting());
        QCOMPARE(s->header()->mode(), ChatHeader::Mode::Normal);
        QTRY_COMPARE(rowsSelecting(), 0);

        // A reload that brings the selected message again keeps it.
        s->enterSelection(held(ids.last()));
        s->ctl()->reload();
        QTRY_VERIFY(!s->ctl()->loading());
        QCOMPARE(s->selectedIds(), QSet<qint64>{ids.last()});
        QCOMPARE(s->header()->mode(), ChatHeader::Mode::Selection);
        QCOMPARE(s->header()->findChild<QLabel *>(QStringLiteral("selectionCount"))->text(), QStringLiteral("1"));
    }

    // "Last seen … ago" follows the clock while nothing about the peer changes.
    void lastSeenAgesWithTheClock()
    {
        r->timings.headerClockMs = 100;
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        format::setClock([&now] { return now; });
        const auto restore = qScopeGuard([] { format::setClock({}); });
        ChatScreen *s = r->open(r->world.quietChat);
        QVERIFY(s);
        auto *status = s->findChild<QLabel *>(QStringLiteral("chatStatus"));
        QVERIFY(status);
        User *peer = inside(r->ctx.client).users().find(r->world.other);
        QVERIFY(peer);
        peer->online = false;
        peer->lastSeen = now / 1000 - 4 * 60;
        Q_EMIT r->ctx.client->userChanged(r->world.other, allUserChanges);
        QTRY_COMPARE(status->text(), QStringLiteral("last seen 4 min ago"));
        now += 3 * 60 * 1000;
        QTRY_COMPARE(status->text(), QStringLiteral("last seen 7 min ago"));
    }

    void longJumpAndBack()
    {
        ChatScreen *s = r->open(r->world.longChat);
        QVERIFY(s);
        const QList<qint64> ids = r->server.messageIds(r->world.longChat);
        const qint64 target = ids[ids.size() - 5000];
        r->nav.openChat(r->world.longChat, target); // a focus request, as the shell hands it on
        QTRY_COMPARE(s->flashId(), std::optional<qint64>(target));
        QVERIFY(!r->nav.focus()); // consumed
        QVERIFY(s->ctl()->hasNewer());
        const int h = s->list()->height();
        QTRY_VERIFY(rowOf(s, target).isValid());
        QVERIFY(qAbs(rowOf(s, target).bottom() + 1 - (h - 0.4 * h)) <= 1);
        s->grab().save(galleryDir() + QStringLiteral("/conversation_jump.png"));
        QTRY_VERIFY(!s->flashId()); // the highlight ends
        // Back: the detached window reloads the newest page and shows its bottom.
        QTest::mouseClick(s->findChild<DownButton *>(QStringLiteral("toBottom")), Qt::LeftButton);
        QTRY_VERIFY(!s->ctl()->hasNewer());
        QTRY_COMPARE(s->ctl()->messages().last()->id, ids.last());
        QTRY_VERIFY(rowOf(s, ids.last()).isValid());
        QTRY_VERIFY(s->atBottom());
        QVERIFY(s->list()->rect().contains(rowOf(s, ids.last())));
    }

    void panelAndDrops()
    {
        ChatScreen *s = r->open(r->world.channel);
        QVERIFY(s);
        QCOMPARE(s->panel(), BottomPanel::Mute);
        auto *button = s->findChild<QAbstractButton *>(QStringLiteral("panelButton"));
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Mute"));
        QVERIFY(!s->findChild<QWidget *>(QStringLiteral("composer")));
        // A subscriber may not send: drags are ignored and no overlay shows.
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("one.txt")), b = dir.filePath(QStringLiteral("two.txt"));
        for (const QString &p : {a, b}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(b)});
        QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s, &refused);
        QVERIFY(!refused.isAccepted());
        QVERIFY(!s->dragging());
        // The peer's own chat takes them: two files in order, the folder left out.
        // In a window with a route stack, where the send preview can show.
        ChatScreen *q = r->open(r->world.quietChat);
        QVERIFY(q);
        common::RootView window;
        window.resize(760, 600);
        window.setHome(r->screen.release());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(q->panel(), BottomPanel::Composer);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(q, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(q->dragging());
        QVERIFY(q->findChild<QWidget *>(QStringLiteral("dropOverlay"))->isVisible());
        q->grab().save(galleryDir() + QStringLiteral("/conversation_drop.png"));
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(q, &drop);
        QVERIFY(!q->dragging());
        attach::SendPreview *preview = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((preview = window.findChild<attach::SendPreview *>()) && preview->isVisible(), 8000);
        QStringList sent;
        for (const attach::PreparedMedia &m : preview->items())
            sent.append(m.sourcePath);
        QCOMPARE(sent, (QStringList{a, b}));
        // Cancelled, the preview sends nothing, and the drop's send ends with it (a send
        // still waiting on its preview when the process ends is never finished).
        QPointer<attach::SendPreview> gone(preview);
        common::closeRoute(preview);
        QTRY_VERIFY(!gone);
        QVERIFY(r->ctx.client->pendingIn(r->world.quietChat).isEmpty());
    }

private:
    std::unique_ptr<Rig> r;
};

QTEST_MAIN(TestChatScreen)
#include "tst_chat_screen.moc"
