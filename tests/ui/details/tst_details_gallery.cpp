// Renders the shared media tabs, the chat editor and the invite link page against the
// local test server to PNG files for a person to look at, light and dark, as the window
// shows them (cards in the wide layout, the media grid also as a full narrow page).
// Files go to "gallery/" beside this test's executable.
#include "../gallery.h"
#include "details_rig.h"

#include "core/client_wire.h"
#include "ui/screens/details/chat_editor_screen.h"
#include "ui/screens/details/invite_link_screen.h"
#include "ui/screens/details/row_window.h"
#include "ui/screens/details/shared_media_rules.h"
#include "ui/screens/details/shared_media_screen.h"
#include "ui/screens/details/shared_media_state.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QPlainTextEdit>

using namespace details;

// The test builds one rig and one seeded chat for the whole run. A row themes and sizes the
// window, opens its page through show(), saves the picture and pops back to the window's first
// page, so the next row starts from the same place.
class TstDetailsGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { p.reset(); }
    void render_data();
    void render();

private:
    QWidget *show(const QString &kind);
    std::unique_ptr<DetailsRig> p;
    SharedSeed seed;
};

void TstDetailsGallery::initTestCase()
{
    fixUiForTests();
    p = std::make_unique<DetailsRig>();
    p->server().updateProfile(p->me(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Mila Sokolova")}});
    seed = seedShared(*p, 40);
    // The client learns of the new role from the server some time after this call. Without the
    // wait below, the patch and the admin's pages could run while the client still holds the old
    // role.
    p->server().setRole(seed.anna, seed.chat, p->me(), QStringLiteral("admin"));
    QVERIFY(p->r->waitChat(seed.chat, [](const Chat &c) { return c.isAdmin(); }));
    json::DocPtr reply = await(inside(p->client())
                                       .api()
                                       ->patch(QStringLiteral("/api/v1/chats/%1").arg(seed.chat),
                                               QByteArrayLiteral("{\"about\":\"Weekend walks around the lakes, with "
                                                                 "photos, maps and voice notes from "
                                                                 "the trail.\"}")));
    // The request above went straight through the API object, so its answer is put into the
    // client's record by hand here.
    client_wire::adoptChat(*p->client(), *reply);
}

void TstDetailsGallery::render_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    // Six kinds in two themes make 12 rows at width 1000; the two narrow rows after the loop bring
    // the table to 14.
    for (const char *kind :
         {"shared-media", "shared-files", "shared-links", "shared-voice", "chat-editor", "invite-link"})
        for (bool dark : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QString::fromLatin1(kind), dark ? u"dark" : u"light")))
                    << QString::fromLatin1(kind) << dark << 1000;
    QTest::newRow("shared-media narrow light") << QStringLiteral("shared-media") << false << 700;
    QTest::newRow("shared-media narrow dark") << QStringLiteral("shared-media") << true << 700;
}

// Opens the page for one kind and returns it, or null when it or its items did not come in time;
// render() turns null into a failure.
QWidget *TstDetailsGallery::show(const QString &kind)
{
    if (kind.startsWith(u"shared-")) {
        // Cuts the seven characters of "shared-", so "shared-voice" becomes "voice", whose place
        // in sharedFilters() is the tab's number.
        const int tab = int(sharedFilters().indexOf(kind.mid(7)));
        auto *page = p->open(new SharedMediaScreen(p->context(), seed.chat));
        page->showTab(tab);
        // The tab's items, then their pictures from the server.
        if (!testwait::until([&] { return page->state()->items(sharedFilters()[tab]) != nullptr; }) || !p->idle())
            return nullptr;
        return page;
    }
    if (kind == u"chat-editor") {
        auto *page = p->open(new EditChatScreen(p->context(), seed.chat));
        page->switches()[3]->click();
        return page;
    }
    pages::show(p->home, p->context(), pages::InviteLink{seed.chat});
    InviteLinkScreen *page = nullptr;
    return testwait::until([&] { return (page = p->shown<InviteLinkScreen>()) != nullptr; }) ? page : nullptr;
}

void TstDetailsGallery::render()
{
    QFETCH(QString, kind);
    QFETCH(bool, dark);
    QFETCH(int, width);
    const theme::Theme t = theme::buildTheme(0, dark);
    // Theme and size are set before show(), so the page is built and laid out with them from the
    // start.
    theme::setPaletteOverride(p->root.get(), t.c);
    p->root->setStyleSheet(t.styleSheet);
    p->root->resize(width, 760);
    // A row that failed half way has left its page open; this takes it away.
    p->root->stack()->popToFirst();
    QWidget *page = show(kind);
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    // Drawn once the pictures it asked for have come.
    QVERIFY(p->idle());
    const QImage img = p->root->grab().toImage();
    // "shared-media" in dark at width 700 gives "shared-media-dark-narrow.png"; at 1000 the
    // "-narrow" part is empty.
    const QString name = QStringLiteral("%1/%2-%3%4.png")
                                 .arg(galleryDir(), kind, dark ? u"dark" : u"light",
                                      width < 760 ? QStringLiteral("-narrow") : QString());
    QVERIFY(img.save(name));
    // The pointer turns null once the page is destroyed, so the wait below ends with the old page
    // really gone and not just hidden.
    const QPointer<QWidget> drawn(page);
    p->root->stack()->popToFirst();
    QTRY_VERIFY(!drawn);
}

QTEST_MAIN(TstDetailsGallery)
#include "tst_details_gallery.moc"
