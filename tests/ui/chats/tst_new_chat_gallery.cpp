// Renders the new-chat page, the people and chat pickers, the group and channel forms and
// the personal link page against the local test server to PNG files for a person to look
// at, light and dark, each as the window shows it (a card in the wide layout, the
// new-chat page also as a full page in the narrow one). Files go to "gallery/" beside
// this test's executable.
#include "../gallery.h"
#include "pages_rig.h"

#include "ui/screens/chats/chat_picker_screen.h"
#include "ui/screens/chats/my_link_screen.h"
#include "ui/screens/chats/new_chat_rules.h"
#include "ui/screens/chats/new_chat_screen.h"
#include "ui/screens/chats/new_group_screen.h"
#include "ui/screens/chats/lookup_search.h"
#include "ui/screens/chats/pick_list.h"
#include "ui/screens/chats/user_picker_screen.h"
#include "ui/theme.h"
#include "ui/widgets/search_field.h"

#include <QLineEdit>
#include <QPlainTextEdit>

using namespace pickers;
using namespace new_chat;

// One rig serves all rows here, so each row of render() has to leave the stack as it found it.
class TstNewChatGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { p.reset(); }
    void render_data();
    void render();

private:
    // Opens the page of `kind` in a root themed light or dark and brings it to the state
    // worth looking at.
    QWidget *show(const QString &kind);
    std::unique_ptr<PagesRig> p;
    qint64 anna = 0, boris = 0, eva = 0, zelda = 0;
};

void TstNewChatGallery::initTestCase()
{
    fixUiForTests();
    p = std::make_unique<PagesRig>();
    auto &s = p->server();
    s.updateProfile(p->me(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Mila Sokolova")}});
    anna = p->knownUser(QStringLiteral("Anna Petrova"), QStringLiteral("annapetrova"));
    boris = p->knownUser(QStringLiteral("Boris Orlov"), QStringLiteral("boris"));
    eva = p->knownUser(QStringLiteral("Eva Lind"));
    s.setOnline(eva, true);
    p->knownUser(QStringLiteral("Clara Diaz"), QStringLiteral("clara"));
    // Zelda exists on the server only, with no chat that would make the client know her, so her
    // row in show() can come only from the username search.
    zelda = s.createUser(QStringLiteral("Zelda Stone"), QStringLiteral("zelda")).userId;
    const qint64 book = s.createGroup(anna, QStringLiteral("Book club"), {p->me(), eva});
    const qint64 news = s.createChannel(p->me(), QStringLiteral("Hiking news"), QStringLiteral("hikingnews"));
    // Both chats must have reached the client before the first picture, or the chat picker could
    // be drawn without them.
    QVERIFY(p->r->waitChat(book) && p->r->waitChat(news));
    // find() gives null while the client does not know Eva, so that is checked before her online
    // flag is read.
    QTRY_VERIFY_WITH_TIMEOUT(p->client()->users().find(eva) && p->client()->users().find(eva)->online, 5000);
}

void TstNewChatGallery::render_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    // Seven kinds in two themes give 14 rows at width 1000; the two narrow ones below bring it to
    // 16.
    for (const char *kind :
         {"new-chat", "new-chat-found", "new-group-people", "new-group", "new-channel", "chat-picker", "my-link"})
        for (bool dark : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QString::fromLatin1(kind), dark ? u"dark" : u"light")))
                    << QString::fromLatin1(kind) << dark << 1000;
    QTest::newRow("new-chat narrow light") << QStringLiteral("new-chat") << false << 420;
    QTest::newRow("new-chat narrow dark") << QStringLiteral("new-chat") << true << 420;
}

// The QVERIFY and QTRY macros leave by a plain return, which does not fit a function with a
// result. Waits here use testwait::until() instead, and a timeout gives nullptr, which render()
// turns into a failure.
QWidget *TstNewChatGallery::show(const QString &kind)
{
    // Takes in "new-chat" and "new-chat-found" but not "new-channel", which differs from the
    // eighth letter on.
    if (kind.startsWith(u"new-chat")) {
        auto *page = p->open(new NewChatScreen(p->context(), 20));
        if (kind == u"new-chat-found") {
            // The two calls add up to "@zel": three letters after the "@", the fewest that start a
            // search on the server.
            QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("@z"));
            QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("el"));
            if (!testwait::until([&] { return page->model()->rowOf(zelda) >= 0; }))
                return nullptr;
        }
        return page;
    }
    if (kind == u"new-group-people") {
        auto *page = p->open(
                new UserPickerScreen(p->context(), {QStringLiteral("New group"), {}, QStringLiteral("Next"), 0}));
        page->_tap(anna);
        page->_tap(eva);
        return page;
    }
    if (kind == u"new-group") {
        auto *page = p->open(new NewGroupScreen(p->context(), {anna, eva}), kGroupCardHeight);
        page->nameField()->setText(QStringLiteral("Weekend trip"));
        return page;
    }
    if (kind == u"new-channel") {
        auto *page = p->open(new NewChannelScreen(p->context()));
        page->nameField()->setText(QStringLiteral("Lake walks"));
        page->aboutField()->setPlainText(QStringLiteral("Routes, weather and meeting points for our weekend walks "
                                                        "around the lakes."));
        page->usernameField()->setText(QStringLiteral("lakewalks"));
        return page;
    }
    if (kind == u"chat-picker")
        return p->open(new ChatPickerScreen(p->context(), QStringLiteral("Forward to…")));
    auto *page = p->open(new MyLinkScreen(p->context()), kMyLinkCardHeight);
    // This user has no username, so the link comes with the server's invite; a picture taken
    // sooner would show the page without it.
    return testwait::until([&] { return page->link().has_value(); }) ? page : nullptr;
}

void TstNewChatGallery::render()
{
    QFETCH(QString, kind);
    QFETCH(bool, dark);
    QFETCH(int, width);
    const theme::Theme t = theme::buildTheme(0, dark);
    // Palette and style sheet come from the same theme and are set before show() builds the page,
    // so the page is made under the theme it is drawn in.
    theme::setPaletteOverride(p->root.get(), t.c);
    p->root->setStyleSheet(t.styleSheet);
    p->root->resize(width, 760);
    // A row that failed midway returned before its own cleanup at the end and may have left its
    // page open.
    p->root->stack()->popToFirst();
    QWidget *page = show(kind);
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    // Drawn once the pictures it asked for have come.
    QVERIFY(p->idle());
    // The root is grabbed, not the page, so that a card appears with what surrounds it.
    const QImage img = p->root->grab().toImage();
    // At width 420 the dark new-chat page becomes "new-chat-dark-narrow.png", at 1000
    // "new-chat-dark.png". Without the suffix the narrow picture would overwrite the wide one.
    const QString name = QStringLiteral("%1/%2-%3%4.png")
                                 .arg(galleryDir(), kind, dark ? u"dark" : u"light",
                                      width < 760 ? QStringLiteral("-narrow") : QString());
    QVERIFY(img.save(name));
    // The pointer turns null when the page is destroyed. Waiting for that keeps a page on its way
    // out from the next row, which uses the same root.
    const QPointer<QWidget> drawn(page);
    p->root->stack()->popToFirst();
    QTRY_VERIFY(!drawn);
}

QTEST_MAIN(TstNewChatGallery)
#include "tst_new_chat_gallery.moc"
