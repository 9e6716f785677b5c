// Renders the About, devices, link, code-entry, privacy and blocked-users pages against
// the local test server to PNG files for a person to look at, light and dark, each as a
// card in the wide layout. Files go to "gallery/" beside this test's executable.
#include "../gallery.h"
#include "../chats/pages_rig.h"

#include "ui/screens/settings/about_screen.h"
#include "ui/screens/settings/blocked_screen.h"
#include "ui/screens/settings/devices_screen.h"
#include "ui/screens/settings/enter_code_screen.h"
#include "ui/screens/settings/link_device_screen.h"
#include "ui/screens/settings/privacy_screen.h"
#include "ui/theme.h"

#include <QLineEdit>

using namespace settings;

// One rig and its server data serve every row. For each kind and theme, render() opens the page
// through show(), which waits for the page's data, then grabs the whole root into a file and pops
// the page, so the next row starts from the home page.
class TstAccountGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { p.reset(); }
    void render_data();
    void render();

private:
    QWidget *show(const QString &kind);
    std::unique_ptr<PagesRig> p;
};

void TstAccountGallery::initTestCase()
{
    fixUiForTests();
    p = std::make_unique<PagesRig>();
    auto &s = p->server();
    s.updateProfile(p->me(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Mila Sokolova")}});
    s.addDevice(p->me(), QStringLiteral("Mila's MacBook"));
    s.addDevice(p->me(), QStringLiteral("Pixel 8"));
    // Both users end up blocked, but only the first has a username, so the blocked list is drawn
    // with both shapes of row.
    const qint64 anna = p->knownUser(QStringLiteral("Anna Petrova"), QStringLiteral("annapetrova"));
    const qint64 boris = s.createUser(QStringLiteral("Boris Orlov")).userId;
    s.setBlocked(p->me(), anna, true);
    s.setBlocked(p->me(), boris, true);
    // 420 seconds is under the 600 at which the countdown is capped, so the card shows a time near
    // 7:00 and not the flat 10:00.
    s.setLinkCodeLifetime(420);
}

void TstAccountGallery::render_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dark");
    for (const char *kind : {"about", "devices", "link-device", "enter-code", "enter-code-error", "privacy", "blocked"})
        for (bool dark : {false, true})
            QTest::newRow((QByteArray(kind) + (dark ? "-dark" : "-light")).constData())
                    << QString::fromLatin1(kind) << dark;
}

// Returns the page once it holds what the picture needs, or null when that never came; render()
// turns the null into a failed row. A kind that matches no branch falls through to the blocked
// list.
QWidget *TstAccountGallery::show(const QString &kind)
{
    if (kind == u"about")
        return p->open(new AboutScreen(p->context()), kAboutCardHeight);
    if (kind == u"devices") {
        auto *page = p->open(new DevicesScreen(p->context()));
        return testwait::until([&] { return page->loaded(); }) ? page : nullptr;
    }
    if (kind == u"link-device") {
        auto *page = p->open(new LinkDeviceScreen(p->context()), kLinkCardHeight);
        return testwait::until([&] { return page->code().has_value(); }) ? page : nullptr;
    }
    if (kind.startsWith(u"enter-code")) {
        auto *page = p->open(new EnterCodeScreen(p->context()), kCodeCardHeight);
        if (kind == u"enter-code-error") {
            // Seven characters without the hyphen, one short of a code, so submit() ends in the
            // error to be drawn.
            QTest::keyClicks(page->field(), QStringLiteral("abcd-234"));
            page->submit();
            if (!testwait::until([&] { return page->error().has_value(); }))
                return nullptr;
        }
        return page;
    }
    if (kind == u"privacy")
        return p->open(new PrivacySettingsScreen(p->context()));
    auto *page = p->open(new BlockedScreen(p->context()));
    return testwait::until([&] { return page->users().has_value(); }) ? page : nullptr;
}

void TstAccountGallery::render()
{
    QFETCH(QString, kind);
    QFETCH(bool, dark);
    const theme::Theme t = theme::buildTheme(0, dark);
    // Palette and style sheet are set before the page is built, so it is created under the row's
    // theme.
    theme::setPaletteOverride(p->root.get(), t.c);
    p->root->setStyleSheet(t.styleSheet);
    p->root->resize(1000, 760);
    // Clears a page left by an earlier row that failed before its own pop.
    p->root->stack()->popToFirst();
    QWidget *page = show(kind);
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    // Drawn once the pictures it asked for have come.
    QVERIFY(p->idle());
    const QImage img = p->root->grab().toImage();
    const QString name = QStringLiteral("%1/settings-%2-%3.png").arg(galleryDir(), kind, dark ? u"dark" : u"light");
    QVERIFY(img.save(name));
    // The pointer turns null when the page is destroyed; waiting for that keeps an old page out of
    // the next row.
    const QPointer<QWidget> drawn(page);
    p->root->stack()->popToFirst();
    QTRY_VERIFY(!drawn);
}

QTEST_MAIN(TstAccountGallery)
#include "tst_account_gallery.moc"
