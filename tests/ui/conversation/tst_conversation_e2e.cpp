// Two people chatting through the local test server, each in a conversation window of
// their own client: a text, a reply to it and a photo dropped on the window, each seen on
// both sides. Pictures of both windows go to the gallery.

#include "../chats/chats_rig.h"
#include "../gallery.h"

#include "ui/nav.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/composer.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/pages.h"
#include "ui/widgets/routes.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace conversation;

namespace {

struct Side {
    explicit Side(testserver::TestServer *server) : rig(server)
    {
        rig.startOnline();
        ctx.client = rig.client.get();
        ctx.files = ctx.client->files();
        ctx.nav = &nav;
        ctx.isForeground = [] { return true; };
    }
    QClient *client() const { return rig.client.get(); }
    ClientRig rig;
    Nav nav;
    UiContext ctx;
    // The window: a root view (its dialogs and cards) with the conversation as its home.
    std::unique_ptr<common::RootView> window;
    ChatScreen *screen = nullptr;
};

void typeAndSend(ChatScreen *s, const QString &text)
{
    auto *field = s->findChild<ComposerField *>();
    QVERIFY(field);
    field->setFocus();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

class TestConversationE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }

    void twoPeopleChat()
    {
        testserver::TestServer server;
        QVERIFY(server.start());
        Side dana(&server), egor(&server);
        server.updateProfile(dana.rig.userId(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Dana")}});
        server.updateProfile(egor.rig.userId(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Egor")}});
        const qint64 chat = server.privateChat(dana.rig.userId(), egor.rig.userId());
        server.sendMessage(egor.rig.userId(), chat, QStringLiteral("Hi! Are we still on for Friday?"));
        for (Side *s : {&dana, &egor}) {
            QVERIFY(testwait::until([&] { return s->client()->chats().find(chat); }, 8000));
            s->window = std::make_unique<common::RootView>();
            s->nav.setRootStack(s->window->stack());
            s->screen = new ChatScreen(s->ctx, chat, true);
            s->window->setHome(s->screen);
            s->window->resize(620, 560);
            s->window->show();
            QVERIFY(QTest::qWaitForWindowExposed(s->window.get()));
            QTRY_VERIFY(!s->screen->ctl()->messages().isEmpty());
        }

        // A text from Dana reaches Egor's window.
        typeAndSend(dana.screen, QStringLiteral("Yes! Friday at six, by the station"));
        QTRY_COMPARE(egor.screen->ctl()->messages().last()->text, QStringLiteral("Yes! Friday at six, by the station"));
        const MessagePtr question = egor.screen->ctl()->messages().last();
        QTRY_VERIFY(egor.screen->list()->rowWidget(question->key()));

        // Egor answers it as a reply.
        egor.screen->ctl()->setReply(question);
        typeAndSend(egor.screen, QStringLiteral("Great, I will bring the map"));
        QTRY_COMPARE(dana.screen->ctl()->messages().last()->text, QStringLiteral("Great, I will bring the map"));
        QVERIFY(dana.screen->ctl()->messages().last()->reply);
        QCOMPARE(dana.screen->ctl()->messages().last()->reply->id, question->id);
        QVERIFY(!egor.screen->ctl()->replyTo());

        // Dana drops a photo on her window and sends it from the preview.
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("station.png"));
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(QColor(60, 130, 200));
        for (int y = 160; y < 320; ++y)
            for (int x = 220; x < 420; ++x)
                image.setPixelColor(x, y, QColor(250, 200, 40));
        QVERIFY(image.save(photo));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(photo)});
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dana.screen, &enter);
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dana.screen, &drop);
        QAbstractButton *send = nullptr;
        QTRY_VERIFY((send = [] {
            for (QWidget *w : QApplication::allWidgets())
                if (w->objectName() == u"qvSendPreviewSend" && w->isVisible())
                    return qobject_cast<QAbstractButton *>(w);
            return static_cast<QAbstractButton *>(nullptr);
        }()));
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!egor.screen->ctl()->messages().last()->media.isEmpty());
        QCOMPARE(egor.screen->ctl()->messages().last()->media.first().kind, MediaKind::photo);
        QTRY_VERIFY(dana.screen->ctl()->messages().last()->id != 0); // confirmed by the server
        // The pictures load.
        for (common::RootView *w : {dana.window.get(), egor.window.get()})
            QVERIFY(testwait::until([w] {
                const QList<VisualTile *> tiles = w->findChildren<VisualTile *>();
                return !tiles.isEmpty() && std::all_of(tiles.begin(), tiles.end(), [](VisualTile *t) {
                    return !t->isVisible() || t->showsPicture();
                });
            }));
        dana.window->grab().save(galleryDir() + QStringLiteral("/e2e_dana.png"));
        egor.window->grab().save(galleryDir() + QStringLiteral("/e2e_egor.png"));
        // Both read what they see: Egor's window marks Dana's photo read.
        QTRY_COMPARE(egor.client()->chats().find(chat)->unread, 0);
    }

    // A group opened at its first unread message, with many more unread below the view. The
    // server answers the read post with the count still unread and echoes it to every
    // device of the account, this one included; the view checks again after each change and
    // shows the same rows: that mark is posted once.
    void groupOpenedAtFirstUnreadPostsItsReadOnce()
    {
        testserver::TestServer server;
        QVERIFY(server.start());
        Side me(&server);
        const qint64 myId = me.rig.userId();
        const qint64 anna = server.createUser(QStringLiteral("Anna")).userId;
        const qint64 group = server.createGroup(anna, QStringLiteral("Crew"), {myId});
        for (int i = 0; i < 3; ++i)
            server.sendMessage(myId, group, QStringLiteral("Mine %1").arg(i));
        for (int i = 0; i < 80; ++i)
            server.sendMessage(anna, group, QStringLiteral("Unread %1").arg(i));
        QTRY_VERIFY(me.client()->chats().find(group) && me.client()->chats().find(group)->unread == 80);
        server.clearRequests();
        me.window = std::make_unique<common::RootView>();
        me.nav.setRootStack(me.window->stack());
        me.screen = new ChatScreen(me.ctx, group, true);
        me.window->setHome(me.screen);
        me.window->resize(620, 560);
        me.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(me.window.get()));
        QTRY_VERIFY(me.screen->ctl()->unreadAnchor().has_value());

        const QString readPath = QStringLiteral("/api/v1/chats/%1/read").arg(group);
        QTRY_COMPARE(server.requests(readPath).size(), 1);
        const qint64 mark = server.requests(readPath).first().json().value(u"max_id").toInteger();
        QVERIFY(mark < server.messageIds(group).last());
        // Answered with the count still unread, the echo taken in, and the view's check after
        // those changes run.
        QTRY_VERIFY(me.client()->chats().find(group)->unread > 0 && me.client()->chats().find(group)->unread < 80);
        QTRY_COMPARE(me.client()->pts(), server.pts(myId));
        me.screen->markRead();
        QCOMPARE(inside(me.client()).readTimers().count(group), size_t(0));
        QCOMPARE(inside(me.client()).readPosts().value(group), quint64(1));
        QCOMPARE(server.requests(readPath).size(), 1);
        QCOMPARE(me.client()->chats().find(group)->readInboxMax, mark);
    }

    // A card or a dialog over the conversation (the settings opened beside it, a question)
    // hides its rows: nothing is read under it; once it closes, what shows is read. A context
    // menu leaves the rows in view.
    void nothingReadUnderACardOrDialog_data()
    {
        QTest::addColumn<QString>("over");
        QTest::addColumn<bool>("reads"); // while it is open
        QTest::newRow("card") << "card" << false;
        QTest::newRow("dialog") << "dialog" << false;
        QTest::newRow("context menu") << "menu" << true;
    }
    void nothingReadUnderACardOrDialog()
    {
        QFETCH(QString, over);
        QFETCH(bool, reads);
        testserver::TestServer server;
        QVERIFY(server.start());
        Side me(&server);
        const qint64 myId = me.rig.userId();
        const qint64 anna = server.createUser(QStringLiteral("Anna")).userId;
        const qint64 chat = server.privateChat(myId, anna);
        server.sendMessage(anna, chat, QStringLiteral("Hello"));
        QTRY_VERIFY(me.client()->chats().find(chat));
        me.window = std::make_unique<common::RootView>();
        me.nav.setRootStack(me.window->stack());
        me.screen = new ChatScreen(me.ctx, chat, true);
        me.window->setHome(me.screen);
        me.window->resize(620, 560);
        me.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(me.window.get()));
        QTRY_COMPARE(me.client()->chats().find(chat)->unread, 0);
        QTRY_COMPARE(inside(me.client()).readTimers().count(chat), size_t(0)); // that read posted

        // Shared: a route closed after a failed check still has its flag to set.
        auto closed = std::make_shared<bool>(false);
        if (over == u"card") {
            auto *page = new QLabel(QStringLiteral("Settings"));
            common::openPageThen(me.screen, page, 400, [closed](std::any) { *closed = true; });
        } else if (over == u"dialog") {
            common::confirmThen(me.screen, QStringLiteral("OK"), QStringLiteral("Sure?"), {},
                                [closed](bool) { *closed = true; });
        } else {
            menus::showContextMenuThen(me.screen, QPointF(200, 200),
                                       {menus::MenuAction{QStringLiteral("copy"), QStringLiteral("Copy"), [] {}}}, {},
                                       [closed] { *closed = true; });
        }
        QTRY_COMPARE(me.window->stack()->count(), 2);
        const qint64 later = server.sendMessage(anna, chat, QStringLiteral("Are you there?")).value(u"id").toInteger();
        QTRY_COMPARE(me.screen->ctl()->messages().last()->id, later);
        me.screen->markRead(); // the view's check after the change
        if (reads) {
            QTRY_COMPARE(me.client()->chats().find(chat)->readInboxMax, later);
        } else {
            QVERIFY(me.client()->chats().find(chat)->readInboxMax < later);
            QTRY_COMPARE(me.client()->chats().find(chat)->unread, 1); // counted as its update lands
            QCOMPARE(inside(me.client()).readTimers().count(chat), size_t(0));
        }
        me.window->stack()->top()->close();
        QTRY_VERIFY(*closed);
        QTRY_COMPARE(me.client()->chats().find(chat)->readInboxMax, later);
        QTRY_COMPARE(me.client()->chats().find(chat)->unread, 0);
    }
};

QTEST_MAIN(TestConversationE2e)
#include "tst_conversation_e2e.moc"
