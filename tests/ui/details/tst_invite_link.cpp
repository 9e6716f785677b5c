// The invite link page against the local test server: the link is fetched before the
// page opens, shown as text and QR code and copied; a confirmed reset replaces all three
// and makes the old link fail for another person's client; failures keep what was shown.
#include "details_rig.h"

#include "core/ops/links.h"
#include "core/endpoints.h"
#include "core/client_wire.h"
#include "core/errors.h"
#include "ui/screens/details/invite_link_screen.h"
#include "ui/widgets/qr_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

using namespace details;
using testserver::Match;

namespace {

QString tokenOf(const QString &url) { return url.section(u'/', -1); }

} // namespace

class TstInviteLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init()
    {
        p = std::make_unique<DetailsRig>();
        group = p->server().createGroup(p->me(), QStringLiteral("Hikers"), {});
        QVERIFY(p->r->waitChat(group));
        p->server().clearRequests();
    }
    // A page still open when the rig goes is told so from the event loop: that turn runs
    // here, so that the page's opener ends before the next test instead of never.
    void cleanup()
    {
        p.reset();
        QVERIFY(testwait::turns(2));
    }

    void resetRefusesTheOldLink();
    void failures_data();
    void failures();
    void lateResetReplyChangesNothing();
    void oneResetAtATimeLandsWhileHidden();

private:
    InviteLinkScreen *openPage()
    {
        pages::show(p->home, p->context(), pages::InviteLink{group});
        InviteLinkScreen *page = nullptr;
        return testwait::until([&] { return (page = p->shown<InviteLinkScreen>()) != nullptr; }) ? page : nullptr;
    }
    QString path() const { return QStringLiteral("/api/v1/chats/%1/invite").arg(group); }
    std::unique_ptr<DetailsRig> p;
    qint64 group = 0;
};

void TstInviteLink::resetRefusesTheOldLink()
{
    InviteLinkScreen *page = openPage();
    QVERIFY(page);
    QCOMPARE(p->requests(path(), QStringLiteral("GET")).size(), 1);
    const QString oldLink = page->url();
    QVERIFY(oldLink.startsWith(p->client()->publicUrl() + QStringLiteral("/j/")));
    QCOMPARE(page->qrView()->data(), oldLink);
    QCOMPARE(page->qrView()->side(), kInviteQrSide);
    QCOMPARE(page->linkLabel()->text(), oldLink);
    QCOMPARE(page->linkLabel()->textFormat(), Qt::PlainText);
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), oldLink);
    QCOMPARE(p->toast(), QStringLiteral("Link copied"));

    // Declined: nothing is sent.
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(tapConfirm(p->root.get(), "qvConfirmCancel"));
    QVERIFY(p->idle());
    QVERIFY(p->requests(path(), QStringLiteral("POST")).isEmpty());

    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(tapConfirm(p->root.get(), "qvConfirmAction"));
    QTRY_VERIFY(page->url() != oldLink);
    const auto posted = p->requests(path(), QStringLiteral("POST"));
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.first().body, QByteArray("{}"));
    const QString newLink = page->url();
    QCOMPARE(page->qrView()->data(), newLink);
    QCOMPARE(page->linkLabel()->text(), newLink);
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), newLink);

    // Another person's client: the old link no longer lets anyone in, the new one does.
    ClientRig other(&p->server());
    QClient *stranger = other.startOnline();
    bool refused = false;
    try {
        await(endpoints::join(*inside(stranger).api(), tokenOf(oldLink)));
    } catch (const ApiException &) {
        refused = true;
    }
    QVERIFY(refused);
    json::DocPtr joined = await(endpoints::join(*inside(stranger).api(), tokenOf(newLink)));
    QCOMPARE(client_wire::adoptChat(*stranger, *joined).id, group);

    // Closed and opened again: the link comes from the server anew.
    p->root->stack()->popToFirst();
    QTRY_VERIFY(!p->shown<InviteLinkScreen>());
    page = openPage();
    QVERIFY(page);
    QCOMPARE(page->url(), newLink);
    QCOMPARE(p->requests(path(), QStringLiteral("GET")).size(), 2);
}

void TstInviteLink::failures_data()
{
    QTest::addColumn<bool>("onReset");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("toast");
    QTest::newRow("fetch refused: no page")
            << false << 403 << QByteArray(R"({"error":"Нет прав","code":"forbidden"})") << QStringLiteral("Нет прав");
    QTest::newRow("fetch without a link: no page") << false << 200 << QByteArray("{}") << Api::genericErrorText();
    QTest::newRow("reset refused: old link kept")
            << true << 500 << QByteArray(R"({"error":"Сбой"})") << QStringLiteral("Сбой");
    QTest::newRow("reset without a link: old link kept") << true << 200 << QByteArray("{}") << Api::genericErrorText();
}

void TstInviteLink::failures()
{
    QFETCH(bool, onReset);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, toast);
    const Match match(path(), onReset ? QStringLiteral("POST") : QStringLiteral("GET"));
    if (!onReset) {
        p->server().failRequestsRaw(status, body, "application/json", match);
        pages::show(p->home, p->context(), pages::InviteLink{group});
        QTRY_COMPARE(p->toast(), toast);
        QVERIFY(p->idle());
        QVERIFY(!p->shown<InviteLinkScreen>());
        return;
    }
    InviteLinkScreen *page = openPage();
    QVERIFY(page);
    const QString link = page->url();
    p->server().failRequestsRaw(status, body, "application/json", match);
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(tapConfirm(p->root.get(), "qvConfirmAction"));
    QTRY_COMPARE(p->toast(), toast);
    QCOMPARE(page->url(), link);
    QCOMPARE(page->qrView()->data(), link);
    QCOMPARE(page->linkLabel()->text(), link);
}

void TstInviteLink::lateResetReplyChangesNothing()
{
    InviteLinkScreen *page = openPage();
    QVERIFY(page);
    p->server().delayReplies(400, Match(path(), QStringLiteral("POST")));
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(tapConfirm(p->root.get(), "qvConfirmAction"));
    QTRY_COMPARE(p->requests(path(), QStringLiteral("POST")).size(), 1);
    QPointer<InviteLinkScreen> watched(page);
    p->root->stack()->popToFirst();
    QTRY_VERIFY(!watched);
    QVERIFY(p->idle()); // the late answer has come
    QCOMPARE(p->toast(), QString());
    QVERIFY(!p->shown<InviteLinkScreen>());
}

// A second "Reset link" while one runs neither asks nor sends, so two replies cannot
// cross and leave the dead link shown; the reply that arrives while the window is hidden
// (in the tray) still lands, because the page is still in place.
void TstInviteLink::oneResetAtATimeLandsWhileHidden()
{
    InviteLinkScreen *page = openPage();
    QVERIFY(page);
    const QString oldLink = page->url();
    // Held long enough for the steps below on a slow machine too.
    p->server().delayReplies(int(500 * testwait::slowness()), Match(path(), QStringLiteral("POST")));
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(tapConfirm(p->root.get(), "qvConfirmAction"));
    QTRY_COMPARE(p->requests(path(), QStringLiteral("POST")).size(), 1);
    QVERIFY(page->resetting());
    const auto asking = [this] {
        for (auto *b : p->root->findChildren<QAbstractButton *>(QStringLiteral("qvConfirmAction")))
            if (b->isVisible())
                return true;
        return false;
    };
    QVERIFY(testwait::until([&] { return !asking(); }));
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(!asking());
    app::spawn(QStringLiteral("test"), page->resetLink());

    p->root->hide();
    QVERIFY(testwait::until([&] { return page->url() != oldLink; }));
    QVERIFY(!page->resetting());
    QVERIFY(!p->root->isVisible());
    p->root->show();
    QVERIFY(QTest::qWaitForWindowExposed(p->root.get()));
    QCOMPARE(p->requests(path(), QStringLiteral("POST")).size(), 1);
    const QString newLink = page->url();
    QCOMPARE(page->qrView()->data(), newLink);
    QCOMPARE(page->linkLabel()->text(), newLink);
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), newLink);
    // The server agrees: the link shown is the live one.
    QCOMPARE(await(ops::links::chatInvite(p->client(), group)), newLink);
}

QTEST_MAIN(TstInviteLink)
#include "tst_invite_link.moc"
