// The open conversation following what changes around it, against the local test server:
// the list follows each change of its window, read and delivery marks reach the ticks of
// the rows in view, a retried load that fails
// again shows its own error, the group's online count lands in the chat, the text size and
// the language reach open rows, the start of a short history sits at the top, and the
// floating day label steps aside for the day's own pill.

#include "../chats/chats_rig.h"
#include "list_follows.h"

#include "ui/nav.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/list_overlays.h"
#include "ui/screens/conversation/message_row.h"
#include "ui/theme.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/message_text.h"
#include "ui/widgets/ticks.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

using namespace conversation;

namespace {

struct World {
    qint64 peer = 0, other = 0;
    qint64 privateChat = 0, group = 0, saved = 0;
    qint64 history = 0; // a group: 3 own messages, then 30 unread from the peer
    qint64 broken = 0;  // a group whose window the tests make fail
};

struct Rig {
    Rig()
    {
        if (!server.start())
            qFatal("test server did not start");
        world.peer = server.createUser(QStringLiteral("Anna Peer")).userId;
        world.other = server.createUser(QStringLiteral("Boris Other")).userId;
        server.setNewAccountHook([this](qint64 me) {
            World &w = world;
            w.privateChat = server.privateChat(me, w.peer);
            w.group = server.createGroup(me, QStringLiteral("Crew"), {w.peer, w.other});
            w.saved = server.privateChat(me, me);
            for (qint64 chat : {w.privateChat, w.group, w.saved})
                for (int i = 0; i < 6; ++i)
                    server.sendMessage(me, chat, QStringLiteral("Mine %1").arg(i));
            w.history = server.createGroup(w.peer, QStringLiteral("History"), {me});
            for (int i = 0; i < 3; ++i)
                server.sendMessage(me, w.history, QStringLiteral("Early %1").arg(i));
            for (int i = 0; i < 30; ++i)
                server.sendMessage(w.peer, w.history, QStringLiteral("Unread %1").arg(i));
            w.broken = server.createGroup(w.peer, QStringLiteral("Broken"), {me});
            server.sendMessage(w.peer, w.broken, QStringLiteral("hello"));
        });
        rig = std::make_unique<ClientRig>(&server);
        rig->startOnline(testwait::ceiling(20000));
        ctx.client = rig->client.get();
        ctx.files = ctx.client->files();
        ctx.nav = &nav;
        ctx.isForeground = [] { return true; };
        ready = ctx.client->conn() == ConnState::online
                && testwait::until([this] { return ctx.client->chats().find(world.broken); }, 8000);
    }

    ChatScreen *open(qint64 chatId, bool waitForMessages = true)
    {
        screen.reset();
        ChatScreenTimings timings;
        timings.scrollBarMs = 150;
        auto *s = new ChatScreen(ctx, chatId, true, timings);
        s->resize(760, 600);
        s->show();
        if (!QTest::qWaitForWindowExposed(s))
            qWarning("screen not exposed");
        screen.reset(s);
        // Loaded, the reset's offset applied from the event loop: the rows stand in the view.
        if (waitForMessages
            && !testwait::until(
                    [s] {
                        return !s->ctl()->messages().isEmpty() && !s->ctl()->loading()
                                && !s->list()->messagesInView().isEmpty();
                    },
                    8000))
            return nullptr;
        return s;
    }

    bool ready = false;

    testserver::TestServer server;
    World world;
    std::unique_ptr<ClientRig> rig;
    Nav nav;
    UiContext ctx;
    std::unique_ptr<ChatScreen> screen;
};

// The message rows of the live rows inside the view.
QList<MessageRow *> rowsInView(ChatScreen *s)
{
    QList<MessageRow *> out;
    const QRect view = s->list()->rect();
    for (QWidget *w : s->list()->liveRows())
        if (w->isVisible() && w->geometry().intersects(view))
            if (auto *row = w->findChild<MessageRow *>())
                out.append(row);
    return out;
}

MessageRow *rowOf(ChatScreen *s, qint64 id)
{
    for (QWidget *w : s->list()->liveRows())
        if (w->property("messageId").toLongLong() == id)
            return w->findChild<MessageRow *>();
    return nullptr;
}

} // namespace

class TestChatScreenLive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init()
    {
        if (QByteArray(QTest::currentTestFunction()) != "dayLabelStaysCentred") {
            r = std::make_unique<Rig>();
            QVERIFY2(r->ready, "the client did not get online with its chats");
        }
    }
    void cleanup()
    {
        r.reset();
        L::setLanguage(QStringLiteral("en"));
    }

    // The user's own messages in view, each mark moving past them: the ticks turn in
    // place, without the rows being made again.
    void ticksFollowTheMarks_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        using K = shared::TickKind;
        QTest::newRow("private, read") << "private"
                                       << "read" << int(K::Single) << int(K::DoubleRead);
        QTest::newRow("private, delivered") << "private"
                                            << "delivered" << int(K::Single) << int(K::DoubleDelivered);
        QTest::newRow("group, read") << "group"
                                     << "read" << int(K::Single) << int(K::DoubleRead);
        // Delivery counts in private chats only.
        QTest::newRow("group, delivered") << "group"
                                          << "delivered" << int(K::Single) << int(K::Single);
        QTest::newRow("saved, read") << "saved"
                                     << "read" << int(K::DoubleSaved) << int(K::DoubleSaved);
    }
    void ticksFollowTheMarks()
    {
        QFETCH(QString, chat);
        QFETCH(QString, mark);
        QFETCH(int, before);
        QFETCH(int, after);
        const World &w = r->world;
        const qint64 chatId = chat == u"private" ? w.privateChat : chat == u"group" ? w.group : w.saved;
        ChatScreen *s = r->open(chatId);
        QVERIFY(s);
        QTRY_VERIFY(!rowsInView(s).isEmpty());
        QList<MessageRow *> rows = rowsInView(s);
        rows.removeIf([](MessageRow *row) { return row->message()->type == MessageType::service; }); // "group created"
        QVERIFY(rows.size() >= 3);
        QList<message_text::MessageText *> texts;
        for (MessageRow *row : rows) {
            QVERIFY(row->out());
            QCOMPARE(int(shared::ticksKind(*row->message(), row->chat())), before);
            texts.append(row->textView());
        }
        const qint64 last = r->server.messageIds(chatId).last();
        const qint64 reader = chat == u"saved" ? r->rig->userId() : w.peer;
        if (mark == u"read")
            r->server.markRead(reader, chatId, last);
        else
            r->server.ackDelivered(reader, chatId, last);
        const auto marked = [&] {
            const Chat *c = r->ctx.client->chats().find(chatId);
            return c && (mark == u"read" ? c->readOutboxMax : c->deliveredMax) >= last;
        };
        if (after != before) {
            QTRY_VERIFY(marked());
        } else {
            // A mark that changes nothing here (or never comes): a message elsewhere, sent
            // after it, reaches the client after it would have.
            r->server.sendMessage(w.peer, w.history, QStringLiteral("after the mark"));
            QTRY_COMPARE(r->ctx.client->chats().find(w.history)->lastMessage->text, QStringLiteral("after the mark"));
        }
        for (int i = 0; i < rows.size(); ++i) {
            QTRY_COMPARE(int(shared::ticksKind(*rows[i]->message(), rows[i]->chat())), after);
            QCOMPARE(rows[i]->textView(), texts[i]); // refreshed, not made again
        }
        for (MessageRow *row : rows)
            QVERIFY(rowsInView(s).contains(row));
    }

    // A retry that fails otherwise than the first load shows the new error.
    // Changes of the window reported one at a time, each checked against a sync of the
    // whole window: messages replaced, removed and added at the end, and the user's own
    // message failing in place, then confirmed by the server's copy.
    void listFollowsEachChange_data()
    {
        QTest::addColumn<QByteArray>("steps");
        // e: an edit in view, r: reactions in view, d: a deletion in view, o: the oldest
        // deleted, m: three deleted at once, i: an incoming message, p: a message of the
        // user's own added, x: it fails, c: the server's copy confirms it.
        QTest::newRow("edit") << QByteArray("e");
        QTest::newRow("reactions") << QByteArray("r");
        QTest::newRow("deletion in view") << QByteArray("d");
        QTest::newRow("oldest deleted") << QByteArray("o");
        QTest::newRow("several deleted at once") << QByteArray("m");
        QTest::newRow("incoming, then edited") << QByteArray("ie");
        QTest::newRow("own message fails, then confirmed") << QByteArray("pxc");
        QTest::newRow("one after another") << QByteArray("ridpeoxcim");
    }
    void listFollowsEachChange()
    {
        QFETCH(QByteArray, steps);
        ChatScreen *s = r->open(r->world.history);
        QVERIFY(s);
        ChatController &ctl = *s->ctl();
        QTRY_VERIFY(!s->list()->messagesInView().isEmpty());
        verifyListFollows(s);
        if (QTest::currentTestFailed())
            return;
        const auto middleInView = [s] {
            const QList<MessagePtr> v = s->list()->messagesInView();
            return v[v.size() / 2];
        };
        const auto lastSent = [&ctl] { return ctl.messages()[inside(ctl).confirmedCount() - 1]; };
        qint64 nextId = lastSent()->id + 1000;
        MessagePtr own;
        for (char step : steps) {
            switch (step) {
            case 'e': {
                Message m = *middleInView();
                m.text = QStringLiteral("Edited, and long enough now to run over more than one line of the "
                                        "bubble at this width, which changes the row's height");
                m.edited = m.date + 1000;
                ctl.onMessageChanged(m);
                break;
            }
            case 'r':
                ctl.onReactions(middleInView()->id, [](Message &m) {
                    m.reactions.append({QStringLiteral("👍"), 2, true});
                });
                break;
            case 'd':
                ctl.onMessagesDeleted({middleInView()->id});
                break;
            case 'o':
                ctl.onMessagesDeleted({ctl.messages().first()->id});
                break;
            case 'm':
                ctl.onMessagesDeleted(
                        {ctl.messages()[1]->id, ctl.messages()[ctl.messages().size() / 2]->id, lastSent()->id});
                break;
            case 'i': {
                auto m = std::make_shared<Message>(*lastSent());
                m->id = nextId++;
                m->senderId = r->world.peer;
                m->date += 1000;
                m->text = QStringLiteral("Incoming");
                m->clientId.clear();
                m->reactions.clear();
                ctl.onServerMessage(m);
                break;
            }
            case 'p':
                own = std::make_shared<Message>();
                own->chatId = ctl.chatId();
                own->senderId = r->ctx.meId();
                own->date = QDateTime::currentMSecsSinceEpoch();
                own->text = QStringLiteral("Mine, on its way");
                own->clientId = QStringLiteral("list-follows-1");
                own->state = SendState::sending;
                ctl.onPendingAdded(own);
                break;
            case 'x':
                own->state = SendState::failed;
                own->error = QStringLiteral("no route");
                ctl.onPendingChanged(own);
                break;
            case 'c': {
                auto m = std::make_shared<Message>(*own);
                m->id = nextId++;
                m->state = SendState::sent;
                m->error.clear();
                ctl.onServerMessage(m);
                break;
            }
            }
            // At once: the list follows within the change, and what the screen leaves for
            // the event loop (a jump to the bottom) moves it on from there.
            verifyListFollows(s);
            if (QTest::currentTestFailed()) {
                qWarning("after step %c", step);
                return;
            }
            for (int i = 0; i < 2; ++i)
                QCoreApplication::processEvents();
        }
    }

    void loadErrorShowsTheLatestError()
    {
        const qint64 id = r->world.broken;
        const QString path = QStringLiteral("/api/v1/chats/%1/messages").arg(id);
        r->server.failRequests(500, QStringLiteral("e1"), testserver::Match(path, QStringLiteral("GET")),
                               QStringLiteral("First failure"));
        ChatScreen *s = r->open(id, false);
        QTRY_VERIFY(s->ctl()->error());
        auto *view = s->findChild<shared::EmptyState *>(QStringLiteral("loadError"));
        QTRY_VERIFY(view && view->isVisible());
        QCOMPARE(view->subtitle(), *s->ctl()->error());
        const QString first = view->subtitle();
        r->server.failRequests(500, QStringLiteral("e2"), testserver::Match(path, QStringLiteral("GET")),
                               QStringLiteral("Second failure"));
        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("retry")), Qt::LeftButton);
        QTRY_VERIFY(s->ctl()->error() && *s->ctl()->error() != first);
        QTRY_COMPARE(view->subtitle(), *s->ctl()->error());
        QVERIFY(view->subtitle().contains(QStringLiteral("Second failure")));
        // The third try works: the list replaces the error view.
        QTest::mouseClick(view->findChild<QAbstractButton *>(QStringLiteral("retry")), Qt::LeftButton);
        QTRY_VERIFY(!s->ctl()->messages().isEmpty());
        QTRY_VERIFY(s->list()->isVisible());
    }

    // The group's online count lands in the chat's record; a refused request leaves it.
    void onlineCountInTheChat()
    {
        const qint64 id = r->world.group;
        r->server.setOnline(r->world.peer, true);
        QVERIFY(r->open(id));
        const qint64 expected
                = r->server.chatJson(id, r->rig->userId()).value(QStringLiteral("online_count")).toInteger();
        QVERIFY(expected > 0);
        QTRY_COMPARE(r->ctx.client->chats().find(id)->onlineCount, expected);
        r->screen.reset();
        r->server.setOnline(r->world.peer, false);
        r->server.failRequests(403, QStringLiteral("forbidden"),
                               testserver::Match(QStringLiteral("/api/v1/chats/%1").arg(id), QStringLiteral("GET"), 5),
                               QStringLiteral("No"));
        const QString path = QStringLiteral("/api/v1/chats/%1").arg(id);
        const auto asked = [&] {
            int n = 0;
            for (const testserver::LoggedRequest &q : r->server.requests(path))
                n += q.path == path;
            return n;
        };
        const int before = asked();
        r->open(id, false); // its window may be refused as well
        QTRY_VERIFY(asked() > before);
        // The refusal was answered before this later round trip: the client has had it.
        await(inside(r->ctx.client).api()->get(QStringLiteral("/api/v1/me")));
        QCOMPARE(r->ctx.client->chats().find(id)->onlineCount, expected);
    }

    // The rows of an open chat follow the text size and the language.
    void openRowsFollowTextSizeAndLanguage()
    {
        theme::ThemeService themes;
        themes.setApplyToApplication(false);
        themes.apply(theme::ThemeService::Mode::light, 0, 15);
        r->ctx.theme = &themes;
        const qint64 id = r->world.privateChat;
        const qint64 edited = r->server.messageIds(id).last();
        r->server.editMessage(r->rig->userId(), edited, QStringLiteral("Mine, edited"));
        ChatScreen *s = r->open(id);
        QVERIFY(s);
        QTRY_VERIFY(rowOf(s, edited) && rowOf(s, edited)->message()->edited != 0);
        MessageRow *row = rowOf(s, edited);
        QCOMPARE(theme::lineHeight(row->textView()->content().style.font, 1), 15.0);
        const int height = row->height();
        themes.apply(theme::ThemeService::Mode::light, 0, 20);
        QTRY_COMPARE(theme::lineHeight(rowOf(s, edited)->textView()->content().style.font, 1), 20.0);
        QVERIFY(rowOf(s, edited)->height() > height);
        const qreal englishMeta = rowOf(s, edited)->layout().metaWidth;
        L::setLanguage(QStringLiteral("ru"));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(s->list(), &change);
        QTRY_VERIFY(rowOf(s, edited)->layout().metaWidth != englishMeta); // "изм." for "edited"
        r->screen.reset();
        r->ctx.theme = nullptr;
    }

    // Scrolled to the start of a group opened at its unread mark: the history starts at
    // the top of the view, no blank space above it.
    void startOfAShortUpperPartAtTheTop()
    {
        const qint64 id = r->world.history;
        ChatScreen *s = r->open(id);
        QVERIFY(s);
        QVERIFY(s->ctl()->unreadAnchor());
        QVERIFY(!s->ctl()->hasOlder());
        const qint64 first = r->server.messageIds(id).first();
        s->list()->jumpTo(s->list()->geometry().maxExtent());
        QTRY_VERIFY(rowOf(s, first));
        const QWidget *item = rowOf(s, first)->parentWidget();
        QCOMPARE(item->geometry().top(), int(AnchoredListGeometry::kTopSlot));
    }

    // The floating day label is not drawn over or beside the day's own pill at the top;
    // further down it shows, centred 6 px below the list's top.
    void dayLabelStepsAsideForTheDayPill()
    {
        ChatScreen *s = r->open(r->world.history);
        QVERIFY(s);
        s->list()->jumpTo(s->list()->geometry().maxExtent());
        auto *label = s->findChild<DayLabel *>(QStringLiteral("dayLabel"));
        QVERIFY(label);
        QTRY_VERIFY(s->dayShown());
        QCOMPARE(s->dayLabel(), QStringLiteral("Today"));
        QVERIFY(!label->isVisible());
        s->list()->jumpTo(s->list()->geometry().maxExtent() - 400);
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->opacity(), 1.0);
        QCOMPARE(label->geometry().top(), s->list()->QWidget::geometry().top() + DayLabel::kTop);
        QVERIFY(std::abs(label->geometry().center().x() - s->list()->QWidget::geometry().center().x()) <= 1);
    }

    // The scroll bar lies over the outgoing bubbles' tails only while the list scrolls.
    void scrollBarOnlyWhileScrolling()
    {
        ChatScreen *s = r->open(r->world.history);
        QVERIFY(s);
        QScrollBar *bar = s->list()->scrollBar();
        QVERIFY(!bar->isVisible());
        const QPoint at = s->list()->rect().center();
        QWheelEvent wheel(at, s->list()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(s->list(), &wheel);
        QVERIFY(bar->isVisible());
        QTRY_VERIFY(!bar->isVisible());
        // Rows arriving or measured move the bar's value but do not show it.
        r->server.sendMessage(r->world.peer, r->world.history, QStringLiteral("one more"));
        QTRY_COMPARE(s->ctl()->messages().last()->text, QStringLiteral("one more"));
        QVERIFY(!bar->isVisible());
    }

    // Through new texts of every width and the fade-out, the label stays centred 6 px
    // below the top of the area it was placed in.
    void dayLabelStaysCentred()
    {
        QWidget area;
        area.resize(700, 500);
        auto *label = new DayLabel(0, &area);
        const QRect box(0, 0, 700, 500);
        label->place(box);
        for (const char *text : {"Today", "Yesterday", "Wednesday, 12 March 2025", "Today", "5 May"}) {
            label->set(QString::fromUtf8(text), true);
            QCOMPARE(label->geometry().top(), DayLabel::kTop);
            QVERIFY2(std::abs(label->geometry().center().x() - box.center().x()) <= 1, text);
        }
        label->set(QStringLiteral("5 May"), false);
        QVERIFY(std::abs(label->geometry().center().x() - box.center().x()) <= 1);
        // A new area (a resize) is followed by later texts too.
        const QRect wider(0, 0, 900, 500);
        label->place(wider);
        label->set(QStringLiteral("Yesterday"), true);
        QVERIFY(std::abs(label->geometry().center().x() - wider.center().x()) <= 1);
    }

private:
    std::unique_ptr<Rig> r;
};

QTEST_MAIN(TestChatScreenLive)
#include "tst_chat_screen_live.moc"
