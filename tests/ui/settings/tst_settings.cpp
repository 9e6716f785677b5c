// The settings pages in the running root view against the local test server: the profile
// saved on one device and seen on another, a taken username, the appearance followed by
// an open conversation without rebuilding it, the cache measured and cleared under a
// running download, a language switch with two pages open, the start-with-system switch
// that shows only what it reads back; and gallery pictures of every page.
#include "../quiet_desktop.h"
#include "../gallery.h"
#include "../../integration/fake_device.h"

#include "core/app.h"
#include "core/ops/account.h"
#include "core/files.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/nav.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/message_row.h"
#include "ui/screens/flows/avatar_pick.h"
#include "ui/screens/settings/appearance_screen.h"
#include "ui/screens/settings/data_settings_screen.h"
#include "ui/screens/settings/notification_settings_screen.h"
#include "ui/screens/settings/profile_edit_screen.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/screens/settings/settings_sections.h"
#include "ui/screens/shell/root_view.h"
#include "ui/screens/shell/theme_fade.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/pages.h"
#include "ui/widgets/section_texts.h"
#include "ui/widgets/toasts.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

using namespace settings;
using testserver::Match;
using testserver::TestServer;

namespace {

// Outcome of a background fetch, shared by the test and the coroutine that runs it. `ok` means
// something only once `done` is true, because `done` is written last.
struct Download {
    bool done = false;
    bool ok = false;
};
// Runs one fetch to its end and notes the outcome instead of throwing. The id and the shared
// pointer are taken by value, so the coroutine frame keeps them alive across the suspension after
// the calling statement has ended. `files` is a plain pointer, so the file manager has to outlive
// the fetch.
QCoro::Task<> runDownload(FileManager *files, QString id, std::shared_ptr<Download> out)
{
    try {
        QCoro::Task<QString> fetching = files->fetch(id, QStringLiteral("big.bin"));
        co_await std::move(fetching);
        out->ok = true;
    } catch (...) {
        // Clearing the cache may break a running fetch, and the test accepts that. The exception
        // stops here, so it can't skip the line below that ends the test's wait.
        out->ok = false;
    }
    // Set after both branches, so a failed fetch ends the wait just as a finished one does.
    out->done = true;
}

// A start-with-system entry held in memory; `sticks` false makes every change fail quietly.
struct FakeAutostart {
    // The entry itself. The test also writes it directly, to play a change made outside the page.
    bool on = false;
    bool sticks = true;
    // Counts the questions asked. When a change fails, the switch looks the same before and after
    // the page reads the entry again, so a test waits on this number to know that the reading took
    // place.
    int reads = 0;
    // Builds the read and write functions a page is given. Both capture `this`, so the object has
    // to stay in place and alive for as long as the page may still call them.
    AutostartService service()
    {
        return {[this]() -> QCoro::Task<bool> {
                    ++reads;
                    co_return on;
                },
                [this](bool want) -> QCoro::Task<> {
                    // A refused change neither throws nor reports anything. The caller can find
                    // out only by reading the entry again, which is the behaviour
                    // notificationSwitches checks.
                    if (sticks)
                        on = want;
                    co_return;
                }};
    }
};

// Colour of the single pixel at `at`, in the widget's own coordinates, wherever in the widget that
// is. grab() renders the widget itself, so this works while another page covers it. The point is
// used directly as an image pixel, which assumes a device pixel ratio of 1; a point outside the
// image gives an invalid colour.
QColor centre(QWidget *w, QPointF at) { return w->grab().toImage().pixelColor(at.toPoint()); }

} // namespace

// Fixture for the settings pages. Before each test init() makes a new server and rig, but no
// window; a test that needs the signed-in window calls start() first, and may prepare things
// before that. cleanup() then takes it all down. The members are declared in the order they depend
// on each other, so the window would also be destroyed first if cleanup() had not run.
class TstSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> server;
    // Owns the preferences, the device and the client. start() puts its own client in here, built
    // on the rig's preferences and options.
    std::unique_ptr<ClientRig> rig;
    // Handed to the window by address in start(), so it is declared before `root` and outlives it.
    QuietDesktop desktop;
    // The window under test. Null until start() has run, so the helpers that search or open pages
    // can't be used before that.
    std::unique_ptr<QuorvelApp> root;

    QClient *client() const { return rig->client.get(); }
    Prefs *prefs() const { return rig->prefs.get(); }
    QString toast() const { return root->root()->toasts()->currentText(); }

    // Brings up a signed-in window in the chat list. The order matters: the window exists before
    // the client signs in, the user's id is needed for naming the account on the server, and the
    // last two waits make sure that the chats page and at least two chats are there before a test
    // goes on.
    void start(int width = 1000)
    {
        rig->client = std::make_unique<QClient>(rig->prefs.get(), &rig->device, rig->options());
        ShellServices services;
        services.desktop = &desktop;
        root = std::make_unique<QuorvelApp>(client(), prefs(), services);
        // Keeps the theme off the QApplication, which the tests of this program share. For the
        // same reason gallery() has to put the palette and style sheet on the window by hand.
        root->themeService()->setApplyToApplication(false);
        // A fixed answer in place of the desktop's own setting, so the machine running the tests
        // can't change the colours.
        root->themeService()->setSystemProbe([] { return false; });
        root->resize(width, 760);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        await(client()->init());
        QTRY_VERIFY(client()->me().has_value());
        // Renames the user on the server, not through the client, so the client has to learn the
        // name from the server. Several tests compare against "Eve Tester" later.
        server->updateProfile(client()->me()->id, QJsonObject{{QStringLiteral("name"), QStringLiteral("Eve Tester")}});
        QTRY_COMPARE(root->shell()->page(), shell::Page::Chats);
        QTRY_VERIFY(client()->chats().size() >= 2);
    }
    // The visible page of that type now, if any.
    template<typename T>
    T *visible() const
    {
        // Walks the matches from the end, so that among pages of one type under the same parent
        // the one added last wins. Qt reports a child of a hidden window as not visible, so this
        // finds nothing while `root` is hidden; hiddenWindowIsNotAClosedPage shows the window
        // again before it asks.
        const QList<T *> all = root->findChildren<T *>();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isVisible())
                return *it;
        return nullptr;
    }
    // The same, waiting for it to show.
    template<typename T>
    T *shown() const
    {
        // Gives null when the wait runs out, so callers check the result before using it.
        T *found = nullptr;
        return testwait::until([&] { return (found = visible<T>()) != nullptr; }) ? found : nullptr;
    }
    // Asks for the hub through the page registry and waits until it shows. Null means it never
    // did.
    SettingsScreen *openHub()
    {
        pages::show(root->shell(), root->context(), pages::Settings{});
        return shown<SettingsScreen>();
    }
    // Clicks the hub's row with the object name `row`, such as "row.data", and waits for a page of
    // type T. A missing row and a page that never shows both come back as null.
    template<typename T>
    T *openFromHub(SettingsScreen *hub, const char *row)
    {
        QAbstractButton *b = hub->findChild<QAbstractButton *>(QString::fromLatin1(row));
        if (!b)
            return nullptr;
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        return shown<T>();
    }
    // Logged requests for a path, narrowed to one method, since "/api/v1/me" may be both read and
    // patched. The server's own path filter takes more than exact matches: asked for
    // "/api/v1/usernames/" it also returns the request for "/api/v1/usernames/ab@c".
    QList<testserver::LoggedRequest> requests(const QString &path, const QString &method) const
    {
        QList<testserver::LoggedRequest> out;
        for (const auto &q : server->requests(path))
            if (q.method == method)
                out.append(q);
        return out;
    }
    static void type(QLineEdit *field, const QString &text)
    {
        // With everything selected the first key replaces the old text. An empty `text` presses no
        // key and so leaves the field as it was. Keys are used and not setText() because the field
        // then reports edits one by one, as it does for a user.
        field->selectAll();
        QTest::keyClicks(field, text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One font and one language for the whole run, because the tests compare visible texts and
        // measure rows. Animations are off so that pages are in place at once; themeChangeFades
        // switches them on for itself.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        L::setLanguage(QStringLiteral("en"));
        common::setAnimationsEnabled(false);
    }
    // Runs before each test and each data row, so no account, preference or logged request carries
    // over. The demo data has to be in place before start(), whose last wait needs the chats.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        server->seedDemo();
        rig = std::make_unique<ClientRig>(server.get());
    }
    void cleanup()
    {
        // The window goes first because it works on the client, then the rig with the client, then
        // the server the client talks to. The language is global to the process, so it is put back
        // for the next test.
        root.reset();
        rig.reset();
        server.reset();
        shell::applyLanguage(QStringLiteral("en"));
        // The routes taken down with the window hand their results to the event loop; the
        // pages awaiting them finish here instead of staying suspended past the last test.
        QCoreApplication::sendPostedEvents();
    }

    // Nobody signed in: no bar and no rows, nothing to tap.
    void hubWithoutUserIsEmpty()
    {
        SettingsScreen hub{UiContext{}};
        // The hub is never shown here, so isVisible() would be false for its children whatever
        // their state. isVisibleTo() tells whether the part would show if the hub did, which is
        // what the test is after.
        QVERIFY(!hub.bar()->isVisibleTo(&hub));
        QVERIFY(!hub.body()->isVisibleTo(&hub));
    }

    // The hub is laid out from the sections' table: a row per row section, in its order,
    // each with its icon and title, and the card for the card's section.
    void hubFollowsTheSections()
    {
        start();
        SettingsScreen *hub = openHub();
        QVERIFY(hub);
        QList<shared::MenuRow *> rows = hub->body()->findChildren<shared::MenuRow *>();
        // findChildren() follows the object tree, not the screen. Sorting by height on the page
        // makes the comparison below one of the order a user sees.
        std::sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        QStringList names;
        for (shared::MenuRow *r : rows)
            names.append(r->objectName());
        QStringList expected;
        int cards = 0;
        for (const settings::Section &s : settings::sections()) {
            // The comparison counts as 0 or 1, so `cards` ends as the number of card sections.
            cards += s.place == settings::Section::Place::Card;
            if (s.place != settings::Section::Place::Row)
                continue;
            const QString name = QStringLiteral("row.") + QLatin1String(s.id);
            expected.append(name);
            shared::MenuRow *row = hub->row(name);
            QVERIFY2(row, qPrintable(name));
            QCOMPARE(row->spec().icon, QString::fromLatin1(s.icon));
            // The title is a function, so the pointer is checked before it is called; a section
            // without one fails here with its row's name instead of crashing.
            QVERIFY2(s.title && row->spec().title == s.title() && !row->spec().title.isEmpty(), qPrintable(name));
            // A row leads somewhere: a page of its own or an action.
            QVERIFY2(s.page || s.act, qPrintable(name));
        }
        // Comparing whole lists catches a missing row, an extra row and a wrong order at once.
        QCOMPARE(names, expected);
        QCOMPARE(cards, 1);
        // A set drops duplicates, so it is as large as the table only if no id occurs twice. Pages
        // are asked for by id, and two sections with one id could not be told apart.
        QSet<QString> ids;
        for (const settings::Section &s : settings::sections())
            ids.insert(QLatin1String(s.id));
        QCOMPARE(ids.size(), settings::sections().size());
    }

    // Each section's id opens its own page, as the hub's rows and other pages ask for it.
    void sectionOpensItsPage_data()
    {
        // Pairs the id a caller asks for with the object name of the page that should open. The
        // two often differ: "data" opens "dataSettings" and "blocked" opens "blockedUsers". A new
        // section page needs a row here to be covered.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("page");
        QTest::newRow("profile") << "profile"
                                 << "profileEdit";
        QTest::newRow("devices") << "devices"
                                 << "devices";
        QTest::newRow("notifications") << "notifications"
                                       << "notificationSettings";
        QTest::newRow("privacy") << "privacy"
                                 << "privacy";
        QTest::newRow("appearance") << "appearance"
                                    << "appearance";
        QTest::newRow("data") << "data"
                              << "dataSettings";
        QTest::newRow("about") << "about"
                               << "about";
        QTest::newRow("blocked") << "blocked"
                                 << "blockedUsers";
        QTest::newRow("link device") << "linkDevice"
                                     << "linkDevice";
    }
    void sectionOpensItsPage()
    {
        QFETCH(QString, id);
        QFETCH(QString, page);
        start();
        SettingsScreen *hub = openHub();
        QVERIFY(hub);
        pages::show(hub, root->context(), pages::SettingsPage{id});
        QWidget *opened = nullptr;
        QVERIFY(testwait::until([&] {
            // Searches by object name, which other widgets may share, so only a visible match
            // other than the hub counts.
            for (QWidget *w : root->findChildren<QWidget *>(page))
                if (w->isVisible() && w != hub)
                    opened = w;
            return opened != nullptr;
        }));
    }

    void profileSavedOnOneDeviceShowsOnAnother()
    {
        start();
        // The second device is a full client of its own on the same server. A link code requested
        // through the first client turns it into another device of Eve's account, so later profile
        // changes should reach it.
        ClientRig other(server.get());
        QClient *second = other.startOnline();
        const json::DocPtr code = await(inside(client()).api()->post(QStringLiteral("/api/v1/devices/link-code")));
        await(ops::account::linkWithCode(second, json::getString(*code, "code")));
        // Waits for the live connection first, because the renaming below has to reach this device
        // while it is running.
        QTRY_COMPARE(second->conn(), ConnState::online);

        SettingsScreen *hub = openHub();
        QVERIFY(hub);
        QCOMPARE(hub->profileCard()->fullName(), QStringLiteral("Eve Tester"));
        QCOMPARE(hub->profileCard()->usernameText(), QStringLiteral("Set a username"));
        QVERIFY(hub->profileCard()->usernameIsPrompt());
        QTest::mouseClick(hub->profileCard(), Qt::LeftButton);
        auto *edit = shown<ProfileEditScreen>();
        QVERIFY(edit);
        QCOMPARE(edit->nameField()->text(), QStringLiteral("Eve Tester"));
        // Forgets the traffic from signing in and linking, so the counts below cover only what the
        // editor sends.
        server->clearRequests();
        type(edit->nameField(), QStringLiteral("  Eve Renamed "));
        type(edit->usernameField(), QStringLiteral("@eve_renamed"));
        QTRY_COMPARE(edit->usernameNote()->text(), QStringLiteral("This username is available"));
        // The question goes out for the name without its "@", and once for the finished text,
        // although the name was typed key by key.
        QCOMPARE(requests(QStringLiteral("/api/v1/usernames/eve_renamed"), QStringLiteral("GET")).size(), 1);
        QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!visible<ProfileEditScreen>());

        // One request with the changed keys only, trimmed and normalised.
        const auto patches = requests(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH"));
        QCOMPARE(patches.size(), 1);
        // Compared byte for byte: the outer blanks and the "@" are gone, and the bio, which was
        // not touched, is not sent. QJsonObject writes its keys sorted, so "name" comes before
        // "username".
        QCOMPARE(patches[0].body, QByteArray(R"({"name":"Eve Renamed","username":"eve_renamed"})"));
        QCOMPARE(client()->me()->name, QStringLiteral("Eve Renamed"));
        QTRY_COMPARE(hub->profileCard()->usernameText(), QStringLiteral("@eve_renamed"));
        QVERIFY(!hub->profileCard()->usernameIsPrompt());
        QCOMPARE(hub->profileCard()->fullName(), QStringLiteral("Eve Renamed"));
        QTRY_COMPARE(second->me()->name, QStringLiteral("Eve Renamed"));
        QTRY_COMPARE(second->me()->username, QStringLiteral("eve_renamed"));
    }

    void takenUsernameKeepsTheFields()
    {
        start();
        // The name has to belong to somebody else before it is typed, or the check would find it
        // free.
        server->createUser(QStringLiteral("Holder"), QStringLiteral("taken_name"));
        SettingsScreen *hub = openHub();
        QTest::mouseClick(hub->profileCard(), Qt::LeftButton);
        auto *edit = shown<ProfileEditScreen>();
        QVERIFY(edit);
        type(edit->nameField(), QStringLiteral("Eve Second"));
        edit->bioField()->setPlainText(QStringLiteral("about me"));
        type(edit->usernameField(), QStringLiteral("taken_name"));
        QTRY_COMPARE(edit->usernameNote()->text(), QStringLiteral("Это имя уже занято"));
        QVERIFY(!edit->usernameFree());
        // The note does not block the save; the server's refusal comes back as its error.
        QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(toast(), QStringLiteral("Это имя уже занято"));
        QVERIFY(visible<ProfileEditScreen>() == edit);
        QTRY_VERIFY(!edit->saving());
        QVERIFY(edit->doneButton()->isVisible());
        QCOMPARE(edit->nameField()->text(), QStringLiteral("Eve Second"));
        QCOMPARE(edit->usernameField()->text(), QStringLiteral("taken_name"));
        QCOMPARE(edit->bioField()->toPlainText(), QStringLiteral("about me"));
        // The name was valid, but it went out together with the refused username. The refusal
        // covers the whole request, so the client still has the old name.
        QCOMPARE(client()->me()->name, QStringLiteral("Eve Tester"));

        // An empty name is refused here, without a request.
        server->clearRequests();
        // Three blanks trim to nothing. The toast is compared without a wait, so the refusal has
        // to come within the click itself.
        type(edit->nameField(), QStringLiteral("   "));
        QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
        QCOMPARE(toast(), QStringLiteral("Enter your name"));
        QVERIFY(requests(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH")).isEmpty());
    }

    // The name goes out as one path segment; an answer about a name no longer in the
    // field changes nothing, and the user's own name brings the hint back without asking.
    void availabilityAnswersFollowTheField()
    {
        start();
        server->updateProfile(client()->me()->id, QJsonObject{{QStringLiteral("username"), QStringLiteral("eve_own")}});
        QTRY_COMPARE(client()->me()->username, QStringLiteral("eve_own"));
        SettingsScreen *hub = openHub();
        QTest::mouseClick(hub->profileCard(), Qt::LeftButton);
        auto *edit = shown<ProfileEditScreen>();
        QVERIFY(edit);
        const QString hint = edit->usernameNote()->text();
        server->clearRequests();
        // Holds back the answer for 700 ms, so it is still on its way when the field gets another
        // text below.
        server->delayReplies(700, Match(QStringLiteral("/api/v1/usernames/")));
        type(edit->usernameField(), QStringLiteral("a@b@c"));
        QTRY_COMPARE(server->requests(QStringLiteral("/api/v1/usernames/")).size(), 1);
        // The first "@" is gone, the second is sent along (the server logs the decoded path).
        QCOMPARE(server->requests(QStringLiteral("/api/v1/usernames/"))[0].path,
                 QStringLiteral("/api/v1/usernames/ab@c"));
        // Typing this passes through "e", "ev" and so on, which are not the user's name. The last
        // key completes the own name and drops the pending check, so the request count at the end
        // is still 1.
        type(edit->usernameField(), QStringLiteral("eve_own"));
        QVERIFY(!edit->checkPending());
        QCOMPARE(edit->usernameNote()->text(), hint);
        QVERIFY(rig->idle()); // the late answer has come
        QCOMPARE(edit->usernameNote()->text(), hint);
        QCOMPARE(server->requests(QStringLiteral("/api/v1/usernames/")).size(), 1);
    }

    // A save waiting for its photo goes nowhere once the editor has closed: the upload
    // that ends later sends no profile change.
    void photoAfterTheEditorClosedSendsNothing()
    {
        start();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("me.jpg"));
        QImage picture(600, 600, QImage::Format_RGB32);
        picture.fill(QColor(30, 140, 90));
        QVERIFY(picture.save(path, "JPEG"));
        const UiContext ctx = root->context();
        // Runs the real crop and upload flow and replaces only the file dialog, by a function that
        // returns the prepared path at once.
        ProfileEditScreen::PhotoPicker pick = [ctx, path](QWidget *context) {
            return flows::pickAndUploadAvatar(context, ctx,
                                              [path](QWidget *, QString) -> QCoro::Task<QString> { co_return path; });
        };
        // The page is deleted after it closes, and the QPointer then turns null. That is how the
        // test sees that the editor is really gone.
        QPointer<ProfileEditScreen> edit = new ProfileEditScreen(ctx, pick);
        common::openPageThen(root->shell(), edit, common::kDefaultCardHeight, {});
        QTRY_VERIFY(edit->isVisible());
        server->clearRequests();
        // Keeps the upload unanswered until releaseHeld(), so the test and not the timing decides
        // that the page closes first.
        server->holdRequests(Match(QStringLiteral("/api/v1/files"), QStringLiteral("POST")));
        QTest::mouseClick(edit->photo(), Qt::LeftButton);
        QTRY_COMPARE(server->heldCount(), 1);
        type(edit->nameField(), QStringLiteral("Eve Pictured"));
        QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
        QVERIFY(edit->saving());
        common::closePage(edit);
        // The page has to be destroyed before the answer is let go. Otherwise the upload would end
        // in an editor that still exists, and the test would prove nothing about a closed one.
        QTRY_VERIFY(!edit);
        server->releaseHeld();
        QVERIFY(rig->idle()); // the upload's answer has come
        QCOMPARE(requests(QStringLiteral("/api/v1/files"), QStringLiteral("POST")).size(), 1);
        QVERIFY(requests(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH")).isEmpty());
        QCOMPARE(client()->me()->name, QStringLiteral("Eve Tester"));
    }

    // "Done" pressed while the chosen photo still uploads waits for it, busy, and sends
    // the photo with the rest; a photo that does not come keeps the page for another try.
    void doneWaitsForAChosenPhoto()
    {
        start();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("me.jpg"));
        // Wide on purpose: 1500 by 1000 has to arrive at the server as a 640 by 640 square, which
        // the last check reads from the stored bytes.
        QImage picture(1500, 1000, QImage::Format_RGB32);
        picture.fill(QColor(30, 140, 90));
        QVERIFY(picture.save(path, "JPEG"));
        const UiContext ctx = root->context();
        ProfileEditScreen::PhotoPicker pick = [ctx, path](QWidget *context) {
            return flows::pickAndUploadAvatar(context, ctx,
                                              [path](QWidget *, QString) -> QCoro::Task<QString> { co_return path; });
        };
        QPointer<ProfileEditScreen> edit = new ProfileEditScreen(ctx, pick);
        common::openPageThen(root->shell(), edit, common::kDefaultCardHeight, {});
        QTRY_VERIFY(edit->isVisible());
        server->clearRequests();
        // A slow upload: the server holds its answer a while.
        server->delayReplies(2500, Match(QStringLiteral("/api/v1/files"), QStringLiteral("POST")));
        QTest::mouseClick(edit->photo(), Qt::LeftButton);
        QTRY_COMPARE(requests(QStringLiteral("/api/v1/files"), QStringLiteral("POST")).size(), 1);
        QVERIFY(edit->photoOnTheWay());
        type(edit->nameField(), QStringLiteral("Eve Pictured"));
        QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
        // Busy, and nothing sent before the photo has its id.
        QVERIFY(edit->saving());
        // The button makes way for the "saving" widget, so "Done" can't be pressed a second time
        // during the wait.
        QVERIFY(edit->doneButton()->isHidden());
        QVERIFY(edit->findChild<QWidget *>(QStringLiteral("saving"))->isVisible());
        QVERIFY(requests(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH")).isEmpty());
        QVERIFY(edit->photoOnTheWay());

        // The page may already be deleted when this is polled, so the null check comes before the
        // call.
        QTRY_VERIFY(!edit || !edit->isVisible());
        const auto patches = requests(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH"));
        QCOMPARE(patches.size(), 1);
        // The id is made by the server when the upload ends. Finding it in the one profile request
        // shows that the save waited for the photo.
        const QString photo = patches[0].json().value(QStringLiteral("avatar")).toString();
        QVERIFY(!photo.isEmpty());
        QCOMPARE(patches[0].json().value(QStringLiteral("name")).toString(), QStringLiteral("Eve Pictured"));
        QCOMPARE(client()->me()->avatar, photo);
        QCOMPARE(QImage::fromData(server->fileBytes(photo)).size(), QSize(640, 640));
    }
    void doneWhileAPhotoFailsKeepsThePage()
    {
        start();
        // A hand-operated picker: its coroutine suspends on this state, and calling `photoEnds`
        // resumes it. The test can so press "Done" while the photo is still open and end the photo
        // at a moment of its choosing.
        auto state = std::make_shared<common::detail::AnyState>();
        std::function<void(std::any)> photoEnds = common::detail::callbackFor(state);
        ProfileEditScreen::PhotoPicker pick = [state](QWidget *) -> QCoro::Task<std::optional<QString>> {
            common::detail::AnyAwaiter delivered{state};
            co_await delivered;
            co_return std::nullopt; // refused; the picker's toast said why
        };
        QPointer<ProfileEditScreen> edit = new ProfileEditScreen(root->context(), pick);
        common::openPageThen(root->shell(), edit, common::kDefaultCardHeight, {});
        QTRY_VERIFY(edit->isVisible());
        server->clearRequests();
        QTest::mouseClick(edit->photo(), Qt::LeftButton);
        type(edit->nameField(), QStringLiteral("Eve Kept"));
        QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
        QVERIFY(edit->saving());
        // The picker goes on inside this call and returns no photo, so the page's state can be
        // checked on the next line without waiting.
        photoEnds({});
        QVERIFY(!edit->saving());
        QVERIFY(edit->doneButton()->isVisible());
        QVERIFY(edit->isVisible());
        QCOMPARE(edit->nameField()->text(), QStringLiteral("Eve Kept"));
        // Another "Done" saves what the page holds.
        QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!edit || !edit->isVisible());
        // Counted since clearRequests(), so a single request also shows that the first "Done",
        // whose photo failed, sent nothing.
        QCOMPARE(requests(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH")).size(), 1);
        QCOMPARE(client()->me()->name, QStringLiteral("Eve Kept"));
    }

    // A window hidden to the tray is not a closed page: the username is still asked about
    // and its answer shown, and a save that succeeds meanwhile closes the page.
    void hiddenWindowIsNotAClosedPage()
    {
        start();
        SettingsScreen *hub = openHub();
        QTest::mouseClick(hub->profileCard(), Qt::LeftButton);
        QPointer<ProfileEditScreen> edit = shown<ProfileEditScreen>();
        QVERIFY(edit);
        server->clearRequests();
        type(edit->usernameField(), QStringLiteral("eve_in_tray"));
        // The check is still waiting to be sent when the window hides, so the request counted
        // below was sent by a hidden page.
        QVERIFY(edit->checkPending());
        root->hide();
        QTRY_COMPARE(requests(QStringLiteral("/api/v1/usernames/eve_in_tray"), QStringLiteral("GET")).size(), 1);
        QTRY_COMPARE(edit->usernameNote()->text(), QStringLiteral("This username is available"));

        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        // The delay leaves time to hide the window before the answer comes, so the save succeeds
        // while nothing is on screen.
        server->delayReplies(600, Match(QStringLiteral("/api/v1/me"), QStringLiteral("PATCH")));
        QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
        root->hide();
        QTRY_COMPARE(client()->me()->username, QStringLiteral("eve_in_tray"));
        // In a hidden window isVisible() is false for an open page too, so it can't tell closed
        // from hidden. viewAlive() is asked instead.
        QTRY_VERIFY(!edit || !common::viewAlive(edit));
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        QVERIFY(!visible<ProfileEditScreen>());
        QVERIFY(visible<SettingsScreen>() == hub);
    }

    // Follows one message row through a change of theme, accent and text size made on the settings
    // page above it. Colours are read from the row's pixels, and a QPointer to the row shows that
    // it was not replaced along the way.
    void appearanceRepaintsAnOpenConversation()
    {
        start();
        const qint64 chatId = client()->mainChats().first().id;
        root->nav()->openChat(chatId);
        QPointer<QWidget> chat = root->shell()->chatWidget();
        QVERIFY(chat);
        MessageRow *row = nullptr;
        // Looks again at each poll for a visible row with a laid out bubble; rows whose bubble is
        // empty have no background to probe.
        QTRY_VERIFY([&] {
            for (auto *r : chat->findChildren<MessageRow *>())
                if (r->isVisible() && !r->layout().bubble.isEmpty())
                    return (row = r) != nullptr;
            return false;
        }());
        QPointer<MessageRow> kept(row);
        const bool out = row->out();
        // Six pixels in from the bubble's left edge at half its height, to hit background and not
        // text. A bubble at (10, 4) with a height of 40 gives the point (16, 24).
        const QPointF probe = row->layout().bubble.topLeft() + QPointF(6, row->layout().bubble.height() / 2);
        const QColor lightBubble = centre(row, probe);

        SettingsScreen *hub = openHub();
        auto *page = openFromHub<AppearanceScreen>(hub, "row.appearance");
        QVERIFY(page);
        Segments *segments = page->themeSegments();
        QSignalSpy repaints(root->themeService(), &theme::ThemeService::aboutToRepaint);
        // Segment 2 is the dark theme; segment 1 is "Light", as languageRetranslatesOpenPages
        // reads it.
        QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(2).center().toPoint());
        QCOMPARE(repaints.size(), 1);
        QCOMPARE(prefs()->theme(), QStringLiteral("dark"));
        QVERIFY(root->themeService()->isDark());
        const QColors &dark = root->themeService()->colors();
        QTRY_VERIFY(centre(row, probe) != lightBubble);
        // Own and received messages have different bubble colours, so the expected one depends on
        // which kind of row was found.
        QCOMPARE(centre(row, probe), out ? dark.bubbleOut : dark.bubbleIn);

        Swatch *accent = page->accentSwatch(4);
        QTest::mouseClick(accent, Qt::LeftButton);
        QCOMPARE(prefs()->accent(), 4);
        QVERIFY(accent->marked() && !page->accentSwatch(0)->marked());
        // The accent is checked on an own message only; for a received one there is no claim about
        // its colour here.
        if (out)
            QTRY_COMPARE(centre(row, probe), root->themeService()->colors().bubbleOut);

        // The size goes out as the double the preferences keep, and the row lays its text
        // out again at it.
        const int before = row->sizeHint().height();
        // A drag over every step restyles nothing: the palette stays, only the size moves.
        repaints.clear();
        // Seven steps ending at 22, the value the checks below expect in the preferences, the
        // label and the theme.
        for (int v = 16; v <= 22; ++v)
            page->textSizeSlider()->setValue(v);
        QCOMPARE(repaints.size(), 0);
        QCOMPARE(prefs()->textSize(), 22.0);
        QCOMPARE(page->textSizeValue()->text(), QStringLiteral("22"));
        QCOMPARE(root->themeService()->textSize(), 22.0);
        QTRY_VERIFY(row->sizeHint().height() > before);
        // Followed in place: the same chat screen and the same row.
        QVERIFY(kept);
        QCOMPARE(root->shell()->chatWidget(), chat.data());
    }

    // The old look lies over the new one and fades out; a change of the text size alone
    // does not fade anything.
    void themeChangeFades()
    {
        start();
        // The other tests run without animations, and without them there would be no fade to see.
        // They are switched off again at the end of the test.
        common::setAnimationsEnabled(true);
        auto *fade = root->findChild<shell::ThemeFade *>(QStringLiteral("themeFade"));
        QVERIFY(fade);
        QVERIFY(!fade->isVisible());
        // The preference takes effect within the call, so a fade would already be visible on the
        // next line.
        prefs()->setTextSize(18);
        QVERIFY(!fade->isVisible());
        prefs()->setTheme(QStringLiteral("dark"));
        QVERIFY(fade->isVisible() && fade->running());
        QCOMPARE(fade->geometry(), root->rect());
        QTRY_VERIFY(fade->opacity() < 1);
        QTRY_VERIFY(!fade->isVisible());
        prefs()->setAccent(3);
        QVERIFY(fade->running());
        common::setAnimationsEnabled(false);
        QTRY_VERIFY(!fade->isVisible());
    }

    // Clears the cache with one file complete in it and another half way through its download. The
    // complete file has to be gone, the running download may finish or fail, and afterwards
    // fetching has to work as before.
    void cacheClearedWhileADownloadRuns()
    {
        start();
        FileManager *files = client()->files();
        const QString done = server->addFile(QByteArray(40000, 'd'), QStringLiteral("small.bin"),
                                             QStringLiteral("application/octet-stream"));
        await(files->fetch(done, QStringLiteral("small.bin")));
        // 3 << 20 is 3145728 bytes. The server stalls after 1 << 20, a third of it, so progress
        // halts near 0.33 and passes the 0.2 waited for below, with 1500 ms to reach the
        // confirmation.
        const QString id = server->addFile(QByteArray(3 << 20, 'z'), QStringLiteral("big.bin"),
                                           QStringLiteral("application/octet-stream"));
        server->stallBody(1 << 20, Match(QStringLiteral("/api/v1/files/") + id), 1500);
        auto download = std::make_shared<Download>();
        // Started without waiting for it, since the test needs the download to be running while it
        // works on the page.
        app::spawn(QStringLiteral("async"), runDownload(files, id, download));
        QTRY_VERIFY(files->transferOf(id) && files->transferOf(id)->progress() > 0.2);

        SettingsScreen *hub = openHub();
        auto *page = openFromHub<DataSettingsScreen>(hub, "row.data");
        QVERIFY(page);
        QTRY_VERIFY(page->cacheSize().has_value());
        // At least the 40000 bytes of the small file, which was fetched completely. The running
        // download may add to that, so there is no exact number.
        QVERIFY(*page->cacheSize() >= 40000);
        QCOMPARE(page->sizeRow()->spec().value, format::formatSize(*page->cacheSize()));
        QCOMPARE(page->limitHint()->text(), QStringLiteral("Maximum size of one file is 2 GB."));

        // Remembered to see that clearing raises the version, which is how a change of the cached
        // files shows from outside.
        const int version = files->version();
        QTest::mouseClick(page->clearRow(), Qt::LeftButton);
        QAbstractButton *confirm = nullptr;
        QTRY_VERIFY((confirm = root->findChild<QAbstractButton *>(QStringLiteral("qvConfirmAction"))));
        QCOMPARE(root->findChild<QLabel *>(QStringLiteral("qvConfirmText"))->text(),
                 QStringLiteral("This frees ") + format::formatSize(*page->cacheSize())
                         + QStringLiteral(". Messages and chats are not affected."));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_COMPARE(toast(), QStringLiteral("Done"));
        QVERIFY(files->version() > version);
        QVERIFY(files->cached(done, QStringLiteral("small.bin")).isEmpty());
        QCOMPARE(page->sizeRow()->spec().value, format::formatSize(*page->cacheSize()));

        // The download ends one way or the other, and the client carries on.
        QTRY_VERIFY_WITH_TIMEOUT(download->done, 20000);
        // A download that reports success has to have its file in the cache, even though the cache
        // was cleared while it ran.
        if (download->ok)
            QVERIFY(!files->cached(id, QStringLiteral("big.bin")).isEmpty());
        // The cached copy is gone, so this has to come from the server again. A failure would
        // throw.
        await(files->fetch(done, QStringLiteral("small.bin")));
        QCOMPARE(client()->conn(), ConnState::online);
    }

    void languageRetranslatesOpenPages()
    {
        start();
        SettingsScreen *hub = openHub();
        auto *page = openFromHub<AppearanceScreen>(hub, "row.appearance");
        QVERIFY(page);
        QCOMPARE(page->themeSegments()->labels().value(1), QStringLiteral("Light"));

        // Opens the language dialog and picks an option by its number. The dialog's coroutine ends
        // only with an answer, so it is spawned; awaiting it here would never get to the click.
        auto choose = [&](int option) {
            app::spawn(QStringLiteral("async"), hub->chooseLanguage());
            QAbstractButton *row = nullptr;
            QTRY_VERIFY((row = root->findChild<QAbstractButton *>(QStringLiteral("qvChoice%1").arg(option))));
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        };
        // Dismissed: neither the language nor the preference moves.
        QSignalSpy writes(prefs(), &Prefs::keyChanged);
        app::spawn(QStringLiteral("async"), hub->chooseLanguage());
        QTRY_VERIFY(root->findChild<QAbstractButton *>(QStringLiteral("qvChoice0")));
        // A point in the corner of the top layer, beside the dialog's card, which counts as
        // dismissing it.
        QTest::mouseClick(root->root()->stack()->top(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(!root->findChild<QAbstractButton *>(QStringLiteral("qvChoice0")));
        QCOMPARE(L::lang(), QStringLiteral("en"));
        QCOMPARE(writes.size(), 0);

        // Option 1 is Russian. Both open pages are checked, the hub and the appearance page above
        // it, down to segment labels and row values.
        choose(1);
        QTRY_COMPARE(L::lang(), QStringLiteral("ru"));
        QCOMPARE(prefs()->language(), QStringLiteral("ru"));
        QCOMPARE(hub->bar()->title(), QStringLiteral("Настройки"));
        QCOMPARE(hub->row(QStringLiteral("row.language"))->spec().value, QStringLiteral("Русский"));
        QCOMPARE(hub->row(QStringLiteral("row.data"))->spec().title, QStringLiteral("Данные и память"));
        QCOMPARE(page->themeSegments()->labels().value(1), QStringLiteral("Светлая"));
        QCOMPARE(page->wallpaperLabel(1)->text(), QStringLiteral("Песок"));
        QCOMPARE(page->enterRow()->title(), QStringLiteral("Отправлять по Enter"));
        // Both pages are the ones that were open: retranslated, not made again.
        QCOMPARE(visible<AppearanceScreen>(), page);

        // Option 0 follows the system. The hub then shows "system" as the value and not the name
        // of the language in use.
        choose(0);
        QTRY_COMPARE(prefs()->language(), QString());
        QCOMPARE(L::lang(), QStringLiteral("en")); // the test system's language
        QCOMPARE(hub->row(QStringLiteral("row.language"))->spec().value, QStringLiteral("system"));
        QCOMPARE(page->themeSegments()->labels().value(1), QStringLiteral("Light"));
    }

    void notificationSwitches()
    {
        start();
        FakeAutostart autostart;
        autostart.sticks = false;
        // The page gets the entry in memory, so the test never touches the start entries of the
        // machine it runs on.
        auto *page = new NotificationSettingsScreen(root->context(), autostart.service());
        common::openPageThen(root->shell(), page, common::kDefaultCardHeight, {});
        QTRY_VERIFY(page->isVisible());
        QTRY_VERIFY(autostart.reads >= 1);
        // On a new set of preferences these five switches start out on, and the clicks below rely
        // on that.
        for (const char *name : {"notifications", "notifyPreview", "notifySound", "inAppSounds", "closeToTray"})
            QVERIFY2(page->row(QString::fromLatin1(name))->isOn(), name);

        // A change that does not take effect leaves the switch where the entry is.
        SwitchRow *start = page->row(QStringLiteral("autostart"));
        QTest::mouseClick(start, Qt::LeftButton);
        // The second read is the one after the click. Before it the switch could be off simply
        // because nothing had been read back yet.
        QTRY_VERIFY(autostart.reads >= 2);
        QVERIFY(!start->isOn());
        autostart.sticks = true;
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(start->isOn());
        // Removed by other means: the next read shows it off.
        autostart.on = false;
        // Makes the page read the entry again, as nothing tells it that the entry changed
        // elsewhere.
        page->_check();
        QTRY_VERIFY(!start->isOn());

        QTest::mouseClick(page->row(QStringLiteral("notifications")), Qt::LeftButton);
        QVERIFY(!prefs()->notifications());
        QVERIFY(!page->row(QStringLiteral("notifyPreview"))->isEnabled());
        // The main switch only disables the rows under it. Their own values stay, so they are as
        // before when notifications are turned on again.
        QVERIFY(page->row(QStringLiteral("notifyPreview"))->isOn());
        QTest::mouseClick(page->row(QStringLiteral("notifications")), Qt::LeftButton);
        QVERIFY(page->row(QStringLiteral("notifySound"))->isEnabled());
        QTest::mouseClick(page->row(QStringLiteral("closeToTray")), Qt::LeftButton);
        QVERIFY(!prefs()->closeToTray());
        QVERIFY(!page->row(QStringLiteral("closeToTray"))->isOn());
    }

    // Saves a picture of five pages in two languages and two themes, 20 files in all, named like
    // settings_data_dark_ru.png. Each round opens the hub anew and ends with the stack back at its
    // first page.
    void gallery()
    {
        start(1000);
        server->updateProfile(client()->me()->id,
                              QJsonObject{{QStringLiteral("username"), QStringLiteral("eve_tester")},
                                          {QStringLiteral("bio"), QStringLiteral("Testing")}});
        QTRY_COMPARE(client()->me()->username, QStringLiteral("eve_tester"));
        const QString dir = galleryDir();
        struct Shot {
            const char *name;
            const char *row;
        };
        // A null `row` means that no row is clicked: "hub" is the page itself, and "profile" is
        // opened through the card.
        const Shot shots[] = {{"hub", nullptr},
                              {"profile", nullptr},
                              {"appearance", "row.appearance"},
                              {"notifications", "row.notifications"},
                              {"data", "row.data"}};
        for (const QString &lang : {QStringLiteral("en"), QStringLiteral("ru")}) {
            prefs()->setLanguage(lang);
            for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
                prefs()->setTheme(mode);
                for (const Shot &s : shots) {
                    SettingsScreen *hub = openHub();
                    QVERIFY(hub);
                    if (QLatin1String(s.name) == QLatin1String("profile"))
                        QTest::mouseClick(hub->profileCard(), Qt::LeftButton);
                    else if (s.row)
                        QTest::mouseClick(hub->row(QString::fromLatin1(s.row)), Qt::LeftButton);
                    // The page asked for shows, with what it loads.
                    const QLatin1String name(s.name);
                    // The hub needs no wait of its own, because openHub() has already waited for
                    // it.
                    QTRY_VERIFY(name == QLatin1String("profile")              ? visible<ProfileEditScreen>() != nullptr
                                        : name == QLatin1String("appearance") ? visible<AppearanceScreen>() != nullptr
                                        : name == QLatin1String("notifications")
                                        ? visible<NotificationSettingsScreen>() != nullptr
                                        : name == QLatin1String("data") ? visible<DataSettingsScreen>() != nullptr
                                                                        : true);
                    QVERIFY(rig->idle());
                    // The theme service does not style the application here, so the window gets
                    // the current palette and style sheet directly. The events are processed
                    // before the grab so that the restyling is in the picture.
                    root->setPalette(root->themeService()->current().palette);
                    root->setStyleSheet(root->themeService()->current().styleSheet);
                    QCoreApplication::processEvents();
                    QVERIFY(root->grab().save(dir + QStringLiteral("/settings_") + QLatin1String(s.name)
                                              + QLatin1Char('_') + mode + QLatin1Char('_') + lang
                                              + QStringLiteral(".png")));
                    // Gone before the next opens in its place.
                    const bool deeper = root->root()->stack()->count() > 1;
                    // Taken before the pop, to watch the page on top go away. With only one page
                    // on the stack the top is the one that stays, and waiting for its end would
                    // run into the timeout, hence `deeper`.
                    const QPointer<QWidget> top(root->root()->stack()->top());
                    root->root()->stack()->popToFirst();
                    if (deeper)
                        QTRY_VERIFY(!top);
                }
            }
        }
    }
};

// Supplies main() with the application object and runs the private slots as tests, with init() and
// cleanup() around each one and around each data row.
QTEST_MAIN(TstSettings)
#include "tst_settings.moc"
