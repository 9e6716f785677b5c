// The message actions against the local test server, in a root view as the program has
// it: forwarding three selected messages, reacting from the menu's bar and the full
// picker beside another user's reaction and listing who reacted, deleting for everyone,
// the selection's slots on every row, and a photo tap opening the viewer.

#include "../chats/chats_rig.h"
#include "../gallery.h"

#include "core/app.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/screens/chats/chats_pages.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/message_actions.h"
#include "ui/screens/conversation/message_actions_rules.h"
#include "ui/screens/conversation/message_row.h"
#include "ui/screens/media/media_pages.h"
#include "ui/screens/media/media_viewer.h"
#include "ui/widgets/emoji_panel.h"
#include "ui/widgets/menus.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace conversation;

namespace {

struct Rig {
    Rig()
    {
        if (!server.start())
            qFatal("test server did not start");
        peer = server.createUser(QStringLiteral("Anna Peer")).userId;
        server.setNewAccountHook([this](qint64 me) {
            chat = server.privateChat(me, peer);
            for (int i = 1; i <= 3; ++i)
                server.sendMessage(me, chat, QStringLiteral("Mine %1").arg(i));
            server.sendMessage(peer, chat, QStringLiteral("From Anna"));
            testserver::OutgoingMessage photos;
            photos.text = QStringLiteral("Two photos");
            for (const char *name : {"one.png", "two.png"}) {
                QImage img(320, 240, QImage::Format_RGB32);
                img.fill(QColor(0x3a7bd5));
                QByteArray bytes;
                QBuffer buf(&bytes);
                buf.open(QIODevice::WriteOnly);
                img.save(&buf, "PNG");
                const QString id = server.addFile(bytes, QString::fromLatin1(name), QStringLiteral("image/png"));
                photos.media.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("photo")},
                                                {QStringLiteral("file_id"), id},
                                                {QStringLiteral("name"), QString::fromLatin1(name)},
                                                {QStringLiteral("w"), 320},
                                                {QStringLiteral("h"), 240}});
            }
            server.sendMessage(peer, chat, photos);
            target = server.createGroup(me, QStringLiteral("Target group"), {peer});
        });
        rig = std::make_unique<ClientRig>(&server);
        rig->startOnline(testwait::ceiling(20000));
        ctx.client = rig->client.get();
        ctx.files = ctx.client->files();
        ctx.nav = &nav;
        chats::registerPages(registry);
        media::registerPages(registry);
        ctx.pages = &registry;
        nav.setRootStack(root.stack());
        const bool chats = testwait::until([this] { return ctx.client->chats().find(target); }, 8000);
        root.resize(800, 700);
        screen = new ChatScreen(ctx, chat, true);
        root.setHome(screen);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Loaded, the reset's offset applied from the event loop: the rows stand in the view.
        ready = chats
                && testwait::until(
                        [this] {
                            return screen->ctl()->messages().size() >= 5 && !screen->ctl()->loading()
                                    && !screen->list()->messagesInView().isEmpty();
                        },
                        8000);
    }
    bool ready = false;
    qint64 me() const { return rig->userId(); }
    MessagePtr byText(const QString &text) const
    {
        for (const MessagePtr &m : screen->ctl()->messages())
            if (m->text == text)
                return m;
        return nullptr;
    }
    common::Route *top() const { return root.stack()->top(); }
    QPoint centre() const { return root.mapToGlobal(QPoint(300, 300)); }

    testserver::TestServer server;
    qint64 peer = 0, chat = 0, target = 0;
    std::unique_ptr<ClientRig> rig;
    Nav nav;
    pages::Registry registry;
    UiContext ctx;
    common::RootView root;
    ChatScreen *screen = nullptr;
};

// The row of `entry` in the menu of `m` as the screen would build it.
int rowOf(const Rig &r, const MessagePtr &m, actions::MenuEntry entry)
{
    const actions::MenuPlan plan = actions::menuPlan(*m, *r.ctx.client->chats().find(r.chat), r.me(),
                                                     {QDateTime::currentMSecsSinceEpoch(), r.ctx.client->editWindow()});
    return int(plan.entries.indexOf(entry));
}

} // namespace

class TestMessageActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void cleanup()
    {
        // The routes taken down with the window hand their results to the event loop; the
        // pages awaiting them finish here instead of staying suspended past the last test.
        QCoreApplication::sendPostedEvents();
    }

    void forwardsThreeSelectedInOrderAndOpensTheTarget()
    {
        Rig r;
        QVERIFY2(r.ready, "the chat did not open");
        QSignalSpy changes(r.screen, &ChatScreen::selectionChanged);
        const MessagePtr m1 = r.byText(QStringLiteral("Mine 1")), m2 = r.byText(QStringLiteral("Mine 2")),
                         m3 = r.byText(QStringLiteral("Mine 3"));
        QVERIFY(m1 && m2 && m3);
        r.screen->enterSelection(m3);
        r.screen->toggleSelected(m1);
        r.screen->toggleSelected(m2);
        QVERIFY(r.screen->selecting());
        QCOMPARE(changes.size(), 3);
        QCOMPARE(r.screen->selectedIds(), (QSet<qint64>{m1->id, m2->id, m3->id}));
        // Every row shows its selection slot while selecting, not only the selected ones.
        QTRY_VERIFY(!r.screen->list()->liveRows().isEmpty());
        for (QWidget *w : r.screen->list()->liveRows())
            if (auto *row = w->findChild<MessageRow *>(); row && w->isVisible())
                QVERIFY(row->selecting());
        r.root.grab().save(galleryDir() + QStringLiteral("/message_selection.png"));

        // The picker gives the target group.
        const Chat target = *r.ctx.client->chats().find(r.target);
        r.registry.add<pages::ChatPicker>([target](QWidget *, UiContext, pages::ChatPicker p) -> QCoro::Task<std::any> {
            if (p.title != QStringLiteral("Forward to…"))
                co_return std::any();
            co_return std::any(target);
        });
        r.server.clearRequests();
        r.screen->forwardSelected();
        // After the group's service message, the three copies in id order.
        QTRY_COMPARE_WITH_TIMEOUT(r.server.messageIds(r.target).size(), 4, 8000);
        QStringList texts;
        for (qint64 id : r.server.messageIds(r.target).mid(1))
            texts << r.server.messageJson(id, r.me()).value(QStringLiteral("text")).toString();
        QCOMPARE(texts, (QStringList{QStringLiteral("Mine 1"), QStringLiteral("Mine 2"), QStringLiteral("Mine 3")}));
        const QList<testserver::LoggedRequest> sent
                = r.server.requests(QStringLiteral("/api/v1/chats/%1/forward").arg(r.target));
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().json();
        QCOMPARE(body.keys().size(), 3);
        QCOMPARE(body.value(QStringLiteral("from_chat_id")).toInteger(), r.chat);
        QCOMPARE(body.value(QStringLiteral("ids")).toArray(), (QJsonArray{m1->id, m2->id, m3->id}));
        const QJsonArray cids = body.value(QStringLiteral("client_ids")).toArray();
        QCOMPARE(cids.size(), 3);
        QSet<QString> distinct;
        for (const auto &c : cids) {
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{24}$")).match(c.toString()).hasMatch());
            distinct.insert(c.toString());
        }
        QCOMPARE(distinct.size(), 3);
        QTRY_VERIFY(!r.screen->selecting());
        QCOMPARE(r.nav.chat(), std::optional<qint64>(r.target));
    }

    // The server stores the three copies and the answer is lost, with or without the
    // socket: the copies arrive, so the forward ends as after an answer, without an error,
    // and each copy is in the target once.
    void forwardWithLostAnswerEndsAsAnswered_data()
    {
        QTest::addColumn<bool>("socketDropped");
        QTest::newRow("socket kept") << false;
        QTest::newRow("socket dropped") << true;
    }
    void forwardWithLostAnswerEndsAsAnswered()
    {
        QFETCH(bool, socketDropped);
        Rig r;
        const MessagePtr m1 = r.byText(QStringLiteral("Mine 1")), m2 = r.byText(QStringLiteral("Mine 2")),
                         m3 = r.byText(QStringLiteral("Mine 3"));
        QVERIFY(m1 && m2 && m3);
        r.screen->enterSelection(m1);
        r.screen->toggleSelected(m2);
        r.screen->toggleSelected(m3);
        const Chat target = *r.ctx.client->chats().find(r.target);
        r.registry.add<pages::ChatPicker>([target](QWidget *, UiContext, pages::ChatPicker) -> QCoro::Task<std::any> {
            co_return std::any(target);
        });
        const QString path = QStringLiteral("/api/v1/chats/%1/forward").arg(r.target);
        r.server.dropReplyAfterHandling(testserver::Match(path, QStringLiteral("POST"), 3));
        QObject listening;
        if (socketDropped)
            connect(&r.server, &testserver::TestServer::requestReceived, &listening,
                    [&r, path](const QString &, const QString &p) {
                        if (p == path)
                            r.server.dropSockets(r.me());
                    });
        r.screen->forwardSelected();
        QTRY_VERIFY_WITH_TIMEOUT(!r.screen->selecting(), 15000);
        QCOMPARE(r.nav.chat(), std::optional<qint64>(r.target));
        QCOMPARE(r.root.toasts()->currentText(), QString());
        const QList<testserver::LoggedRequest> sent = r.server.requests(path);
        QVERIFY(!sent.isEmpty());
        const QJsonArray cids = sent.first().json().value(QStringLiteral("client_ids")).toArray();
        for (const testserver::LoggedRequest &req : sent)
            QCOMPARE(req.json().value(QStringLiteral("client_ids")).toArray(), cids);
        QCOMPARE(r.server.messageIds(r.target).size(), 4); // the group's service message, then the copies
    }

    void reactsFromTheBarAndThePickerAndListsWhoReacted()
    {
        Rig r;
        QVERIFY2(r.ready, "the chat did not open");
        const MessagePtr anna = r.byText(QStringLiteral("From Anna"));
        QVERIFY(anna);
        actions::openMenu(r.screen, anna, r.centre());
        auto *menu = qobject_cast<menus::MenuRoute *>(r.top());
        QVERIFY(menu && menu->hasBar() && menu->hasMore());
        r.root.grab().save(galleryDir() + QStringLiteral("/message_menu.png"));
        menu->tapEmoji(0);
        const QString first = menus::quickReactions().first();
        // The other side reacts too, from its own account.
        r.server.react(r.peer, anna->id, QStringLiteral("🎉"));
        const auto held = [&r, anna] {
            const int i = r.screen->ctl()->indexOfId(anna->id);
            return i >= 0 ? r.screen->ctl()->messages()[i] : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(held() && held()->reactions.size() == 2, 8000);

        // The menu now offers "Reactions": the sheet lists both users with their emoji.
        actions::openMenu(r.screen, held(), r.centre());
        menu = qobject_cast<menus::MenuRoute *>(r.top());
        QVERIFY(menu);
        const int row = rowOf(r, held(), actions::MenuEntry::Reactions);
        QVERIFY(row > 0);
        menu->tapRow(row);
        QWidget *list = nullptr;
        QTRY_VERIFY((list = r.root.findChild<QWidget *>(QLatin1String(actions::kReactionsList))));
        QStringList names;
        for (QLabel *l : list->findChildren<QLabel *>(QStringLiteral("name")))
            names << l->text();
        QCOMPARE(names.size(), 2);
        QVERIFY(names.contains(QStringLiteral("Anna Peer")));
        QVERIFY(names.contains(r.ctx.client->userName(r.me())));
        r.root.grab().save(galleryDir() + QStringLiteral("/message_reactions_list.png"));
        common::closeRoute(list);
        QTRY_VERIFY(!r.root.findChild<QWidget *>(QLatin1String(actions::kReactionsList)));

        // The full picker: the emoji panel at its reaction height; a pick replaces the own reaction.
        actions::openMenu(r.screen, held(), r.centre());
        menu = qobject_cast<menus::MenuRoute *>(r.top());
        menu->tapMore();
        EmojiPanel *panel = nullptr;
        QTRY_VERIFY((panel = r.root.findChild<EmojiPanel *>()));
        QCOMPARE(panel->height(), int(emoji::kReactionPanelHeight));
        // The first open checks which emoji the fonts draw, on a worker: seconds on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(panel->loaded(), 30000);
        QCoreApplication::processEvents(); // its rows placed before the picture
        r.root.grab().save(galleryDir() + QStringLiteral("/message_reaction_picker.png"));
        panel->pick(QStringLiteral("🔥"));
        QTRY_VERIFY_WITH_TIMEOUT(
                held()->reactions.size() == 2
                        && std::any_of(held()->reactions.begin(), held()->reactions.end(),
                                       [](const Reaction &x) { return x.me && x.emoji == QStringLiteral("🔥"); }),
                8000);
        QVERIFY(std::none_of(held()->reactions.begin(), held()->reactions.end(),
                             [&first](const Reaction &x) { return x.emoji == first; }));
    }

    // However many reacted, every row of the sheet can be reached: it is as tall as the
    // list while the window allows and scrolls beyond that.
    void whoReactedScrollsThroughThirty()
    {
        Rig r;
        const MessagePtr anna = r.byText(QStringLiteral("From Anna"));
        QVERIFY(anna);
        QList<qint64> people{r.peer};
        for (int i = 1; i < 30; ++i)
            people << r.server.createUser(QStringLiteral("Reader %1").arg(i, 2, 10, QLatin1Char('0'))).userId;
        for (qint64 id : std::as_const(people))
            r.server.react(id, anna->id, QStringLiteral("👍"));
        app::spawn(QStringLiteral("test"), actions::showReactions(r.screen, anna));
        QScrollArea *scroll = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((scroll = r.root.findChild<QScrollArea *>(QLatin1String(actions::kReactionsScroll))),
                                 8000);
        QWidget *list = scroll->widget();
        QCOMPARE(list->objectName(), QLatin1String(actions::kReactionsList));
        const QList<QAbstractButton *> rows = list->findChildren<QAbstractButton *>();
        QCOMPARE(rows.size(), 30);
        // The sheet stays inside the window and shows the first rows; the last is beyond.
        QTRY_VERIFY(scroll->isVisible() && scroll->height() > 0);
        const QRect sheet(scroll->mapTo(&r.root, QPoint(0, 0)), scroll->size());
        QVERIFY(r.root.rect().contains(sheet));
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QAbstractButton *last = rows.last();
        const auto inView = [scroll](QWidget *row) {
            const QRect inViewport(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
            return scroll->viewport()->rect().contains(inViewport);
        };
        QVERIFY(inView(rows.first()));
        QVERIFY(!inView(last));
        r.root.grab().save(galleryDir() + QStringLiteral("/message_reactions_30_top.png"));
        // The wheel brings the last one into view.
        for (int i = 0; i < 40 && !inView(last); ++i) {
            QWheelEvent wheel(QPointF(scroll->viewport()->rect().center()),
                              scroll->viewport()->mapToGlobal(QPointF(scroll->viewport()->rect().center())), {},
                              {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(scroll->viewport(), &wheel);
        }
        QVERIFY(inView(last));
        QCOMPARE(last->findChild<QLabel *>(QStringLiteral("name"))->text().isEmpty(), false);
        r.root.grab().save(galleryDir() + QStringLiteral("/message_reactions_30_end.png"));
        common::closeRoute(list);
        QTRY_VERIFY(!r.root.findChild<QWidget *>(QLatin1String(actions::kReactionsList)));
    }

    void deletesForEveryoneInAPrivateChat()
    {
        Rig r;
        QVERIFY2(r.ready, "the chat did not open");
        const MessagePtr m = r.byText(QStringLiteral("Mine 2"));
        app::spawn(QStringLiteral("test"), actions::del(r.screen, {m}));
        QCheckBox *box = nullptr;
        QTRY_VERIFY((box = r.root.findChild<QCheckBox *>(QLatin1String(actions::kDeleteBox))));
        QVERIFY(box->isChecked());
        QCOMPARE(box->text(), QStringLiteral("Also delete for Anna Peer"));
        QCOMPARE(r.top()->findChild<QLabel *>(QStringLiteral("qvConfirmTitle"))->text(),
                 QStringLiteral("Delete message?"));
        r.root.grab().save(galleryDir() + QStringLiteral("/message_delete_dialog.png"));
        QTest::mouseClick(r.top()->findChild<QAbstractButton *>(QStringLiteral("qvConfirmAction")), Qt::LeftButton);
        const qint64 id = m->id;
        QTRY_VERIFY_WITH_TIMEOUT(!r.server.messageIds(r.chat).contains(id), 8000); // gone for both sides
        QTRY_COMPARE_WITH_TIMEOUT(r.screen->ctl()->indexOfId(id), -1, 8000);
    }

    void photoTapOpensTheViewerAtItsPlaceInTheWindow()
    {
        Rig r;
        QVERIFY2(r.ready, "the chat did not open");
        const MessagePtr photos = r.byText(QStringLiteral("Two photos"));
        QVERIFY(photos && photos->media.size() == 2);
        actions::openMedia(r.screen, photos, 1);
        media::ViewerRoute *route = nullptr;
        QTRY_VERIFY((route = qobject_cast<media::ViewerRoute *>(r.top())));
        QCOMPARE(route->viewer()->count(), 2);
        QCOMPARE(route->viewer()->index(), 1);
        QCOMPARE(route->viewer()->nameLabel()->text().isEmpty(), false);
        auto *page = static_cast<media::PhotoPage *>(route->viewer()->currentPage());
        QTRY_VERIFY_WITH_TIMEOUT(page->state() == media::PhotoPage::State::Ready, 8000);
        QCoreApplication::processEvents(); // the picture shown before it is taken
        r.root.grab().save(galleryDir() + QStringLiteral("/media_viewer_from_chat.png"));
        QVERIFY(route->viewer()->menuEntries().contains(media::ViewerEntry::Delete));
        // "Show in chat" closes the viewer and brings the message into view.
        route->viewer()->runEntry(media::ViewerEntry::ShowInChat);
        QTRY_VERIFY(!qobject_cast<media::ViewerRoute *>(r.top()));

        // Somebody who is no member (a reader of a public channel) deletes nothing there,
        // so the viewer does not offer it either.
        inside(r.ctx.client).chats().find(r.chat)->member = false;
        actions::openMedia(r.screen, photos, 0);
        QTRY_VERIFY((route = qobject_cast<media::ViewerRoute *>(r.top())));
        using VE = media::ViewerEntry;
        QCOMPARE(route->viewer()->menuEntries(), (QList<VE>{VE::SaveAs, VE::Forward, VE::ShowInChat}));
        route->viewer()->close();
        QTRY_VERIFY(!qobject_cast<media::ViewerRoute *>(r.top()));
    }
};

QTEST_MAIN(TestMessageActions)
#include "tst_message_actions.moc"
