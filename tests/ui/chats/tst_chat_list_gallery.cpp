// Renders the chat list against the local test server to PNG files for a person to look
// at: light and dark, narrow and wide, with typing, a draft, unread and muted chats, a
// pinned and a failed row, the archive entry and the search results. Files go to
// "gallery/" beside this test's executable.
#include "../gallery.h"
#include "chats_rig.h"

#include "../../unit/chat_fixture.h"

#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/chat_search.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/theme.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/shared_views.h"

#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace chats;
using testserver::Match;

namespace {

// A tiny JPEG preview as the server would carry it.
QString tinyJpeg()
{
    // The proportions match the photo that carries this preview: 24 by 18 is 4:3, as are the 1200
    // by 900 declared in initTestCase().
    QImage img(24, 18, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 24, 18);
    g.setColorAt(0, QColor(0xFF7AB8F5));
    g.setColorAt(1, QColor(0xFF2E7D32));
    p.fillRect(img.rect(), g);
    // The painter is ended by hand so that nothing is painting on the image while it is encoded
    // below.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared before it and so outlives it. The
    // result goes out as base64 because the preview travels inside a JSON string.
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 70);
    return QString::fromLatin1(bytes.toBase64());
}

// The right pane of the wide layout while no chat is open.
class RightPane : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColors &c = QColors::of(this);
        p.fillRect(rect(), c.background);
        p.fillRect(QRect(0, 0, 1, height()), c.divider);
        // Half the logo's 96 pixels is taken off the centre on each axis: in a pane 660 by 720 its
        // corner lands at 282, 312.
        shared::paintLogo(p, QRectF(width() / 2.0 - 48, height() / 2.0 - 48, 96, 96),
                          theme::withOpacity(c.accent, 0.9));
    }
};

// The screen in `host` as the window shows it: alone (narrow) or as the list pane
// beside the empty right pane (wide).
ChatsScreen *placeScreen(QWidget &host, bool dark, bool wide, const UiContext &context, bool archive = false)
{
    const theme::Theme t = theme::buildTheme(0, dark);
    theme::setPaletteOverride(&host, t.c);
    host.setStyleSheet(t.styleSheet);
    // The layout makes `host` the parent of what is added to it, so the returned screen belongs to
    // `host` and dies with it. Callers keep `host` on the stack and must not use the pointer past
    // its scope.
    auto *layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *screen = new ChatsScreen(context, archive);
    layout->addWidget(screen);
    if (wide) {
        screen->setFixedWidth(380);
        // Only this pane stretches, so it takes what the fixed list leaves: 1040 - 380 = 660
        // pixels.
        layout->addWidget(new RightPane, 1);
        host.resize(1040, 720);
    } else {
        host.resize(400, 760);
    }
    return screen;
}

} // namespace

// Qt Test runs the slots in the order declared here, after initTestCase(). The order matters:
// emptyAndOffline() cuts the live connection the other pictures are drawn with, so it stays last.
// A failed check in initTestCase() keeps the other slots from running.
class TstChatListGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void render_data();
    void render();
    void searchResults();
    void emptyAndOffline();

private:
    // One client and server for the whole run: the slots draw the same chats, so a change one of
    // them makes is seen by those after it.
    std::unique_ptr<ChatsRig> r;
    qint64 annaChat = 0, designGroup = 0, claraChat = 0, newsChannel = 0, evaChat = 0, borisChat = 0;
    qint64 bookClub = 0, family = 0, boris = 0;
};

// Each chat is made on the server and then waited for in the client before its settings are
// touched or the next one is made. That keeps the order of activity fixed, and the row checks in
// render() rely on the state built here.
void TstChatListGallery::initTestCase()
{
    // Done before any widget exists, so that font, language and the lack of animations hold for
    // every picture.
    fixUiForTests();
    r = std::make_unique<ChatsRig>();
    auto &s = r->server;
    QClient *c = r->client();
    const qint64 me = r->me();
    s.updateProfile(me, QJsonObject{{QStringLiteral("name"), QStringLiteral("Mila Sokolova")}});
    const qint64 anna = s.createUser(QStringLiteral("Anna Petrova"), QStringLiteral("anna")).userId;
    boris = s.createUser(QStringLiteral("Boris Orlov"), QStringLiteral("boris")).userId;
    const qint64 clara = s.createUser(QStringLiteral("Clara Diaz"), QStringLiteral("clara")).userId;
    const qint64 dmitri = s.createUser(QStringLiteral("Dmitri Volkov"), QStringLiteral("dmitri")).userId;
    const qint64 eva = s.createUser(QStringLiteral("Eva Lind"), QStringLiteral("eva")).userId;
    const qint64 frank = s.createUser(QStringLiteral("Frank Moreau")).userId;

    // Archived first, so that the list's own chats are newer.
    const qint64 frankChat = s.privateChat(frank, me);
    s.sendMessage(frank, frankChat, QStringLiteral("The old thread about the flat"));
    const qint64 oldGroup = s.createGroup(anna, QStringLiteral("School friends"), {me, clara});
    s.sendMessage(clara, oldGroup, QStringLiteral("Reunion photos are up"));
    // The group may reach the client before its message does, so holding the chat is not enough:
    // its unread count must have risen too. These two unread chats are what the archive badge in
    // render() counts.
    QVERIFY(r->waitChat(frankChat) && r->waitChat(oldGroup, [](const Chat &ch) { return ch.unread > 0; }));
    r->patchSettings(frankChat, "{\"archived\":true}");
    r->patchSettings(oldGroup, "{\"archived\":true}");

    borisChat = s.privateChat(boris, me);
    s.sendMessage(boris, borisChat, QStringLiteral("Can you send me the contract?"));
    QVERIFY(r->waitChat(borisChat));

    newsChannel = s.createChannel(dmitri, QStringLiteral("Quorvel News"), QStringLiteral("quorvelnews"));
    s.addMembers(dmitri, newsChannel, {me});
    for (const char *post : {"Release 2.4 is out", "Dark theme improvements", "Weekly digest: 12 new features"})
        s.sendMessage(dmitri, newsChannel, QString::fromUtf8(post));
    // The three posts are counted before the mute goes on, so the row shows a muted chat with
    // unread posts.
    QVERIFY(r->waitChat(newsChannel, [](const Chat &ch) { return ch.unread >= 3; }));
    r->patchSettings(newsChannel, "{\"muted_until\":4102444800}");

    bookClub = s.createGroup(anna, QStringLiteral("Book club"), {me, eva});
    s.sendMessage(eva, bookClub, QStringLiteral("Next book: Dune"));
    QVERIFY(r->waitChat(bookClub, [](const Chat &ch) { return ch.unread > 0; }));
    c->markRead(bookClub, c->chats().find(bookClub)->lastMessage->id);
    // The server must have logged the read first; only then does waiting for its answer mean
    // anything.
    QTRY_VERIFY(!r->server.requests(QStringLiteral("/api/v1/chats/%1/read").arg(bookClub)).isEmpty());
    QVERIFY(r->settle()); // the read's answer taken in before the mark goes on
    r->patchSettings(bookClub, "{\"unread_mark\":true}");

    evaChat = s.privateChat(eva, me);
    s.sendMessage(eva, evaChat, QStringLiteral("Thanks for the help!"));
    QVERIFY(r->waitChat(evaChat));
    c->send(evaChat, nullptr, QClient::Outgoing{QStringLiteral("Anytime 🙂"), {}, {}});
    // The message's id is handed to the server as the read mark next, so the wait is for a last
    // message of our own with a positive id.
    QVERIFY(r->waitChat(evaChat, [me](const Chat &ch) {
        return ch.lastMessage && ch.lastMessage->senderId == me && ch.lastMessage->id > 0;
    }));
    s.markRead(eva, evaChat, c->chats().find(evaChat)->lastMessage->id);
    QVERIFY(r->waitChat(evaChat, [](const Chat &ch) { return ch.readOutboxMax >= ch.lastMessage->id; }));
    // Pinning lifts this chat above the ones made after it, whose messages are newer; render()
    // expects it right under the archive entry.
    r->patchSettings(evaChat, "{\"pinned\":true}");

    family = s.createGroup(clara, QStringLiteral("Family"), {me, anna});
    testserver::OutgoingMessage photo;
    photo.text = QStringLiteral("Look at this view from the hotel");
    // The file behind the photo is sixteen letters and decodes to no image, so the inline preview
    // is the only picture there is to show.
    photo.media = QJsonArray{
            QJsonObject{{QStringLiteral("kind"), QStringLiteral("photo")},
                        {QStringLiteral("file_id"),
                         s.addFile(QByteArray(16, 'x'), QStringLiteral("p.jpg"), QStringLiteral("image/jpeg"))},
                        {QStringLiteral("w"), 1200},
                        {QStringLiteral("h"), 900},
                        {QStringLiteral("thumb"), tinyJpeg()}}};
    s.sendMessage(anna, family, photo);
    QVERIFY(r->waitChat(family, [](const Chat &ch) { return ch.lastMessage && !ch.lastMessage->media.isEmpty(); }));

    claraChat = s.privateChat(clara, me);
    s.sendMessage(clara, claraChat, QStringLiteral("See you at five"));
    QVERIFY(r->waitChat(claraChat));
    // The model shows a draft only outside the open chat, and this chat is never opened or
    // selected here.
    c->saveDraft(claraChat, QStringLiteral("Don't forget the slides\nand the adapter"));
    c->flushDraft(claraChat);

    designGroup = s.createGroup(boris, QStringLiteral("Design team"), {me, anna, clara});
    s.sendMessage(clara, designGroup, QStringLiteral("Pushed the new icons 🎨"));
    QVERIFY(r->waitChat(designGroup, [](const Chat &ch) { return ch.unread > 0; }));

    annaChat = s.privateChat(anna, me);
    s.sendMessage(anna, annaChat, QStringLiteral("Are we still on for tomorrow?"));
    s.sendMessage(anna, annaChat, QStringLiteral("I can bring the projector"));
    QVERIFY(r->waitChat(annaChat, [](const Chat &ch) { return ch.unread == 2; }));

    // A send the server refuses for good: the row shows the failure mark.
    s.failRequests(400, QStringLiteral("bad_request"),
                   Match(QStringLiteral("/api/v1/chats/%1/messages").arg(borisChat), QStringLiteral("POST"), 5),
                   QStringLiteral("Refused"));
    c->send(borisChat, nullptr, QClient::Outgoing{QStringLiteral("Here it is, signed"), {}, {}});
    // The list is tested for emptiness before last() is called on it. The refused message stays
    // there in the failed state, which is what the row draws.
    QTRY_VERIFY_WITH_TIMEOUT(
            !c->pendingIn(borisChat).isEmpty() && c->pendingIn(borisChat).last()->state == SendState::failed, 8000);

    // Typing comes last because it expires: the rig keeps an entry for 60000 ms, and the pictures
    // must be taken within that time to show it.
    s.typing(boris, designGroup);
    QTRY_VERIFY(!c->typingIn(designGroup).isEmpty());
}

void TstChatListGallery::render_data()
{
    // Column names and types must match the QFETCH lines in render().
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("wide");
    QTest::newRow("light narrow") << false << false;
    QTest::newRow("dark narrow") << true << false;
    QTest::newRow("light wide") << false << true;
    QTest::newRow("dark wide") << true << true;
}

void TstChatListGallery::render()
{
    QFETCH(bool, dark);
    QFETCH(bool, wide);
    QWidget host;
    ChatsScreen *screen = placeScreen(host, dark, wide, r->context);
    if (wide)
        screen->setSelectedChat(annaChat);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(r->idle()); // the photos drawn
    // placeScreen() sets only sizes and never tells the screen which layout to use, so this checks
    // that the screen chose the right one itself.
    QCOMPARE(screen->wideLayout(), wide);
    const QImage img = host.grab().toImage();
    // Both flags are in the name so that no data row overwrites another's picture: "dark narrow"
    // gives chats-dark-narrow.png.
    const QString name = QStringLiteral("%1/chats-%2-%3.png")
                                 .arg(galleryDir(), dark ? u"dark" : u"light", wide ? u"wide" : u"narrow");
    // Saved ahead of the row checks, so a failure in those still leaves the picture to look at.
    QVERIFY(img.save(name));

    // The archive entry first, then the newest chat; the selected row in the wide layout.
    ChatListModel *m = screen->model();
    QVERIFY(m->hasArchiveRow());
    QCOMPARE(m->data(m->index(0), ChatListModel::ArchiveRole).value<ArchiveRowView>().badge, 2);
    // Row 0 is the archive entry, so the first chat is at row 1.
    QCOMPARE(m->chatIdAt(1), evaChat); // pinned
    QCOMPARE(m->data(m->index(m->rowOf(annaChat)), ChatListModel::SelectedRole).toBool(), wide);
    QCOMPARE(screen->newMessageButton()->isVisible(), !wide);
}

void TstChatListGallery::searchResults()
{
    for (bool dark : {false, true}) {
        QWidget host;
        ChatsScreen *screen = placeScreen(host, dark, true, r->context);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // "bo" begins both Boris and Book club, and also occurs in the message about the next
        // book.
        QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("bo"));
        // Either kind of result ends this wait; idle() then waits out the requests still in
        // flight.
        QTRY_VERIFY_WITH_TIMEOUT(
                !screen->search()->found().people.isEmpty() || !screen->search()->found().messages.isEmpty(), 5000);
        QVERIFY(r->idle()); // the photos drawn
        QVERIFY(host.grab().toImage().save(
                QStringLiteral("%1/chats-search-%2.png").arg(galleryDir(), dark ? u"dark" : u"light")));
    }
}

void TstChatListGallery::emptyAndOffline()
{
    // A client with no chats at all shows the empty state with its two buttons.
    IdleClient idle;
    // Declared outside the loop so that it outlives each screen built on it. Only the client is
    // set, which is enough for an empty list.
    UiContext none;
    none.client = idle.client.get();
    for (bool dark : {false, true}) {
        QWidget host;
        ChatsScreen *screen = placeScreen(host, dark, false, none);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(screen->currentBody(), screen->emptyState());
        QVERIFY(host.grab().toImage().save(
                QStringLiteral("%1/chats-empty-%2.png").arg(galleryDir(), dark ? u"dark" : u"light")));
    }
    // The archive page, and the narrow search as it opens.
    {
        QWidget host;
        ChatsScreen *screen = placeScreen(host, false, false, r->context, true);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The two chats archived in initTestCase(); the archive page has no archive entry of its
        // own.
        QCOMPARE(screen->model()->rowCount(), 2);
        QVERIFY(host.grab().toImage().save(QStringLiteral("%1/chats-archive.png").arg(galleryDir())));
    }
    {
        QWidget host;
        ChatsScreen *screen = placeScreen(host, true, false, r->context);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        screen->openSearch();
        QTRY_VERIFY(screen->showsResults());
        QVERIFY(host.grab().toImage().save(QStringLiteral("%1/chats-search-narrow.png").arg(galleryDir())));
    }
    // Without the live connection: the wide strip and the narrow title say so.
    r->server.refuseUpgrades(100);
    // The refusals are set up before the sockets drop; the other way round the client could
    // reconnect at once and the offline state might never be seen.
    r->server.dropSockets(r->me());
    QTRY_VERIFY_WITH_TIMEOUT(inside(r->client()).conn() != ConnState::online, 3000);
    for (bool wide : {false, true}) {
        QWidget host;
        ChatsScreen *screen = placeScreen(host, false, wide, r->context);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The strip belongs to the wide layout only, while the title check below holds in both.
        QCOMPARE(screen->statusStrip()->isVisible(), wide);
        QVERIFY(screen->titleText() != QStringLiteral("Quorvel"));
        QVERIFY(host.grab().toImage().save(
                QStringLiteral("%1/chats-offline-%2.png").arg(galleryDir(), wide ? u"wide" : u"narrow")));
    }
    // A failed check above returns before this line. No later slot needs the connection back.
    r->server.clearFaults();
}

// Makes the QApplication that the widgets need, then runs the slots. The moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstChatListGallery)
#include "tst_chat_list_gallery.moc"
