// The personal link page against the local test server: the link from the username
// without a request, the server's invite otherwise, a confirmed reset that makes the old
// link stop working for another client, and the failed states.
#include "pages_rig.h"

#include "core/app.h"

#include "ui/page_registry.h"
#include "ui/screens/chats/my_link_screen.h"
#include "ui/widgets/qr_view.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

using namespace new_chat;
using testserver::Match;

namespace {

// The first load and the reset are both GETs on this path; only the query value reset=1 tells them
// apart. A count of GETs here therefore takes in both.
QString invitePath() { return QStringLiteral("/api/v1/me/invite"); }

} // namespace

class TstMyLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    // Qt Test calls this before each test function and each data row, so a fault armed for one row
    // of failures() meets a rig of its own.
    void init() { p = std::make_unique<PagesRig>(); }
    void cleanup() { p.reset(); }

    void usernameNeedsNoRequest();
    void resetRefusesTheOldLink();
    void failures_data();
    void failures();

private:
    // The request log is emptied before the page is built, so the counts in the tests start with
    // the page's own first load: 1 after opening, 2 after a reset.
    MyLinkScreen *open()
    {
        p->server().clearRequests();
        return p->open(new MyLinkScreen(p->context()), kMyLinkCardHeight);
    }
    std::unique_ptr<PagesRig> p;
};

void TstMyLink::usernameNeedsNoRequest()
{
    p->server().updateProfile(p->me(), QJsonObject{{QStringLiteral("username"), QStringLiteral("milas")}});
    // The new username reaches the client some time after the server has it. A page opened earlier
    // could still find the user without one and ask for an invite.
    QTRY_COMPARE(p->client()->me()->username, QStringLiteral("milas"));
    MyLinkScreen *page = open();
    QTRY_VERIFY(page->link().has_value());
    QCOMPARE(*page->link(), p->client()->publicUrl() + QStringLiteral("/u/milas"));
    QCOMPARE(page->qrView()->data(), *page->link());
    QCOMPARE(page->linkLabel()->text(), *page->link());
    QVERIFY(page->usernameLabel()->isVisible());
    QCOMPARE(page->usernameLabel()->text(), QStringLiteral("@milas"));
    QVERIFY(!page->resetButton()->isVisible());
    QVERIFY(page->explanation()->text().endsWith(QStringLiteral("find you by @milas.")));
    // Waiting for quiet first gives the empty log below its meaning: a request on its way would
    // have been recorded by then.
    QVERIFY(p->idle());
    QVERIFY(p->requests(invitePath(), QStringLiteral("GET")).isEmpty());

    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), *page->link());
    QCOMPARE(p->toast(), QStringLiteral("Link copied"));
}

void TstMyLink::resetRefusesTheOldLink()
{
    MyLinkScreen *page = open();
    QTRY_VERIFY(page->link().has_value());
    // Kept as a copy, because the page replaces its link on a reset and the old text is needed for
    // the comparison and for the other client.
    const QString oldLink = *page->link();
    QVERIFY(oldLink.startsWith(p->client()->publicUrl() + QStringLiteral("/i/")));
    QCOMPARE(page->qrView()->data(), oldLink);
    QCOMPARE(page->nameLabel()->text(), p->client()->userName(p->me()));
    QVERIFY(!page->usernameLabel()->isVisible());
    QVERIFY(page->resetButton()->isVisible());

    // Declined: nothing is sent.
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(tapConfirm(p->root.get(), "qvConfirmCancel"));
    QVERIFY(p->idle());
    // The one GET is the first load; a reset sent in spite of the refusal would make it 2.
    QCOMPARE(p->requests(invitePath(), QStringLiteral("GET")).size(), 1);

    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(tapConfirm(p->root.get(), "qvConfirmAction"));
    // The link is dereferenced on each poll, so it must hold a value during the whole reset, not
    // only before and after it.
    QTRY_VERIFY(*page->link() != oldLink);
    const auto asked = p->requests(invitePath(), QStringLiteral("GET"));
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].query.queryItemValue(QStringLiteral("reset")), QStringLiteral("1"));
    QCOMPARE(page->qrView()->data(), *page->link());
    // Copied before popToFirst() takes the page off the stack; the page must not be read after
    // that.
    const QString newLink = *page->link();

    // Another person's client: the old link is refused, the new one leads to this user.
    ClientRig other(&p->server());
    QClient *stranger = other.startOnline();
    UiContext theirs;
    theirs.client = stranger;
    // The other client borrows this rig's navigator and home widget, so its toast is read through
    // p->toast() although the lookup runs on the stranger's account.
    theirs.nav = p->nav.get();
    qint64 profileOf = 0;
    pages::Registry registry;
    // This card builder only notes which user was asked for. It holds profileOf by reference, so
    // profileOf is declared before the registry and outlives it.
    registry.addCard<pages::UserProfile>([&](UiContext, const pages::UserProfile &page) -> QWidget * {
        profileOf = page.userId;
        return new QWidget;
    });
    theirs.pages = &registry;
    p->root->stack()->popToFirst();
    await(nav::openLink(p->home, theirs, oldLink));
    QCOMPARE(p->toast(), QStringLiteral("Ничего не найдено"));
    // Still 0, so the old link opened no card, and the id awaited below can only come from the new
    // link.
    QCOMPARE(profileOf, qint64(0));
    // Spawned, not awaited: the test waits for the card builder to run, not for openLink() to end.
    app::spawn(QStringLiteral("async"), nav::openLink(p->home, theirs, newLink));
    QTRY_COMPARE(profileOf, p->me());
}

void TstMyLink::failures_data()
{
    QTest::addColumn<bool>("onReset");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown"); // the error text in place of the link; empty: the link stays
    QTest::newRow("first load refused") << false << 500 << QByteArray("{\"error\":\"Сбой\"}") << QStringLiteral("Сбой");
    // A 200 reply without the url counts as a failure too. It carries no error text of its own, so
    // the generic one is expected.
    QTest::newRow("first load without url")
            << false << 200 << QByteArray("{\"link\":\"x\"}") << Api::genericErrorText();
    QTest::newRow("reset refused") << true << 500 << QByteArray("{\"error\":\"Сбой\"}") << QString();
    QTest::newRow("reset without url") << true << 200 << QByteArray("{}") << QString();
}

void TstMyLink::failures()
{
    QFETCH(bool, onReset);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    const Match match(invitePath(), QStringLiteral("GET"));
    // Armed before the page exists, since opening it sends the first load.
    if (!onReset)
        p->server().failRequestsRaw(status, body, "application/json", match);
    MyLinkScreen *page = open();
    if (!onReset) {
        QTRY_VERIFY(page->error().has_value());
        QVERIFY(!page->link());
        QCOMPARE(page->currentBody(), static_cast<QWidget *>(page->errorLabel()));
        QVERIFY(page->errorLabel()->isVisible());
        QCOMPARE(page->errorLabel()->text(), shown);
        return;
    }
    QTRY_VERIFY(page->link().has_value());
    const QString before = *page->link();
    // Armed only now: the match does not look at the reset value, so set earlier it would hit the
    // first load instead.
    p->server().failRequestsRaw(status, body, "application/json", match);
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    QVERIFY(tapConfirm(p->root.get(), "qvConfirmAction"));
    // The load and the refused reset make 2. The log shows a request before the page has dealt
    // with its answer, hence the wait for quiet that follows.
    QTRY_COMPARE(p->requests(invitePath(), QStringLiteral("GET")).size(), 2);
    QVERIFY(p->idle()); // its answer taken in
    QCOMPARE(*page->link(), before);
    QCOMPARE(page->qrView()->data(), before);
    QVERIFY(page->linkLabel()->isVisible());
    QCOMPARE(p->toast(), QString());
}

QTEST_MAIN(TstMyLink)
#include "tst_my_link.moc"
