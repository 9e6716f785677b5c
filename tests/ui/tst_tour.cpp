// The screen tour: the whole program as a user meets it, against the local test server's
// demo world with a few chats added (tour_world.h). It goes from the start page through
// the welcome page into the chat layout and opens every screen and dialog the way a tap
// would (the page registry for pages, the screens' own buttons and menus for the rest),
// writes one picture per screen and variant to build/tour/ and a contact sheet of them all,
// and fails on each screen it cannot reach.
//
// The first-start pages and the screens marked `everyVariant` are shot light and dark, wide
// and narrow, in English and Russian; the rest light, wide and English.
#include "../build_paths.h"
#include "quiet_desktop.h"
#include "tour_world.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/screens/chats/my_link_screen.h"
#include "ui/screens/chats/search_results.h"
#include "ui/screens/chats/new_group_screen.h"
#include "ui/screens/chats/user_picker_screen.h"
#include "ui/screens/chats/welcome_screen.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/chat_search.h"
#include "ui/screens/conversation/message_actions.h"
#include "ui/screens/details/shared_media_screen.h"
#include "ui/screens/details/shared_media_state.h"
#include "ui/screens/details/shared_media_rules.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/screens/settings/blocked_screen.h"
#include "ui/screens/settings/data_settings_screen.h"
#include "ui/screens/settings/devices_screen.h"
#include "ui/screens/settings/link_device_screen.h"
#include "ui/screens/shell/root_view.h"
#include "ui/screens/shell/startup_screen.h"
#include "ui/screens/media/viewer_pages.h"
#include "ui/widgets/emoji_panel.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/search_field.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThreadPool>

using testserver::Match;
using namespace tour;

namespace {

// One way of showing the window. The defaults (light, wide, English) are the base variant, so
// `Variant{}` is the one that every stop without a flag of its own is shot in.
struct Variant {
    bool dark = false;
    bool narrow = false;
    bool ru = false;
    // Goes into test row names, picture file names and the contact sheet's column headings, for
    // instance "dark-narrow-en".
    QString tag() const
    {
        return QStringLiteral("%1-%2-%3")
                .arg(dark ? u"dark" : u"light", narrow ? u"narrow" : u"wide", ru ? u"ru" : u"en");
    }
    bool base() const { return !dark && !narrow && !ru; }
    // Three bits: dark counts 1, narrow 2, Russian 4, so dark-narrow-en gives 3. The value equals
    // the variant's position in allVariants(), and cleanupTestCase() uses it as the column of the
    // contact sheet, so the two have to change together.
    int index() const { return (ru ? 4 : 0) + (narrow ? 2 : 0) + (dark ? 1 : 0); }
};

} // namespace
// The macro specialises a Qt template and has to stand at global scope, hence the unnamed
// namespace closed above and opened again below. The test tables need it to carry a Variant as a
// column.
Q_DECLARE_METATYPE(Variant)
namespace {

// Under the sanitizers every screen is opened once, light, wide and English: what they
// look for is the same in every variant, and eight rounds would outlast the suite's limits.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of AddressSanitizer through `__has_feature`, GCC through `__SANITIZE_ADDRESS__`. The
// nested `#if` keeps the call away from a preprocessor that doesn't know it and would fail to
// parse it.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Eight variants, or the base one alone under AddressSanitizer, which also leaves the contact
// sheet a single column.
QList<Variant> allVariants()
{
    if (kSanitized)
        return {Variant{}};
    QList<Variant> out;
    // Russian changes slowest and dark fastest, which is what makes each position equal to
    // Variant::index(): the third entry, light-narrow-en, has index 2.
    for (bool ru : {false, true})
        for (bool narrow : {false, true})
            for (bool dark : {false, true})
                out.append({dark, narrow, ru});
    return out;
}

// Window sizes in pixels. The two widths are what makes a variant wide or narrow: apply() only
// resizes the window, and the layout follows from that.
constexpr int kWide = 1000;
constexpr int kNarrow = 420;
constexpr int kHeight = 760;

// The page once `loaded` holds of it (what the server sends has arrived), else none: a
// page stuck loading counts as not reached.
template<typename T, typename F>
T *whenLoaded(T *page, F loaded, int ms = 5000)
{
    // A null page comes straight back as null without any waiting, so callers can pass in the
    // result of a lookup or a cast that may have failed, and `loaded` is called only with a real
    // page.
    return page && testwait::until([&] { return loaded(page); }, ms) ? page : nullptr;
}

// The event loop's next passes: what a change laid out or asked to paint is done.
void drain()
{
    // A second round, because what the first one handles may post further events, such as a
    // repaint after a layout.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents();
}

// Every picture tile shown under `w` has its picture (from the server or decoded).
bool picturesShown(QWidget *w)
{
    // Hidden tiles count as done, and so does a widget without tiles. A screen whose content
    // hasn't arrived therefore passes as well, which is why callers check for their rows or items
    // before they ask this.
    const QList<VisualTile *> tiles = w->findChildren<VisualTile *>();
    return std::all_of(tiles.begin(), tiles.end(), [](VisualTile *t) { return !t->isVisible() || t->showsPicture(); });
}

// The local pictures decoded off the UI thread, and their results handed to the widgets.
bool decoded()
{
    // With a timeout of 0 the call only asks whether the pool is idle, so the waiting is left to
    // the polling helper rather than to one long blocking call on the UI thread.
    if (!testwait::until([] { return QThreadPool::globalInstance()->waitForDone(0); }))
        return false;
    drain();
    return true;
}

// The member list of a details page has come from the server.
bool membersLoaded(QWidget *page)
{
    // A page without the spinner counts as loaded; only a visible spinner holds the wait up.
    auto *spinner = page->findChild<QWidget *>(QStringLiteral("membersSpinner"));
    return !spinner || !spinner->isVisible();
}

} // namespace

// One window, one client and one server serve all rows, so each row starts from what the former
// ones left. Qt Test runs the slots in the order they are declared: firstStart() takes the program
// from the start page to the welcome page and seeds the chats, and tour() relies on both. In
// tour() each row names the account if needed, applies the variant, goes home, opens its stop and
// shoots it.
class TstTour : public QObject {
    Q_OBJECT

public:
    using Open = QWidget *(TstTour::*)();
    // One line of the tour's table. `name` becomes the picture's file name and the row's label,
    // and `open` brings the screen up and returns the widget that shows it, or null when it
    // couldn't be reached.
    struct Stop {
        const char *name;
        bool everyVariant;
        Open open;
        // Leaves out the wide variants. Together with `everyVariant` the stop runs in the four
        // narrow ones; alone it would run only in light-narrow-en.
        bool narrowOnly = false;
    };
    static const QList<Stop> &stops();

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstStart_data();
    void firstStart();
    void tour_data();
    void tour();

private:
    // Borrowed: the rig owns the client, so the pointer is good only until cleanupTestCase()
    // resets the rig.
    QClient *client() const { return rig->client.get(); }
    UiContext ctx() const { return app->context(); }
    common::RouteStack *rootStack() const { return app->root()->stack(); }

    void apply(const Variant &v);
    void shoot(const QString &name, const Variant &v, QWidget *reached);
    void home();
    QWidget *visibleNamed(const QString &name) const;
    QWidget *waitNamed(const QString &name, int ms = 5000) const;
    template<typename T>
    T *visible() const;
    template<typename T>
    T *waitShown(int ms = 5000) const;
    QWidget *show(pages::Page page, const QString &objectName, QWidget *context = nullptr);
    void click(QWidget *w);

    chats::ChatsScreen *chatList() const;
    conversation::ChatScreen *openChat(qint64 chatId);
    MessagePtr message(conversation::ChatScreen *s, qint64 id) const;
    QPoint globalCentre(conversation::ChatScreen *s, qint64 id) const;
    menus::MenuRoute *mainMenu();
    QWidget *settingsHub();

    // First start.
    QWidget *startPage();
    QWidget *startError();
    QWidget *welcomePage();
    QWidget *welcomeCode();
    void ensureNamed();

    // The stops of the tour.
    QWidget *chats();
    QWidget *chatsSearch();
    QWidget *mainMenuStop();
    QWidget *chatRowMenu();
    QWidget *newChat();
    QWidget *newGroupPeople();
    QWidget *newGroup();
    QWidget *newChannel();
    QWidget *myLink();
    QWidget *chatPicker();
    QWidget *conversationStop();
    QWidget *groupConversation();
    QWidget *savedConversation();
    QWidget *replying();
    QWidget *inChatSearch();
    QWidget *selection();
    QWidget *messageMenu();
    QWidget *reactionPicker();
    QWidget *reactionsList();
    QWidget *deleteMessage();
    QWidget *chatMenu();
    QWidget *muteSheet();
    QWidget *deleteChat();
    QWidget *emojiPanel();
    QWidget *sendPreview();
    QWidget *mediaViewer();
    QWidget *userProfile();
    QWidget *contactDialog();
    QWidget *blockConfirm();
    QWidget *groupDetails();
    QWidget *members();
    // The index is used both for the page's tabs and for details::sharedFilters(). The four
    // wrappers below exist because the table holds pointers to methods without arguments.
    QWidget *sharedTab(int tab);
    QWidget *sharedMedia() { return sharedTab(0); }
    QWidget *sharedFiles() { return sharedTab(1); }
    QWidget *sharedLinks() { return sharedTab(2); }
    QWidget *sharedVoice() { return sharedTab(3); }
    QWidget *chatEditor();
    QWidget *inviteLink();
    QWidget *settingsStop() { return settingsHub(); }
    QWidget *section(const QString &id, const QString &objectName);
    QWidget *profileEditor() { return section(QStringLiteral("profile"), QStringLiteral("profileEdit")); }
    QWidget *appearance() { return section(QStringLiteral("appearance"), QStringLiteral("appearance")); }
    QWidget *notifications()
    {
        return section(QStringLiteral("notifications"), QStringLiteral("notificationSettings"));
    }
    QWidget *dataSettings() { return section(QStringLiteral("data"), QStringLiteral("dataSettings")); }
    QWidget *privacy() { return section(QStringLiteral("privacy"), QStringLiteral("privacy")); }
    QWidget *blocked();
    QWidget *devices();
    QWidget *about() { return section(QStringLiteral("about"), QStringLiteral("about")); }
    QWidget *linkDevice();
    QWidget *languageSheet();
    QWidget *signOutConfirm();
    QWidget *deleteAccountConfirm();
    QWidget *clearCacheConfirm();
    QWidget *enterCode();
    QWidget *banner();
    QWidget *disconnectDialog();

    // Members are destroyed in reverse order, so the server, declared first, outlives the client
    // that talks to it.
    testserver::TestServer server;
    testserver::TestServer::DemoWorld demo;
    std::unique_ptr<ClientRig> rig;
    QuietDesktop desktop;
    // Holds raw pointers to the rig's client and prefs and to `desktop`, so it has to go before
    // them. Both the order here and the resets in cleanupTestCase() see to that.
    std::unique_ptr<QuorvelApp> app;
    // Ids of the chats and messages added for the tour. Empty until welcomePage() has seeded them,
    // which needs the id of the signed-in account.
    World world;
    // Set once the account has its name and the seeded chats have reached the client. Until then
    // home() leaves the chat controllers alone.
    bool named = false;
    // Keeps the client's init() to a single start, though startError() runs once for each variant.
    bool initStarted = false;
    // The variant the window is in now. Empty before the first apply(), which therefore sets
    // language, theme and size, whatever the prefs held.
    std::optional<Variant> current;
    QTemporaryDir temp;
    QString outDir;
    // Numbers the banner texts, so that no two messages sent for a banner read the same.
    int bannerCount = 0;

    // A shrunken picture kept for the contact sheet; `variant` is Variant::index(), its column
    // there.
    struct Thumb {
        QString stop;
        int variant;
        QImage image;
    };
    QList<Thumb> thumbs;
    // Stop names in the order they were first shot; the position is the stop's line in the contact
    // sheet. A stop that was never shot has no line.
    QStringList stopOrder;
};

// The test rows carry an index into this table, and its order is the order of the stops within a
// variant. A new stop needs a name of its own, since the name ends up in the file name and picks
// the line of the contact sheet.
const QList<TstTour::Stop> &TstTour::stops()
{
    static const QList<Stop> table{
            {"chats", true, &TstTour::chats},
            {"chats-search", false, &TstTour::chatsSearch},
            {"main-menu", true, &TstTour::mainMenuStop},
            {"chat-row-menu", false, &TstTour::chatRowMenu},
            {"new-chat", true, &TstTour::newChat},
            {"new-group-people", false, &TstTour::newGroupPeople},
            {"new-group", false, &TstTour::newGroup},
            {"new-channel", false, &TstTour::newChannel},
            {"my-link", true, &TstTour::myLink},
            {"chat-picker", false, &TstTour::chatPicker},
            {"conversation", true, &TstTour::conversationStop},
            {"conversation-group", false, &TstTour::groupConversation},
            {"conversation-saved", false, &TstTour::savedConversation},
            {"reply", false, &TstTour::replying},
            {"in-chat-search", false, &TstTour::inChatSearch},
            {"selection", false, &TstTour::selection},
            {"message-menu", true, &TstTour::messageMenu},
            {"reaction-picker", false, &TstTour::reactionPicker},
            {"reactions-list", false, &TstTour::reactionsList},
            {"delete-message", true, &TstTour::deleteMessage},
            {"chat-menu", false, &TstTour::chatMenu},
            {"mute-sheet", false, &TstTour::muteSheet},
            {"delete-chat", false, &TstTour::deleteChat},
            {"emoji-panel", false, &TstTour::emojiPanel},
            {"send-preview", false, &TstTour::sendPreview},
            {"media-viewer", true, &TstTour::mediaViewer},
            {"user-profile", true, &TstTour::userProfile},
            {"contact-dialog", false, &TstTour::contactDialog},
            {"block-confirm", false, &TstTour::blockConfirm},
            {"group-details", true, &TstTour::groupDetails},
            {"members", false, &TstTour::members},
            {"shared-media", true, &TstTour::sharedMedia},
            {"shared-files", false, &TstTour::sharedFiles},
            {"shared-links", false, &TstTour::sharedLinks},
            {"shared-voice", false, &TstTour::sharedVoice},
            {"chat-editor", false, &TstTour::chatEditor},
            {"invite-link", false, &TstTour::inviteLink},
            {"settings", true, &TstTour::settingsStop},
            {"profile-editor", false, &TstTour::profileEditor},
            {"appearance", true, &TstTour::appearance},
            {"notifications", false, &TstTour::notifications},
            {"data-storage", false, &TstTour::dataSettings},
            {"clear-cache", false, &TstTour::clearCacheConfirm},
            {"privacy", false, &TstTour::privacy},
            {"delete-account", false, &TstTour::deleteAccountConfirm},
            {"blocked", false, &TstTour::blocked},
            {"devices", false, &TstTour::devices},
            {"sign-out", false, &TstTour::signOutConfirm},
            {"link-device", false, &TstTour::linkDevice},
            {"enter-code", false, &TstTour::enterCode},
            {"language", false, &TstTour::languageSheet},
            {"about", false, &TstTour::about},
            {"banner", true, &TstTour::banner, true},
            {"disconnect", true, &TstTour::disconnectDialog},
    };
    return table;
}

// ---- the run ------------------------------------------------------------------------------

void TstTour::initTestCase()
{
    fixUiForTests();
    outDir = QString::fromUtf8(buildpaths::tourDir);
    // Pictures of an earlier run go first; otherwise a stop that fails now, or was renamed, would
    // still have its old picture lying there.
    QDir(outDir).removeRecursively();
    QVERIFY(QDir().mkpath(outDir));
    qInfo("tour pictures go to %s", qPrintable(outDir));
    QVERIFY(server.start());
    // Seeded before the client is created, so the demo world is there from its first request on.
    demo = server.seedDemo();
    rig = std::make_unique<ClientRig>(&server);
    // The pages wait for the server as a user would; the rig's short test timings would
    // turn a slow moment of a loaded machine into a start error.
    rig->timings = ClientTimings{};
    // Created only after the timings have been replaced, so that options() is asked with the new
    // ones in place.
    rig->client = std::make_unique<QClient>(rig->prefs.get(), &rig->device, rig->options());
    ShellServices services;
    services.desktop = &desktop;
    shell::Timings timings;
    // Has to stay well under the 3000 ms that home() waits for a banner to go, yet long enough for
    // banner() to find it and shoot() to take the picture.
    timings.bannerMs = 1000;
    app = std::make_unique<QuorvelApp>(client(), rig->prefs.get(), services, timings);
    // A fixed answer in place of the desktop's own setting, so the pictures don't depend on the
    // machine's theme.
    app->themeService()->setSystemProbe([] { return false; });
    app->resize(kWide, kHeight);
    app->show();
    // The stops look for visible widgets and the pictures are grabbed from this window, so it has
    // to be on screen before the first row.
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
}

void TstTour::cleanupTestCase()
{
    // The contact sheet: one line per screen, one column per variant, each labelled.
    constexpr int cell = 180, gap = 10, label = 16;
    const QList<Variant> variants = allVariants();
    const int columns = int(variants.size());
    // The tallest picture sets the height of all lines. A wide window of 1000x760 shrinks to about
    // 180x137, a narrow one of 420x760 to about 99x180, so with both present it is 180.
    int thumbHeight = 0;
    for (const Thumb &t : thumbs)
        thumbHeight = std::max(thumbHeight, t.image.height());
    // With pictures 180 high this is 16 + 180 + 10 = 206.
    const int lineHeight = label + thumbHeight + gap;
    // A gap, then a cell and a gap for each column: eight variants give 10 + 8 * 190 = 1530
    // pixels. In height, the 36 pixels of the heading come before the lines.
    QImage sheet(gap + columns * (cell + gap), gap + label + gap + int(stopOrder.size()) * lineHeight,
                 QImage::Format_RGB32);
    sheet.fill(QColor(0xF2, 0xF3, 0xF5));
    QPainter p(&sheet);
    QFont f(QStringLiteral("DejaVu Sans"));
    // In pixels, not points, so the labels fit their 16-pixel strips whatever the screen's
    // resolution.
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(QColor(0x30, 0x33, 0x38));
    QFont heading = f;
    heading.setBold(true);
    p.setFont(heading);
    for (int c = 0; c < columns; ++c)
        p.drawText(QRect(gap + c * (cell + gap), gap / 2, cell, label), Qt::AlignCenter, variants[c].tag());
    p.setFont(f);
    for (const Thumb &t : thumbs) {
        // Found in any case, because shoot() enters the name in `stopOrder` before it adds the
        // picture.
        const int line = int(stopOrder.indexOf(t.stop));
        const QPoint at(gap + t.variant * (cell + gap), gap + label + gap + line * lineHeight);
        // The screen's name over its picture, the picture at the top of its cell.
        p.drawText(QRect(at.x(), at.y(), cell, label), Qt::AlignCenter, t.stop);
        // Narrow pictures are centred in the cell: one 99 wide moves right by 40.
        p.drawImage(at + QPoint((cell - t.image.width()) / 2, label), t.image);
    }
    // The painter has to finish before the image is written out.
    p.end();
    // Only a warning, since the single pictures are already on disk. When nothing was shot, no
    // sheet is written.
    if (!thumbs.isEmpty() && !sheet.save(outDir + QStringLiteral("/contact-sheet.png")))
        qWarning("the contact sheet could not be written");
    // The window first: it still uses the client and prefs that the rig owns.
    app.reset();
    rig.reset();
}

// Changes only what differs from the variant the window is already in: going from light-wide-ru to
// dark-wide-ru sets the theme and leaves language and size alone.
void TstTour::apply(const Variant &v)
{
    Prefs *prefs = rig->prefs.get();
    if (!current || current->ru != v.ru)
        prefs->setLanguage(v.ru ? QStringLiteral("ru") : QStringLiteral("en"));
    if (!current || current->dark != v.dark)
        prefs->setTheme(v.dark ? QStringLiteral("dark") : QStringLiteral("light"));
    if (!current || current->narrow != v.narrow)
        app->resize(v.narrow ? kNarrow : kWide, kHeight);
    current = v;
    QCoreApplication::processEvents();
}

// A failed check returns from this method only, so callers make it their last step. The window as
// a whole is grabbed, not just `reached`, which serves to prove that the screen is there.
void TstTour::shoot(const QString &name, const Variant &v, QWidget *reached)
{
    QVERIFY2(reached, qPrintable(QStringLiteral("%1 (%2) could not be reached").arg(name, v.tag())));
    QVERIFY2(reached->isVisible(), qPrintable(name + QStringLiteral(" is not shown")));
    // A page or dialog that collapsed to a line is not reached either.
    QVERIFY2(reached->width() >= 48 && reached->height() >= 48,
             qPrintable(QStringLiteral("%1 is %2x%3").arg(name).arg(reached->width()).arg(reached->height())));
    // What the screen shows lies in the window (a page placed outside it is not reached).
    const QRect inWindow(reached->mapTo(app.get(), QPoint()), reached->size());
    // Empty when the two don't meet, which makes the area below 0 and fails the check.
    const QRect shown = inWindow.intersected(app->rect());
    // At least half of the widget, or of the window if that is smaller, has to be visible. A
    // 420x760 page pushed 300 to the right in a window of its own size shows 120x760 = 91200;
    // doubled, that is 182400, short of 319200, and it fails. A page of 1000x3000 that fills a
    // 1000x760 window passes, because the window's area is the measure.
    QVERIFY2(shown.width() * shown.height() * 2
                     >= std::min(inWindow.width() * inWindow.height(), app->width() * app->height()),
             qPrintable(QStringLiteral("%1 lies mostly outside the window: %2,%3 %4x%5")
                                .arg(name)
                                .arg(inWindow.x())
                                .arg(inWindow.y())
                                .arg(inWindow.width())
                                .arg(inWindow.height())));
    // The wait that found the widget may have ended before its last layout and paint.
    drain();
    const QImage img = app->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(img.save(QStringLiteral("%1/%2-%3.png").arg(outDir, name, v.tag())));
    // Later variants of the same stop share the line that the first one opened.
    if (!stopOrder.contains(name))
        stopOrder.append(name);
    thumbs.append({name, v.index(), img.scaled(180, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation)});
}

// The phase is the outer loop here, unlike in tour_data(): once the client has started there is no
// way back to the start page, so all variants of a phase have to be shot before the next phase
// begins.
void TstTour::firstStart_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<Variant>("variant");
    for (const char *phase : {"start", "start-error", "welcome", "welcome-code"})
        for (const Variant &v : allVariants())
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(phase), v.tag())))
                    << QString::fromLatin1(phase) << v;
}

void TstTour::firstStart()
{
    QFETCH(QString, phase);
    QFETCH(Variant, variant);
    // Applied before the page is looked for, so that the wait sees it in its final language, theme
    // and size.
    apply(variant);
    QWidget *reached = nullptr;
    if (phase == u"start")
        reached = startPage();
    else if (phase == u"start-error")
        reached = startError();
    else if (phase == u"welcome")
        reached = welcomePage();
    else
        reached = welcomeCode();
    shoot(phase, variant, reached);
}

// The variant is the outer loop, so language, theme and width change only between full rounds of
// stops and not at every row.
void TstTour::tour_data()
{
    QTest::addColumn<int>("stop");
    QTest::addColumn<Variant>("variant");
    for (const Variant &v : allVariants())
        for (int i = 0; i < stops().size(); ++i) {
            const Stop &s = stops()[i];
            // A narrow-only stop skips wide variants, and without `everyVariant` also the dark and
            // Russian ones; any other stop without `everyVariant` keeps to the base variant. So
            // "reply" gives one row, "settings" eight and "banner" four.
            if (s.narrowOnly ? (!v.narrow || (!s.everyVariant && (v.dark || v.ru))) : (!s.everyVariant && !v.base()))
                continue;
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(s.name), v.tag()))) << i << v;
        }
}

void TstTour::tour()
{
    QFETCH(int, stop);
    QFETCH(Variant, variant);
    // Does its work on the first row that gets through and returns at once afterwards.
    ensureNamed();
    // A failed check inside ensureNamed() leaves only that method, so its outcome is checked again
    // here before any stop relies on the seeded chats.
    QVERIFY(named);
    apply(variant);
    // After apply(), because the list and the navigators it clears are those of the layout now
    // shown.
    home();
    const Stop &s = stops()[stop];
    QWidget *reached = (this->*s.open)();
    shoot(QLatin1String(s.name), variant, reached);
}

// ---- helpers ------------------------------------------------------------------------------

QWidget *TstTour::visibleNamed(const QString &name) const
{
    // Searched from the back: later children lie above earlier siblings, so when several visible
    // widgets share a name, such as a page and a newer one over it, the topmost is taken.
    const QList<QWidget *> all = app->findChildren<QWidget *>(name);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

// Null on a timeout. Only visible widgets count, so a page that exists but isn't shown yet keeps
// the wait going.
QWidget *TstTour::waitNamed(const QString &name, int ms) const
{
    QWidget *found = nullptr;
    return testwait::until([&] { return (found = visibleNamed(name)) != nullptr; }, ms) ? found : nullptr;
}

// As visibleNamed(), but by type: the last visible one in child order, since that is the one on
// top.
template<typename T>
T *TstTour::visible() const
{
    const QList<T *> all = app->findChildren<T *>();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

template<typename T>
T *TstTour::waitShown(int ms) const
{
    T *found = nullptr;
    return testwait::until([&] { return (found = visible<T>()) != nullptr; }, ms) ? found : nullptr;
}

// Opens a page through the registry and waits for the widget by its object name. `context` is the
// widget the page is opened from, the shell if none is given.
QWidget *TstTour::show(pages::Page page, const QString &objectName, QWidget *context)
{
    pages::show(context ? context : app->shell(), ctx(), std::move(page));
    return waitNamed(objectName);
}

// A null widget is ignored, so a button that wasn't found shows up as a timeout of the wait that
// follows, and the stop is reported as not reached.
void TstTour::click(QWidget *w)
{
    if (w)
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Back to the chat list with nothing open, as the back key would leave it.
void TstTour::home()
{
    // A banner stays for its time; the next picture waits for it to go.
    if (!testwait::until([this] { return !app->shell()->banner(); }, 3000))
        QFAIL("a banner stayed past its time");
    // What a chat's window keeps while its screen is away: the selection and the reply.
    if (named) {
        // Only once named: before that, the seeded chat has no id here. Vera's chat is the one in
        // which selection() and replying() leave something behind.
        const auto ctl = client()->controller(world.vera);
        ctl->clearSelection();
        ctl->setReply(nullptr);
    }
    // Closes whatever lies over the shell, such as menus, dialogs and sheets a stop left open.
    // Stops can therefore end with a question on screen and nobody to answer it.
    rootStack()->popToFirst();
    if (app->nav()->chat())
        app->nav()->closeChat();
    // Either navigator may be null, depending on the layout.
    for (common::RouteStack *s : {app->shell()->sideNav(), app->shell()->narrowNav()})
        if (s)
            s->popToFirst();
    if (chats::ChatsScreen *list = chatList()) {
        // The text is checked as well as the search itself, so words left in the field don't
        // filter the next stop's list.
        if (list->searching() || !list->searchField()->lineEdit()->text().isEmpty()) {
            list->searchField()->lineEdit()->clear();
            list->closeSearch();
        }
    }
    QCoreApplication::processEvents();
}

// The archive uses the same class, so it is skipped explicitly. Null while no chat list is
// visible, for instance under an open page.
chats::ChatsScreen *TstTour::chatList() const
{
    for (chats::ChatsScreen *s : app->shell()->findChildren<chats::ChatsScreen *>())
        if (!s->archive() && s->isVisible())
            return s;
    return nullptr;
}

conversation::ChatScreen *TstTour::openChat(qint64 chatId)
{
    app->nav()->openChat(chatId);
    conversation::ChatScreen *screen = nullptr;
    // Shown with its rows in view and their pictures.
    const bool settled = testwait::until(
            [&] {
                // Read afresh on each try, because the shell may still hold the former chat's
                // screen when the wait begins; the id check after it rejects that one.
                screen = qobject_cast<conversation::ChatScreen *>(app->shell()->chatWidget());
                return screen && screen->chatId() == chatId && screen->isVisible()
                        && !screen->ctl()->messages().isEmpty() && !screen->list()->messagesInView().isEmpty()
                        && picturesShown(screen);
            },
            8000);
    // Also null when the chat opened but its messages or pictures didn't arrive within 8 seconds.
    if (!settled)
        return nullptr;
    drain(); // the last rows placed
    return screen;
}

// Looks only among the messages the controller has loaded. It accepts a null screen, so a stop can
// pass on openChat()'s result and check once, on the message.
MessagePtr TstTour::message(conversation::ChatScreen *s, qint64 id) const
{
    if (!s)
        return nullptr;
    for (const MessagePtr &m : s->ctl()->messages())
        if (m->id == id)
            return m;
    return nullptr;
}

// In screen coordinates. When the message has no row widget at the moment, the centre of the chat
// serves instead. `s` must not be null; messageMenu() makes sure by checking the message first.
QPoint TstTour::globalCentre(conversation::ChatScreen *s, qint64 id) const
{
    const MessagePtr m = message(s, id);
    QWidget *row = m ? s->list()->rowWidget(m->key()) : nullptr;
    return row ? row->mapToGlobal(row->rect().center()) : s->mapToGlobal(s->rect().center());
}

menus::MenuRoute *TstTour::mainMenu()
{
    // The wide and the narrow layout each have a button of their own; the visible one is taken.
    QWidget *button = visibleNamed(QStringLiteral("menuWide"));
    if (!button)
        button = visibleNamed(QStringLiteral("menuNarrow"));
    click(button);
    return waitShown<menus::MenuRoute>();
}

QWidget *TstTour::settingsHub() { return show(pages::Settings{}, QStringLiteral("settings")); }

// ---- first start --------------------------------------------------------------------------

QWidget *TstTour::startPage()
{
    // The client has not started: the page waits with its spinner.
    return app->shell()->page() == shell::Page::Startup ? waitNamed(QStringLiteral("startup")) : nullptr;
}

QWidget *TstTour::startError()
{
    // Only the first variant starts the client; the later ones find the error page still there.
    if (!initStarted) {
        initStarted = true;
        // Set before init() is spawned, so that the very first request for a device already fails.
        server.failRequests(503, QStringLiteral("unavailable"),
                            Match(QStringLiteral("/api/v1/auth/device"), QStringLiteral("POST"), 3));
        app::spawn(QStringLiteral("init"), client()->init());
    }
    auto *page = waitShown<shell::StartupScreen>();
    // The page is visible with its spinner before it shows the error, hence a second wait.
    if (!page || !testwait::until([page] { return page->showsError(); }, 10000))
        return nullptr;
    return page;
}

QWidget *TstTour::welcomePage()
{
    // True for the first variant only; after that the shell has moved on and the steps below are
    // done.
    if (app->shell()->page() == shell::Page::Startup) {
        // Before the click, or the new attempt could meet the same 503.
        server.clearFaults();
        // "Try again" on the error page.
        click(waitNamed(QStringLiteral("retry")));
        if (!testwait::until([this] { return app->shell()->page() == shell::Page::Welcome; }, 10000))
            return nullptr;
        // The tour's chats are built around the signed-in account, whose id is known only now.
        world = seedTour(server, demo, client()->me()->id);
    }
    rootStack()->popToFirst();
    return waitShown<WelcomeScreen>();
}

QWidget *TstTour::welcomeCode()
{
    // The former variant left the code page open over the welcome page, which wouldn't be found as
    // visible.
    rootStack()->popToFirst();
    auto *welcome = waitShown<WelcomeScreen>();
    if (!welcome)
        return nullptr;
    click(welcome->haveAccountButton());
    return waitNamed(QStringLiteral("enterCode"));
}

void TstTour::ensureNamed()
{
    if (named)
        return;
    // The last row of firstStart() leaves the code page on top. The welcome page has to be reached
    // by then; this method doesn't start the client itself.
    rootStack()->popToFirst();
    auto *welcome = waitShown<WelcomeScreen>();
    QVERIFY(welcome);
    welcome->nameField()->setText(QStringLiteral("Mila Sokolova"));
    click(welcome->continueButton());
    QTRY_COMPARE_WITH_TIMEOUT(app->shell()->page(), shell::Page::Chats, 10000);
    // The stops open these chats by id, so each must have come from the server first.
    for (qint64 chat : {world.vera, world.trip, world.walks.chat, world.saved, demo.group})
        QTRY_VERIFY_WITH_TIMEOUT(client()->chats().find(chat), 10000);
    // Last, so that any failure above leaves it false and the next row tries again.
    named = true;
}

// ---- the chat list and its pages ----------------------------------------------------------

QWidget *TstTour::chats()
{
    chats::ChatsScreen *list = chatList();
    // An empty list is visible too, so the stop waits until it has filled.
    if (!list || !testwait::until([list] { return list->model()->rowCount() >= 5; }, 5000))
        return nullptr;
    return list;
}

QWidget *TstTour::chatsSearch()
{
    chats::ChatsScreen *list = chatList();
    if (!list)
        return nullptr;
    // In the narrow layout the search field has to be opened first; in the wide one it can be
    // typed into at once.
    if (!list->wideLayout())
        list->openSearch();
    // Real key events, so that the search starts the way it does for a user, which setting the
    // text might not do.
    QTest::keyClicks(list->searchField()->lineEdit(), QStringLiteral("walk"));
    if (!testwait::until([list] { return list->showsResults() && list->resultsModel()->rowCount() > 0; }, 5000))
        return nullptr;
    // The messages found on the server follow the chats found here.
    const auto foundMessages = [list] {
        for (const chats::SearchItem &item : list->resultsModel()->items())
            if (item.kind == chats::SearchItem::Kind::Message)
                return true;
        return false;
    };
    return testwait::until(foundMessages, 5000) ? list->resultsView() : nullptr;
}

QWidget *TstTour::mainMenuStop() { return mainMenu(); }

QWidget *TstTour::chatRowMenu()
{
    chats::ChatsScreen *list = chatList();
    if (!list)
        return nullptr;
    const chats::ChatListModel *m = list->model();
    // The model may have more rows than chats, with the extra ones at the top. With 6 chats in 7
    // rows, the chat at index 2 is in row 2 + (7 - 6) = 3.
    const int row = int(m->chatIds().indexOf(world.vera)) + (int(m->rowCount()) - int(m->chatIds().size()));
    const QRect r = list->listView()->visualRect(m->index(row, 0));
    // visualRect() gives viewport coordinates, while the menu is placed by a point in the window.
    const QPoint at = list->listView()->viewport()->mapTo(list->window(), r.center());
    list->showChatMenuFor(world.vera, at);
    return waitShown<menus::MenuRoute>();
}

QWidget *TstTour::newChat()
{
    QWidget *button = visibleNamed(QStringLiteral("newMessageWide"));
    if (!button)
        button = visibleNamed(QStringLiteral("newMessageFab"));
    click(button);
    return waitNamed(QStringLiteral("newChat"));
}

QWidget *TstTour::newGroupPeople()
{
    menus::MenuRoute *menu = mainMenu();
    if (!menu)
        return nullptr;
    // Rows are addressed by position: 0 leads to the new group and 1, in newChannel(), to the new
    // channel. Reordering the main menu breaks both stops.
    menu->tapRow(0);
    auto *picker = waitShown<pickers::UserPickerScreen>();
    if (!picker)
        return nullptr;
    picker->_tap(demo.alice);
    picker->_tap(demo.vera);
    return picker;
}

QWidget *TstTour::newGroup()
{
    // A failed newGroupPeople() gives null, and casting null gives null again, so the one check
    // below covers both cases.
    auto *picker = qobject_cast<pickers::UserPickerScreen *>(newGroupPeople());
    if (!picker)
        return nullptr;
    picker->confirm();
    auto *form = waitShown<new_chat::NewGroupScreen>();
    if (form)
        form->nameField()->setText(QStringLiteral("Lake trail"));
    return form;
}

QWidget *TstTour::newChannel()
{
    menus::MenuRoute *menu = mainMenu();
    if (!menu)
        return nullptr;
    menu->tapRow(1);
    auto *form = waitShown<new_chat::NewChannelScreen>();
    if (form) {
        form->nameField()->setText(QStringLiteral("Lake walks"));
        form->aboutField()->setPlainText(QStringLiteral("Routes, weather and meeting points"));
    }
    return form;
}

QWidget *TstTour::myLink()
{
    // The page is visible before its link has arrived; the wait after it is for the link.
    QWidget *page = show(pages::MyLink{}, QStringLiteral("myLink"));
    return whenLoaded(qobject_cast<new_chat::MyLinkScreen *>(page),
                      [](new_chat::MyLinkScreen *p) { return p->link().has_value(); });
}

QWidget *TstTour::chatPicker()
{
    // The title is made here, after apply() has set the language.
    return show(pages::ChatPicker{format::tr(QStringLiteral("Переслать…"), QStringLiteral("Forward to…"))},
                QStringLiteral("chatPicker"));
}

// ---- the conversation ---------------------------------------------------------------------

QWidget *TstTour::conversationStop() { return openChat(world.vera); }
QWidget *TstTour::groupConversation() { return openChat(world.walks.chat); }
QWidget *TstTour::savedConversation() { return openChat(world.saved); }

QWidget *TstTour::replying()
{
    conversation::ChatScreen *s = openChat(world.vera);
    const MessagePtr m = message(s, world.albumId);
    if (!m)
        return nullptr;
    // Set on the controller, which keeps the reply after the screen is gone; home() takes it back.
    s->ctl()->setReply(m);
    // The bar is only the sign that the reply took effect; the picture is judged by the whole chat
    // screen.
    return waitNamed(QStringLiteral("qvComposerBar")) ? s : nullptr;
}

QWidget *TstTour::inChatSearch()
{
    conversation::ChatScreen *s = openChat(world.vera);
    if (!s)
        return nullptr;
    click(s->findChild<QWidget *>(QStringLiteral("searchInChat")));
    QWidget *bar = waitNamed(QStringLiteral("headerSearch"));
    auto *field = bar ? bar->findChild<QLineEdit *>(QStringLiteral("searchField")) : nullptr;
    if (!field)
        return nullptr;
    QTest::keyClicks(field, QStringLiteral("lake"));
    // The typing's pause over and the server search answered: the counter shows the hits.
    conversation::ChatSearch *search = s->search();
    auto *counter = bar->findChild<QLabel *>(QStringLiteral("searchCounter"));
    // Both are needed: the timer is pending while typing may go on, and `busy` covers the time
    // from then until the server's answer.
    if (!search || !counter || !testwait::until([search, counter] {
            return !search->timerPending() && !search->busy() && counter->isVisible();
        }))
        return nullptr;
    drain();
    return bar;
}

QWidget *TstTour::selection()
{
    conversation::ChatScreen *s = openChat(world.vera);
    const MessagePtr a = message(s, world.albumId), b = message(s, world.boldId);
    if (!a || !b)
        return nullptr;
    // The first message turns selection on, the second joins it, so the header counts two. home()
    // clears the selection later.
    s->enterSelection(a);
    s->toggleSelected(b);
    return waitNamed(QStringLiteral("headerSelection"));
}

QWidget *TstTour::messageMenu()
{
    conversation::ChatScreen *s = openChat(world.vera);
    const MessagePtr m = message(s, world.albumId);
    if (!m)
        return nullptr;
    conversation::actions::openMenu(s, m, globalCentre(s, world.albumId));
    return waitShown<menus::MenuRoute>();
}

QWidget *TstTour::reactionPicker()
{
    auto *menu = qobject_cast<menus::MenuRoute *>(messageMenu());
    if (!menu || !menu->hasMore())
        return nullptr;
    menu->tapMore();
    // The sheet is what is returned; the panel inside it only tells when the emoji are there.
    QWidget *sheet = waitNamed(QLatin1String(conversation::actions::kReactionSheet));
    // The emoji table is prepared on a worker the first time.
    return whenLoaded(
                   sheet ? sheet->findChild<EmojiPanel *>() : nullptr, [](EmojiPanel *p) { return p->loaded(); }, 30000)
            ? sheet
            : nullptr;
}

QWidget *TstTour::reactionsList()
{
    conversation::ChatScreen *s = openChat(world.vera);
    const MessagePtr m = message(s, world.boldId);
    if (!m)
        return nullptr;
    // Spawned and not awaited, so the test can go on and look for the list while it is open.
    app::spawn(QStringLiteral("tour"), conversation::actions::showReactions(s, m));
    return waitNamed(QLatin1String(conversation::actions::kReactionsList));
}

QWidget *TstTour::deleteMessage()
{
    conversation::ChatScreen *s = openChat(world.vera);
    const MessagePtr m = message(s, world.boldId);
    if (!m)
        return nullptr;
    // The question is left unanswered, so nothing is deleted and later stops still find the
    // message. The same holds for the other confirmations of the tour.
    app::spawn(QStringLiteral("tour"), conversation::actions::del(s, {m}));
    return waitNamed(QStringLiteral("qvConfirm"));
}

QWidget *TstTour::chatMenu()
{
    conversation::ChatScreen *s = openChat(world.vera);
    if (!s)
        return nullptr;
    click(s->findChild<QWidget *>(QStringLiteral("chatMenu")));
    return waitShown<menus::MenuRoute>();
}

QWidget *TstTour::muteSheet()
{
    conversation::ChatScreen *s = openChat(world.trip);
    if (!s || !s->chat())
        return nullptr;
    app::spawn(QStringLiteral("tour"), flows::toggleMute(s, ctx(), *s->chat()));
    return waitNamed(QStringLiteral("qvChoiceList"));
}

QWidget *TstTour::deleteChat()
{
    conversation::ChatScreen *s = openChat(world.vera);
    if (!s || !s->chat())
        return nullptr;
    // Only the question is shown; Vera's chat is needed by many other stops and variants.
    app::spawn(QStringLiteral("tour"), flows::deleteChat(s, ctx(), *s->chat()));
    return waitNamed(QStringLiteral("qvConfirm"));
}

QWidget *TstTour::emojiPanel()
{
    conversation::ChatScreen *s = openChat(world.vera);
    if (!s)
        return nullptr;
    click(s->findChild<QWidget *>(QStringLiteral("qvComposerEmoji")));
    auto *panel = waitShown<EmojiPanel>();
    // The same long limit as in reactionPicker(), since either may be the first to load the table.
    if (!panel || !testwait::until([panel] { return panel->loaded(); }, 30000))
        return nullptr;
    return panel;
}

QWidget *TstTour::sendPreview()
{
    conversation::ChatScreen *s = openChat(world.vera);
    if (!s)
        return nullptr;
    const QString photo = temp.filePath(QStringLiteral("station.jpg"));
    // Written once and used again by later calls. The file is closed at the end of this block, so
    // its bytes are on disk before the drop hands out its path.
    if (!QFile::exists(photo)) {
        QFile f(photo);
        if (!f.open(QIODevice::WriteOnly))
            return nullptr;
        f.write(sceneJpeg(260, {800, 600}));
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(photo)});
    const QPoint at = s->rect().center();
    // The drag is played by two events sent straight to the screen, the enter first, as in a real
    // drag. sendEvent() returns only after the event is handled, so `mime` and the events can live
    // on the stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &drop);
    QWidget *preview = waitNamed(QStringLiteral("qvSendPreview"), 8000);
    return preview && decoded() ? preview : nullptr; // the thumbnail decodes off the UI thread
}

QWidget *TstTour::mediaViewer()
{
    conversation::ChatScreen *s = openChat(world.vera);
    const MessagePtr m = message(s, world.albumId);
    if (!m)
        return nullptr;
    // Index 0 is the first picture of the album.
    conversation::actions::openMedia(s, m, 0);
    QWidget *viewer = waitNamed(QStringLiteral("mediaViewer"));
    // The full picture decodes.
    if (!viewer || !testwait::until([viewer] {
            // Any state other than Loading ends the wait.
            const auto *page = viewer->findChild<media::PhotoPage *>();
            return page && page->state() != media::PhotoPage::State::Loading;
        }))
        return nullptr;
    drain();
    return viewer;
}

// ---- details ------------------------------------------------------------------------------

QWidget *TstTour::userProfile()
{
    conversation::ChatScreen *s = openChat(world.vera);
    if (!s)
        return nullptr;
    click(s->findChild<QWidget *>(QStringLiteral("chatTitleArea")));
    QWidget *page = waitNamed(QStringLiteral("userProfile"));
    // The groups in common arrive.
    auto *common = page ? page->findChild<QWidget *>(QStringLiteral("commonTitle")) : nullptr;
    return common && testwait::until([common] { return common->isVisible(); }) ? page : nullptr;
}

QWidget *TstTour::contactDialog()
{
    QWidget *profile = userProfile();
    if (!profile)
        return nullptr;
    // Builds on userProfile(), so the button is looked for only after the profile has finished
    // loading.
    click(profile->findChild<QWidget *>(QStringLiteral("profileContact")));
    return waitNamed(QStringLiteral("contactDialog"));
}

QWidget *TstTour::blockConfirm()
{
    QWidget *profile = userProfile();
    if (!profile)
        return nullptr;
    click(profile->findChild<QWidget *>(QStringLiteral("profileBlock")));
    return waitNamed(QStringLiteral("qvConfirm"));
}

QWidget *TstTour::groupDetails()
{
    conversation::ChatScreen *s = openChat(world.trip);
    if (!s)
        return nullptr;
    click(s->findChild<QWidget *>(QStringLiteral("chatTitleArea")));
    return whenLoaded(waitNamed(QStringLiteral("chatDetails")), membersLoaded);
}

QWidget *TstTour::members()
{
    return whenLoaded(show(pages::Members{world.trip}, QStringLiteral("membersPage")), membersLoaded);
}

QWidget *TstTour::sharedTab(int tab)
{
    auto *page = qobject_cast<details::SharedMediaScreen *>(
            show(pages::SharedMedia{world.walks.chat}, QStringLiteral("sharedMedia")));
    if (!page)
        return nullptr;
    // The tab and its filter share one index, so sharedFilters() has to list them in the order of
    // the tabs.
    page->showTab(tab);
    const QString filter = details::sharedFilters()[tab];
    // The items, then their pictures, arrive from the server.
    if (!testwait::until([&] { return page->state()->items(filter) != nullptr && picturesShown(page); }, 5000))
        return nullptr;
    drain();
    return page;
}

QWidget *TstTour::chatEditor() { return show(pages::ChatEditor{world.trip}, QStringLiteral("chatEditor")); }

QWidget *TstTour::inviteLink() { return show(pages::InviteLink{world.trip}, QStringLiteral("inviteLink")); }

// ---- settings -----------------------------------------------------------------------------

QWidget *TstTour::section(const QString &id, const QString &objectName)
{
    // The hub is opened first and then given as the context, so the section opens from it as it
    // would from a tap on its row.
    QWidget *hub = settingsHub();
    return hub ? show(pages::SettingsPage{id}, objectName, hub) : nullptr;
}

QWidget *TstTour::blocked()
{
    auto *page = qobject_cast<settings::BlockedScreen *>(
            section(QStringLiteral("blocked"), QStringLiteral("blockedUsers")));
    // An empty list of blocked users is an answer too; only a missing one keeps the wait going.
    return whenLoaded(page, [](settings::BlockedScreen *p) { return p->users().has_value(); });
}

QWidget *TstTour::devices()
{
    auto *page = qobject_cast<settings::DevicesScreen *>(section(QStringLiteral("devices"), QStringLiteral("devices")));
    return whenLoaded(page, [](settings::DevicesScreen *p) { return p->loaded(); });
}

QWidget *TstTour::linkDevice()
{
    auto *page = qobject_cast<settings::LinkDeviceScreen *>(
            section(QStringLiteral("linkDevice"), QStringLiteral("linkDevice")));
    // The code comes after the page itself is shown, so a page without one isn't accepted.
    return whenLoaded(page, [](settings::LinkDeviceScreen *p) { return p->code().has_value(); });
}

QWidget *TstTour::languageSheet()
{
    QWidget *hub = settingsHub();
    if (!hub)
        return nullptr;
    // No choice is made in the sheet, so the language stays the one that apply() set.
    click(hub->findChild<QWidget *>(QStringLiteral("row.language")));
    return waitNamed(QStringLiteral("qvChoiceList"));
}

QWidget *TstTour::signOutConfirm()
{
    QWidget *page = devices();
    if (!page)
        return nullptr;
    click(page->findChild<QWidget *>(QStringLiteral("signOut")));
    return waitNamed(QStringLiteral("qvConfirm"));
}

QWidget *TstTour::deleteAccountConfirm()
{
    QWidget *page = privacy();
    if (!page)
        return nullptr;
    click(page->findChild<QWidget *>(QStringLiteral("deleteAccount")));
    return waitNamed(QStringLiteral("qvConfirm"));
}

QWidget *TstTour::clearCacheConfirm()
{
    auto *page = qobject_cast<settings::DataSettingsScreen *>(dataSettings());
    if (!page)
        return nullptr;
    // The dialog names the size measured last; the tap comes once it is known.
    if (!whenLoaded(page, [](settings::DataSettingsScreen *p) { return p->cacheSize().has_value(); }))
        return nullptr;
    click(page->findChild<QWidget *>(QStringLiteral("clearCache")));
    return waitNamed(QStringLiteral("qvConfirm"));
}

// The page welcomeCode() reaches by its button before the account has a name, here opened through
// the registry afterwards.
QWidget *TstTour::enterCode() { return show(pages::EnterCode{}, QStringLiteral("enterCode")); }

// ---- the shell's own ----------------------------------------------------------------------

QWidget *TstTour::banner()
{
    // A message for another chat while one is open in the narrow layout.
    if (!openChat(world.trip))
        return nullptr;
    // Sent on the server by another user, so the banner comes up through the client's own handling
    // of an incoming message.
    const QJsonObject sent = server.sendMessage(
            demo.alice, world.alice,
            QStringLiteral("Я опоздаю минут на десять, займите мне место! (%1)").arg(++bannerCount));
    // The banner is named after its message, so an older one can't be mistaken for it.
    return waitNamed(QStringLiteral("banner%1").arg(idOf(sent)));
}

QWidget *TstTour::disconnectDialog()
{
    // What the shell shows when the account is taken away from this device.
    client()->emitEvent(AccountReset{});
    return waitNamed(QStringLiteral("disconnectDialog"));
}

// Provides main() with the application object. The moc output is included below because a class
// with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TstTour)
#include "tst_tour.moc"
