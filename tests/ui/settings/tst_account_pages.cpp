// The account pages against the local test server: About's facts, the device list and
// disconnecting, the link page (QR payload, copy, the close on "linked", the renewal
// that stops on a clock ahead of the server, a reply without a code), code entry (one
// request however often Enter is pressed, the switch question, errors), privacy
// switches that follow only the server's replies, account deletion and blocked users.
#include "../chats/pages_rig.h"

#include "core/app.h"
#include "core/ops/account.h"
#include "core/store.h"
#include "ui/page_registry.h"
#include "ui/screens/settings/about_screen.h"
#include "ui/screens/settings/account_views.h"
#include "ui/screens/settings/blocked_screen.h"
#include "ui/screens/settings/devices_screen.h"
#include "ui/screens/settings/enter_code_screen.h"
#include "ui/screens/settings/link_device_screen.h"
#include "ui/screens/settings/privacy_screen.h"
#include "ui/screens/settings/settings_controls.h"
#include "ui/screens/settings/settings_pages.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/qr_view.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

using namespace settings;
using testserver::Match;

namespace {

// The dialog's visible button of that name, once it shows; null when it never did.
QAbstractButton *dialogButton(QWidget *root, const char *name)
{
    // Each poll looks the button up again, because the dialog may not exist yet at the first one.
    // A button that was found but stayed hidden until the wait ran out still gives null.
    QAbstractButton *b = nullptr;
    const bool shown = testwait::until([&] {
        return (b = root->findChild<QAbstractButton *>(QString::fromLatin1(name))) != nullptr && b->isVisible();
    });
    return shown ? b : nullptr;
}

// Taps the dialog's button of that name; false when the dialog never showed it.
bool tapDialog(QWidget *root, const char *name)
{
    QAbstractButton *b = dialogButton(root, name);
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

const QString kLinkCode = QStringLiteral("/api/v1/devices/link-code");
const QString kAuthLink = QStringLiteral("/api/v1/auth/link");
const QString kSettings = QStringLiteral("/api/v1/me/settings");

} // namespace

// Each test gets its own rig with a server, a client and a window, opens one page on it, acts
// through mouse and keys, and then compares three things: what the page shows, what the client
// holds and which requests the server recorded. Replies that must be late, held or broken are set
// up on the server before the action that causes them. Waits go through QTRY macros or
// testwait::until, and idle() comes before a check that nothing was sent.
class TstAccountPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    // A new rig for each test, since tests delete the account, link devices and leave failures set
    // on the server.
    void init()
    {
        p = std::make_unique<PagesRig>();
        settings::registerPages(registry);
        p->r->context.pages = &registry;
    }
    // The rig goes after each test, while the registry its context points to is still there.
    void cleanup() { p.reset(); }

    void aboutShowsTheMoment();
    void devicesListAndDisconnect();
    void disconnectFailureStillReloads();
    void linkPageShowsAndCopies_data();
    void linkPageShowsAndCopies();
    void linkPageClosesWhenLinked();
    void renewalStopsOnClockAhead();
    void replyWithoutCodeFails_data();
    void replyWithoutCodeFails();
    void enterCodeOneRequest();
    void enterCodeChecksAndAsks();
    void privacySwitchFollowsReplies();
    void privacyChangesLandInOrder();
    void privacyFailures_data();
    void privacyFailures();
    void deletionWipesTheStore();
    void deletionConfirmedAfterCloseDoesNothing();
    void secondConfirmationWhileLeavingSendsNothing_data();
    void secondConfirmationWhileLeavingSendsNothing();
    void blockedListAndUnblock();

private:
    // Forgets the requests recorded so far and then opens the page, so later counts begin with the
    // page's own first load. Whatever the test sent while setting up is not counted.
    template<typename T>
    T *open(T *page, int height = common::kDefaultCardHeight)
    {
        p->server().clearRequests();
        return p->open(page, height);
    }
    std::unique_ptr<PagesRig> p;
    // The context keeps only a pointer to this, so it has to outlive the rig of each test.
    pages::Registry registry;
};

void TstAccountPages::aboutShowsTheMoment()
{
    auto *page = open(new AboutScreen(p->context()), kAboutCardHeight);
    // The values are read right after opening, without a wait: the page fills them in while it is
    // built.
    QCOMPARE(page->value(QStringLiteral("server"))->text(), p->server().baseUrlText());
    QCOMPARE(page->value(QStringLiteral("device"))->text(), QStringLiteral("Тест rig (Windows)"));
    QCOMPARE(page->value(QStringLiteral("status"))->text(), QStringLiteral("connected"));
    // Plain text keeps a device name that looks like markup from being rendered as markup.
    QCOMPARE(page->value(QStringLiteral("device"))->textFormat(), Qt::PlainText);
    // Built once: a dropped connection does not change the page.
    p->server().refuseUpgrades(50, 5000);
    // Upgrades are refused before the sockets drop; the other way round the client could be back
    // online before the next check sees it away.
    p->server().dropSockets(p->me());
    QTRY_VERIFY(p->client()->conn() != ConnState::online);
    QCOMPARE(page->value(QStringLiteral("status"))->text(), QStringLiteral("connected"));
}

void TstAccountPages::devicesListAndDisconnect()
{
    // The name holds a placeholder on purpose: the question below has to show "%1" as it is and
    // not fill it in.
    const testserver::Actor laptop = p->server().addDevice(p->me(), QStringLiteral("Laptop %1"));
    auto *page = open(new DevicesScreen(p->context()));
    QTRY_VERIFY(page->loaded());
    QCOMPARE(page->devices()->size(), 2);
    // This device comes first in the list, which the code below relies on to find its row.
    QVERIFY(page->devices()->at(0).current);
    QWidget *other = page->row(laptop.deviceRecordId);
    QVERIFY(other);
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("othersTitle"))->isVisible());

    // This device's row does nothing.
    QWidget *mine = page->row(page->devices()->at(0).id);
    QTest::mouseClick(mine, Qt::LeftButton);
    // The other row's dialog shows on the click itself (below).
    QVERIFY(!p->root->findChild<QWidget *>(QStringLiteral("qvConfirm")));

    // Declined: nothing sent.
    QTest::mouseClick(other, Qt::LeftButton);
    // Read without a wait, because the dialog is built within the click. That is also what makes
    // the check above valid: a dialog for this device's row would have been there already.
    QCOMPARE(p->root->findChild<QLabel *>(QStringLiteral("qvConfirmText"))->text(),
             QStringLiteral("“Laptop %1” will be signed out of this account."));
    QVERIFY(tapDialog(p->root.get(), "qvConfirmCancel"));
    // Lets anything that was started finish, so the empty list of requests below means that none
    // was sent and not that one was still on its way.
    QVERIFY(p->idle());
    QVERIFY(p->requests(QStringLiteral("/api/v1/devices/") + QString::number(laptop.deviceRecordId),
                        QStringLiteral("DELETE"))
                    .isEmpty());

    // Taken before the confirmation. The list getting shorter and this count growing together show
    // that the page asked the server again and did not just drop the row.
    const int loads = page->loads();
    QTest::mouseClick(page->row(laptop.deviceRecordId), Qt::LeftButton);
    QVERIFY(tapDialog(p->root.get(), "qvConfirmAction"));
    QTRY_COMPARE(page->devices()->size(), 1);
    QVERIFY(page->loads() > loads);
    // Exactly one DELETE for both dialogs: the declined one added none.
    QCOMPARE(p->requests(QStringLiteral("/api/v1/devices/") + QString::number(laptop.deviceRecordId),
                         QStringLiteral("DELETE"))
                     .size(),
             1);
    // With only this device left, the heading over the other devices hides.
    QTRY_VERIFY(!page->findChild<QWidget *>(QStringLiteral("othersTitle"))->isVisible());

    // A device event of the account reloads whatever its word.
    const int before = page->loads();
    // The tablet is put on the server first, and the event then names only id 99. Two devices can
    // show again only if the page fetched the list, since the event says nothing of a tablet.
    p->server().addDevice(p->me(), QStringLiteral("Tablet"));
    p->server().pushUpdate(p->me(),
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("device")},
                                       {QStringLiteral("event"), QStringLiteral("renamed")},
                                       {QStringLiteral("device"), QJsonObject{{QStringLiteral("id"), 99}}}});
    QTRY_COMPARE(page->devices()->size(), 2);
    QVERIFY(page->loads() > before);
}

void TstAccountPages::disconnectFailureStillReloads()
{
    const testserver::Actor laptop = p->server().addDevice(p->me(), QStringLiteral("Laptop"));
    auto *page = open(new DevicesScreen(p->context()));
    QTRY_VERIFY(page->loaded());
    // The match ends in a slash because the request's path goes on with the device's id. The toast
    // has to show the message "Сбой" and not the error word "boom".
    p->server().failRequests(500, QStringLiteral("boom"),
                             Match(QStringLiteral("/api/v1/devices/"), QStringLiteral("DELETE")),
                             QStringLiteral("Сбой"));
    // The list is loaded again after a failure too, so the page shows what the server holds; here
    // that is still both devices.
    const int loads = page->loads();
    QTest::mouseClick(page->row(laptop.deviceRecordId), Qt::LeftButton);
    QVERIFY(tapDialog(p->root.get(), "qvConfirmAction"));
    QTRY_COMPARE(p->toast(), QStringLiteral("Сбой"));
    QTRY_VERIFY(page->loads() > loads);
    QCOMPARE(page->devices()->size(), 2);
}

void TstAccountPages::linkPageShowsAndCopies_data()
{
    // The three forms of the server's reply and what the QR code has to hold for each. When both
    // flags are false, the page builds the link itself from the code and the client's server.
    QTest::addColumn<int>("uriForm");
    QTest::addColumn<bool>("serverLink"); // the QR holds the server's own link unchanged
    QTest::addColumn<bool>("bare");       // the QR holds just the code
    QTest::newRow("uri with server") << int(testserver::TestServer::LinkUri::Full) << true << false;
    QTest::newRow("uri without server") << int(testserver::TestServer::LinkUri::WithoutServer) << false << false;
    QTest::newRow("no uri") << int(testserver::TestServer::LinkUri::None) << false << true;
}

void TstAccountPages::linkPageShowsAndCopies()
{
    QFETCH(int, uriForm);
    QFETCH(bool, serverLink);
    QFETCH(bool, bare);
    // The form and the lifetime are set before the page opens, because it asks for a code as soon
    // as it is open.
    p->server().setLinkCodeUri(testserver::TestServer::LinkUri(uriForm));
    // The countdown is capped at 600 seconds, so with 700 it stays at exactly 10:00 for the first
    // 100 seconds and the comparison below does not depend on how fast the test runs.
    p->server().setLinkCodeLifetime(700);
    auto *page = open(new LinkDeviceScreen(p->context()), kLinkCardHeight);
    QTRY_VERIFY(page->code().has_value());
    const QString code = *page->code();
    QCOMPARE(code.size(), 8);
    // The button shows the code in two groups, "ABCD2345" as "ABCD 2345"; the clipboard below gets
    // it without the space.
    QCOMPARE(page->codeButton()->text(), code.left(4) + u' ' + code.mid(4));
    QCOMPARE(page->countdown()->text(), QStringLiteral("The code is valid for 10:00"));
    const QString own = QStringLiteral("qvrl://link?c=") + code + QStringLiteral("&s=")
            + QString::fromLatin1(QUrl::toPercentEncoding(p->client()->server()));
    // For the server's own link only the start of its server part is checked, which reads the same
    // whether or not the rest of the address is percent-encoded.
    if (bare)
        QCOMPARE(page->qrView()->data(), code);
    else if (serverLink)
        QVERIFY(page->qrView()->data().contains(QStringLiteral("s=http")));
    else
        QCOMPARE(page->qrView()->data(), own);
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), code);
    QCOMPARE(p->toast(), QStringLiteral("Code copied"));
}

void TstAccountPages::linkPageClosesWhenLinked()
{
    auto *page = open(new LinkDeviceScreen(p->context()), kLinkCardHeight);
    // Closing may destroy the page at any moment, so it is watched through a QPointer. Further
    // down either a null pointer or a page no longer mounted counts as closed.
    QPointer<LinkDeviceScreen> watch(page);
    QTRY_VERIFY(page->code().has_value());
    // A second client on the same server goes through the real linking, so the page closes on the
    // server's own event and not on a made-up one.
    ClientRig other(&p->server());
    // A name with markup and a placeholder, which the toast has to repeat letter for letter.
    other.device.ident.deviceName = QStringLiteral("Second <b>%1</b>");
    QClient *second = other.startOnline();
    await(ops::account::linkWithCode(second, *page->code()));
    // The second client now has the first one's user, so the code did join it to this account.
    QCOMPARE(second->me()->id, p->me());
    QTRY_VERIFY(!watch || !mounted(watch));
    QTRY_COMPARE(p->toast(), QStringLiteral("Device “Second <b>%1</b>” linked"));
    // Closed once: the card is gone and the home page is on top.
    QCOMPARE(p->root->stack()->count(), 1);
}

void TstAccountPages::renewalStopsOnClockAhead()
{
    // The timings are injected: ticks every 20 ms and 150 ms between renewals keep the test short,
    // and the page's clock runs an hour ahead, so each code it gets has already expired by that
    // clock.
    LinkTimings t;
    t.tickMs = 20;
    t.renewGapMs = 150;
    t.nowSecs = [] { return QDateTime::currentSecsSinceEpoch() + 3600; };
    auto *page = open(new LinkDeviceScreen(p->context(), t), kLinkCardHeight);
    QTRY_VERIFY_WITH_TIMEOUT(page->error().has_value(), 8000);
    QCOMPARE(*page->error(), QStringLiteral("Could not get a link code. Check the date and time on this device."));
    QCOMPARE(page->errorLabel()->text(), *page->error());
    // The error takes the place of the whole body, so no dead code or QR stays on view.
    QCOMPARE(page->currentBody(), static_cast<QWidget *>(page->errorLabel()));
    // Three requests: the first one and two renewals. The third dead code in a row is where the
    // page gives up.
    QCOMPARE(p->requests(kLinkCode, QStringLiteral("POST")).size(), 3);
    // It stays failed: no further requests. The gap between renewals runs on the page's own
    // monotonic clock, so it has to pass; then a tick that would renew, and its request.
    QTest::qWait(2 * t.renewGapMs);
    page->tick();
    QVERIFY(p->idle());
    QCOMPARE(p->requests(kLinkCode, QStringLiteral("POST")).size(), 3);
}

void TstAccountPages::replyWithoutCodeFails_data()
{
    // Replies with status 200 that still cannot be used: each lacks a code or a numeric expiry.
    // The text "9" is not turned into a number.
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no code") << QByteArray("{\"expires\":99999999999}");
    QTest::newRow("no expires") << QByteArray("{\"code\":\"ABCD2345\"}");
    QTest::newRow("expires as text") << QByteArray("{\"code\":\"ABCD2345\",\"expires\":\"9\"}");
}

void TstAccountPages::replyWithoutCodeFails()
{
    QFETCH(QByteArray, body);
    // Set before opening, since the first request for a code goes out with the page.
    p->server().failRequestsRaw(200, body, "application/json", Match(kLinkCode, QStringLiteral("POST")));
    auto *page = open(new LinkDeviceScreen(p->context()), kLinkCardHeight);
    QTRY_VERIFY(page->error().has_value());
    // These replies carry no message of their own, so the general text is shown, and no half-read
    // code is kept.
    QCOMPARE(*page->error(), Api::genericErrorText());
    QVERIFY(!page->code());
}

void TstAccountPages::enterCodeOneRequest()
{
    // The 400 ms keep the first request in flight while the next two Enter presses arrive.
    p->server().delayReplies(400, Match(kAuthLink, QStringLiteral("POST")));
    auto *page = open(new EnterCodeScreen(p->context()), kCodeCardHeight);
    // The field turns letters into capitals as they are typed and keeps the hyphen. The hyphen is
    // dropped only from what is sent, which becomes "ZZZZ9999".
    QTest::keyClicks(page->field(), QStringLiteral("zzzz-9999"));
    QCOMPARE(page->field()->text(), QStringLiteral("ZZZZ-9999"));
    QTest::keyClick(page->field(), Qt::Key_Return);
    // Busy is set within the key press itself; if it came later, the two presses below could each
    // start a request.
    QVERIFY(page->busy());
    QVERIFY(page->joinButton()->busy());
    // Return and the keypad's Enter are different keys, and both are tried while the request runs.
    QTest::keyClick(page->field(), Qt::Key_Return);
    QTest::keyClick(page->field(), Qt::Key_Enter);
    QTRY_VERIFY(!page->busy());
    const auto sent = p->requests(kAuthLink, QStringLiteral("POST"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].json().value(QStringLiteral("code")).toString(), QStringLiteral("ZZZZ9999"));
    // Refused: the message under the field, the text kept, the button back.
    QCOMPARE(*page->error(), QStringLiteral("Код недействителен или истёк"));
    QVERIFY(page->errorLabel()->isVisible());
    QCOMPARE(page->field()->text(), QStringLiteral("ZZZZ-9999"));
    QVERIFY(!page->joinButton()->busy());
}

void TstAccountPages::enterCodeChecksAndAsks()
{
    auto *page = open(new EnterCodeScreen(p->context()), kCodeCardHeight);
    // An empty field and a code that is too short are both refused on the page, before anything
    // reaches the server.
    QTest::keyClick(page->field(), Qt::Key_Return);
    QCOMPARE(*page->error(), QStringLiteral("The code has eight letters and digits"));
    // The space does not count, which leaves seven characters.
    QTest::keyClicks(page->field(), QStringLiteral("ABCD 234"));
    QTest::mouseClick(page->joinButton(), Qt::LeftButton);
    QCOMPARE(*page->error(), QStringLiteral("The code has eight letters and digits"));

    // A named account with chats asks first; "no" changes nothing.
    p->server().updateProfile(p->me(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Ann")}});
    // The known user brings a private chat with them, and the question needs both a chat and a
    // name.
    p->knownUser(QStringLiteral("Bob"));
    // The page asks by the client's copy of the user, so the new name has to arrive there before
    // the code is submitted.
    QTRY_COMPARE(p->client()->me()->name, QStringLiteral("Ann"));
    // Added to the "ABCD 234" still in the field, this makes eight characters. The length check
    // passes and the question is reached.
    QTest::keyClicks(page->field(), QStringLiteral("5"));
    QTest::keyClick(page->field(), Qt::Key_Return);
    QCOMPARE(p->root->findChild<QLabel *>(QStringLiteral("qvConfirmTitle"))->text(),
             QStringLiteral("Switch to another account?"));
    QVERIFY(tapDialog(p->root.get(), "qvConfirmCancel"));
    QVERIFY(p->idle());
    QTRY_VERIFY(!page->busy()); // the answer "no" reaches the page once the dialog has gone
    // The message from the earlier attempt still stands: neither asking nor the answer "no" clears
    // it.
    QCOMPARE(*page->error(), QStringLiteral("The code has eight letters and digits"));
    // Covers the whole test: the two short codes and the declined switch sent nothing.
    QVERIFY(p->requests(kAuthLink, QStringLiteral("POST")).isEmpty());
}

// Each reply holds all the settings as the server had them after its change. The first change
// is answered late, after the second was made: what shows is the second's reply, not the
// first's arriving last.
void TstAccountPages::privacyChangesLandInOrder()
{
    auto *page = open(new PrivacySettingsScreen(p->context()));
    QVERIFY(page->readReceiptsRow()->isOn());
    // Only the first PATCH is answered late; the second is answered at its normal pace and
    // overtakes it.
    p->server().delayAnswers(400, Match(kSettings, QStringLiteral("PATCH"), 1));
    // Shared with both coroutines, because they may still be running when a failed check makes the
    // test return and drops its locals.
    auto ended = std::make_shared<int>(0);
    // The lambda captures nothing and takes all it needs as parameters: parameters are copied into
    // the coroutine's frame, while captures would stay in the lambda object and be gone with it.
    const auto patch = [](PrivacySettingsScreen *s, ops::account::SettingChange change,
                          std::shared_ptr<int> done) -> QCoro::Task<> {
        QCoro::Task<bool> patching = s->_patch(std::move(change));
        co_await std::move(patching);
        ++*done;
    };
    app::spawn(QStringLiteral("async"), patch(page, {QStringLiteral("read_receipts"), false}, ended));
    app::spawn(QStringLiteral("async"), patch(page, {QStringLiteral("account_ttl"), qint64(6)}, ended));
    // Both must have ended, so the late first reply has come in before anything is compared.
    QTRY_COMPARE(*ended, 2);
    const auto sent = p->requests(kSettings, QStringLiteral("PATCH"));
    QCOMPARE(sent.size(), 2);
    // A PATCH names only the setting it changes, so it cannot carry an old value of another one
    // back to the server.
    QCOMPARE(sent.last().body, QByteArray("{\"account_ttl\":6}"));
    // This is the value at stake: the first reply was made before the lifetime changed, so
    // applying it last would take "6 months" away again.
    QCOMPARE(page->ttlRow()->spec().value, QStringLiteral("6 months"));
    // The first change is not lost by leaving out its late reply, because the second reply already
    // includes it.
    QVERIFY(!page->readReceiptsRow()->isOn());
    QCOMPARE(p->client()->settings().accountTtl, qint64(6));
    QVERIFY(!p->client()->settings().readReceipts);
}

void TstAccountPages::privacySwitchFollowsReplies()
{
    auto *page = open(new PrivacySettingsScreen(p->context()));
    QVERIFY(page->readReceiptsRow()->isOn());
    // A quick on-off while the replies are slow: the switch stays until a reply comes.
    p->server().delayReplies(300, Match(kSettings, QStringLiteral("PATCH"), 2));
    // The switch still shows "on" after this click, so the next click asks for "off" once more.
    // That is why both requests below carry false and none carries true.
    QTest::mouseClick(page->readReceiptsRow(), Qt::LeftButton);
    QVERIFY(page->readReceiptsRow()->isOn());
    QTest::mouseClick(page->readReceiptsRow(), Qt::LeftButton);
    QVERIFY(page->readReceiptsRow()->isOn());
    // Both clicks send their request; the second is neither dropped nor merged with the first.
    QTRY_COMPARE(p->requests(kSettings, QStringLiteral("PATCH")).size(), 2);
    QTRY_VERIFY(!page->readReceiptsRow()->isOn());
    const auto sent = p->requests(kSettings, QStringLiteral("PATCH"));
    for (const auto &r : sent)
        QCOMPARE(r.body, QByteArray("{\"read_receipts\":false}"));
    QVERIFY(!p->client()->settings().readReceipts);

    // Two changes in flight the other way round: what the server holds last shows.
    app::spawn(QStringLiteral("async"), [](PrivacySettingsScreen *s) -> QCoro::Task<> {
        co_await s->_patch({QStringLiteral("read_receipts"), true});
    }(page));
    app::spawn(QStringLiteral("async"), [](PrivacySettingsScreen *s) -> QCoro::Task<> {
        co_await s->_patch({QStringLiteral("account_ttl"), qint64(6)});
    }(page));
    // The two changes touch different settings, so both have to show in the end, whichever reply
    // is handled last.
    QTRY_VERIFY(page->readReceiptsRow()->isOn());
    QTRY_COMPARE(page->ttlRow()->spec().value, QStringLiteral("6 months"));
    QCOMPARE(p->requests(kSettings, QStringLiteral("PATCH")).last().body, QByteArray("{\"account_ttl\":6}"));
    QCOMPARE(p->client()->settings().accountTtl, qint64(6));
    QVERIFY(p->client()->settings().readReceipts);
}

void TstAccountPages::privacyFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("toast");
    // A refusal shows the server's own words. A reply with status 200 but no settings in it counts
    // as a failure too and gets the general text.
    QTest::newRow("refused") << 500 << QByteArray("{\"error\":\"Сбой\"}") << QStringLiteral("Сбой");
    QTest::newRow("reply without settings") << 200 << QByteArray("{\"ok\":true}") << Api::genericErrorText();
}

void TstAccountPages::privacyFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, toast);
    auto *page = open(new PrivacySettingsScreen(p->context()));
    // A full copy, so the comparison below covers every setting and not just the one clicked.
    const AccountSettings before = p->client()->settings();
    p->server().failRequestsRaw(status, body, "application/json", Match(kSettings, QStringLiteral("PATCH")));
    QTest::mouseClick(page->readReceiptsRow(), Qt::LeftButton);
    QTRY_COMPARE(p->toast(), toast);
    QCOMPARE(p->client()->settings(), before);
    // The switch did not move on the click, so there is nothing to turn back after the failure.
    QVERIFY(page->readReceiptsRow()->isOn());
}

void TstAccountPages::deletionWipesTheStore()
{
    const qint64 old = p->me();
    const qint64 bob = p->knownUser(QStringLiteral("Bob"));
    const qint64 chat = p->client()->privateChatWith(bob);
    QVERIFY(chat);
    // Shows that the store holds something to wipe; without this and the message check below, the
    // empty results at the end would prove nothing.
    QVERIFY(!inside(p->client()).store()->loadChats().isEmpty());
    // Put in by hand so that the chat is sure to have a stored message.
    inside(p->client()).store()->saveMessage(*p->client()->chats().find(chat)->lastMessage);
    QVERIFY(!inside(p->client()).store()->loadMessages(chat, 10).isEmpty());
    p->root->stack()->push(new common::PageRoute(new QWidget)); // a page the deletion pops
    // An open chat of the old account, which the deletion has to leave as well.
    p->nav->setChat(chat);

    auto *page = open(new PrivacySettingsScreen(p->context()));
    QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("deleteAccount")), Qt::LeftButton);
    QCOMPARE(p->root->findChild<QLabel *>(QStringLiteral("qvConfirmTitle"))->text(), QStringLiteral("Delete account?"));
    QVERIFY(tapDialog(p->root.get(), "qvConfirmAction"));
    // The client goes on to a new account by itself after the deletion. A different id is the sign
    // that this is done, so the store is read only after it.
    QTRY_VERIFY(p->client()->me() && p->client()->me()->id != old);
    // Both the plain page pushed above and the settings page are gone, and only the home page is
    // left.
    QTRY_COMPARE(p->root->stack()->count(), 1);
    QVERIFY(!p->nav->chat());
    QCOMPARE(p->requests(QStringLiteral("/api/v1/me"), QStringLiteral("DELETE")).size(), 1);
    LocalStore *store = inside(p->client()).store().get();
    QVERIFY(store->loadMessages(chat, 10).isEmpty());
    // The new account may have chats and users of its own, so the test looks for the old ids and
    // does not ask for empty lists.
    for (const Chat &c : store->loadChats())
        QVERIFY(c.id != chat);
    for (const User &u : store->loadUsers())
        QVERIFY(u.id != bob && u.id != old);
    // The stored "me" already names the new account, so a restart would not bring the deleted one
    // back.
    QVERIFY(store->get(QStringLiteral("me")).value_or(QString()).contains(QString::number(p->client()->me()->id)));
}

void TstAccountPages::deletionConfirmedAfterCloseDoesNothing()
{
    const qint64 old = p->me();
    auto *page = open(new PrivacySettingsScreen(p->context()));
    QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("deleteAccount")), Qt::LeftButton);
    // Fetched while the page is still open, because the page is about to close underneath its
    // dialog.
    QAbstractButton *yes = dialogButton(p->root.get(), "qvConfirmAction");
    common::closePage(page);
    QTRY_VERIFY(!mounted(page));
    QVERIFY(yes);
    // The "yes" comes when the page that asked is gone, so it must not delete the account.
    QTest::mouseClick(yes, Qt::LeftButton);
    // A request set off by the click would show up here before the list is checked.
    QVERIFY(p->idle());
    QVERIFY(p->requests(QStringLiteral("/api/v1/me"), QStringLiteral("DELETE")).isEmpty());
    QCOMPARE(p->client()->me()->id, old);
}

void TstAccountPages::secondConfirmationWhileLeavingSendsNothing_data()
{
    // Both ways to leave an account run through the same steps, with another page, row and request
    // for each.
    QTest::addColumn<bool>("deletion");
    QTest::newRow("deletion") << true;
    QTest::newRow("sign-out") << false;
}

// No progress shows while the account goes, so the row can be confirmed again: that
// second confirmation sends nothing, and the first one ends as it would alone.
void TstAccountPages::secondConfirmationWhileLeavingSendsNothing()
{
    QFETCH(bool, deletion);
    const qint64 old = p->me();
    const QString path = deletion ? QStringLiteral("/api/v1/me") : QStringLiteral("/api/v1/auth/logout");
    const QString method = deletion ? QStringLiteral("DELETE") : QStringLiteral("POST");
    // The server keeps the request unanswered, so the account is still leaving for as long as the
    // test needs to confirm again.
    p->server().holdRequests(Match(path, method));
    // Deletion sits on the privacy page and signing out on the devices page; the row is found by
    // its object name on either.
    QWidget *page = deletion ? static_cast<QWidget *>(open(new PrivacySettingsScreen(p->context())))
                             : static_cast<QWidget *>(open(new DevicesScreen(p->context())));
    const QString row = deletion ? QStringLiteral("deleteAccount") : QStringLiteral("signOut");
    // QVERIFY in a lambda returns only from the lambda, which is why the test asks
    // currentTestFailed() after the second call.
    auto confirm = [&] {
        QTest::mouseClick(page->findChild<QWidget *>(row), Qt::LeftButton);
        QAbstractButton *yes = dialogButton(p->root.get(), "qvConfirmAction");
        QVERIFY(yes);
        QTest::mouseClick(yes, Qt::LeftButton);
        // Waits for the dialog to go, so the next call finds the button of a new dialog and not
        // the one just pressed.
        QVERIFY(testwait::until([&] {
            auto *shown = p->root->findChild<QAbstractButton *>(QStringLiteral("qvConfirmAction"));
            return !shown || !shown->isVisible();
        }));
    };
    confirm();
    // The first request has reached the server, so the second confirmation surely falls into the
    // time of leaving.
    QVERIFY(testwait::until([&] { return p->server().heldCount() == 1; }));
    confirm();
    if (QTest::currentTestFailed())
        return;
    p->server().releaseHeld();
    // The old account stays in place until the held answer is released, so a new id means that the
    // first confirmation was carried through.
    QTRY_VERIFY(p->client()->loggedIn() && p->client()->me() && p->client()->me()->id != old);
    QTRY_COMPARE(p->root->stack()->count(), 1);
    QCOMPARE(p->requests(path, method).size(), 1);
    // The token and the shown user belong to the same account; a second round of leaving could
    // have replaced one without the other.
    QCOMPARE(p->server().userIdForToken(inside(p->client()).api()->token()), p->client()->me()->id);
}

void TstAccountPages::blockedListAndUnblock()
{
    // Two kinds of blocked user: one the client already knows, with a username, and one that
    // exists only on the server.
    const qint64 known = p->knownUser(QStringLiteral("Known"), QStringLiteral("known_one"));
    const qint64 stranger = p->server().createUser(QStringLiteral("Stranger")).userId;
    p->server().setBlocked(p->me(), known, true);
    p->server().setBlocked(p->me(), stranger, true);
    // Checked before the page opens, so finding this user in the client later can only come from
    // the blocked list.
    QVERIFY(!p->client()->user(stranger));
    auto *page = open(new BlockedScreen(p->context()));
    QTRY_COMPARE(page->body(), QStringLiteral("list"));
    QVERIFY(p->client()->user(known)->blocked); // the list's users are adopted
    QCOMPARE(page->users()->size(), 2);
    QVERIFY(page->row(known)->findChild<QLabel *>(QStringLiteral("username")));
    QCOMPARE(page->row(known)->findChild<QLabel *>(QStringLiteral("username"))->text(), QStringLiteral("@known_one"));
    // A user without a username gets no label at all, not an empty one.
    QVERIFY(!page->row(stranger)->findChild<QLabel *>(QStringLiteral("username")));
    QVERIFY(p->client()->users().contains(stranger)); // adopted with the list

    // A failed unblock: a toast, the user stays, no reload.
    p->server().failRequests(500, QStringLiteral("boom"),
                             Match(QStringLiteral("/api/v1/blocked/"), QStringLiteral("DELETE")),
                             QStringLiteral("Сбой"));
    // Drops the GET that filled the page, so a reload after the failure would be the only one
    // recorded.
    p->server().clearRequests();
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("unblock.") + QString::number(known)),
                      Qt::LeftButton);
    QTRY_COMPARE(p->toast(), QStringLiteral("Сбой"));
    QVERIFY(p->idle());
    QVERIFY(p->requests(QStringLiteral("/api/v1/blocked"), QStringLiteral("GET")).isEmpty());
    // The client's own flag stays set too, since the server still has the user blocked.
    QVERIFY(p->client()->user(known)->blocked);

    // The same button works again after the failure, and this time the request goes through.
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("unblock.") + QString::number(known)),
                      Qt::LeftButton);
    QTRY_COMPARE(page->users()->size(), 1);
    QVERIFY(!p->client()->user(known)->blocked);
    QTest::mouseClick(page->findChild<QAbstractButton *>(QStringLiteral("unblock.") + QString::number(stranger)),
                      Qt::LeftButton);
    // Unblocking the last user changes the body from the list to the empty state without opening
    // the page again.
    QTRY_COMPARE(page->body(), QStringLiteral("empty"));
}

QTEST_MAIN(TstAccountPages)
#include "tst_account_pages.moc"
