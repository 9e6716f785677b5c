// The page stack's open, close and result rules in both layouts, the page bar's button,
// confirmation dialogs, the error guard, toasts and the small utilities.
#include "../task_wait.h"
#include "ui/widgets/common.h"

#include "../unit/chat_fixture.h"
#include "ui/page_registry.h"
#include "ui/ui_context.h"

#include "core/errors.h"
#include "core/format.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace common;

namespace {

// A window with a home page, in the wide or the narrow layout.
struct Window {
    explicit Window(QSize size)
    {
        root.resize(size);
        home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        root.setHome(home);
        root.show();
    }
    RouteStack *stack() const { return root.stack(); }
    RootView root;
    QWidget *home;
};

// Records what a page or dialog gave; the record outlives the test's locals, since a
// route destroyed with its window still reports "nothing" from the event loop.
struct Result {
    struct State {
        bool arrived = false;
        std::any value;
    };
    std::shared_ptr<State> s = std::make_shared<State>();
    std::function<void(std::any)> cb()
    {
        return [s = s](std::any v) {
            s->arrived = true;
            s->value = std::move(v);
        };
    }
    bool arrived() const { return s->arrived; }
    bool empty() const { return s->arrived && !s->value.has_value(); }
    template<typename T>
    std::optional<T> as() const
    {
        if (auto *p = std::any_cast<T>(&s->value))
            return *p;
        return std::nullopt;
    }
};

QWidget *page(const QString &name)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void clickCentre(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Awaits a result on a state of its own (`share` gets it before the await), with the
// awaiter a temporary of the co_await: the form GCC 12 destroys twice for an aggregate.
QCoro::Task<int> awaitResult(std::function<void(const std::shared_ptr<detail::AnyState> &)> share)
{
    auto state = std::make_shared<detail::AnyState>();
    share(state);
    std::any v = co_await detail::AnyAwaiter{state};
    co_return v.has_value() ? std::any_cast<int>(v) : -1;
}

} // namespace

class TstPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        L::setLanguage(QStringLiteral("en"));
        setAnimationsEnabled(false);
    }

    void cardGeometry_data();
    void cardGeometry();
    void wideOpensCardAndNestsInside();
    void cardFirstPageResultClosesCard();
    void barrierTapGivesNothing();
    void narrowPushesFullPage();
    void closePageWithNothingToClose();
    void destroyedRouteGivesNothing();
    void deletedRouteLeavesStack();
    void closedWhileFadingIn_data();
    void closedWhileFadingIn();
    void coroutineResult();
    void registryOpensByDescription();
    void awaitedStateHeldOnce_data();
    void awaitedStateHeldOnce();
    void pageBarButton();
    void confirmOutcomes_data();
    void confirmOutcomes();
    void confirmAboveCard();
    void focusStaysInsideModal();
    void guardOutcomes_data();
    void guardOutcomes();
    void guardViewGone();
    void toastReplaces();
    void toastWithoutMessageArea();
    void toastAboveSheet();
    void nameColours();
    void tinyThumbs();
    void copyAndUsername();
};

void TstPages::cardGeometry_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("height");
    QTest::addColumn<QRect>("card");
    QTest::newRow("tall window, default height") << QSize(1000, 900) << 720 << QRect(260, 90, 480, 720);
    QTest::newRow("short window keeps 24 from the edges") << QSize(1000, 700) << 720 << QRect(260, 24, 480, 652);
    QTest::newRow("asked height") << QSize(1000, 900) << 560 << QRect(260, 170, 480, 560);
    QTest::newRow("760 is wide") << QSize(760, 700) << 640 << QRect(140, 30, 480, 640);
}

void TstPages::cardGeometry()
{
    QFETCH(QSize, window);
    QFETCH(int, height);
    Window w(window);
    openPageThen(w.home, page(QStringLiteral("p")), height, {});
    auto *card = qobject_cast<CardRoute *>(w.stack()->top());
    QVERIFY(card);
    QTEST(card->contentRect(), "card");
    QCOMPARE(card->barrierColor().alpha(), 115); // black at 45 %
}

void TstPages::wideOpensCardAndNestsInside()
{
    Window w(QSize(1000, 800));
    Result first, second;
    QWidget *p1 = page(QStringLiteral("p1"));
    openPageThen(w.home, p1, kDefaultCardHeight, first.cb());
    QCOMPARE(w.stack()->count(), 2);
    auto *card = qobject_cast<CardRoute *>(w.stack()->top());
    QVERIFY(card);
    QVERIFY(CardRoute::inside(p1));
    QVERIFY(!CardRoute::inside(w.home));

    // From inside the card: pushed onto the card's own stack, no second card.
    QWidget *p2 = page(QStringLiteral("p2"));
    openPageThen(p1, p2, kDefaultCardHeight, second.cb());
    QCOMPARE(w.stack()->count(), 2);
    QCOMPARE(card->innerStack()->count(), 2);
    QVERIFY(CardRoute::inside(p2));

    // A result on the second page goes to its opener; the card stays.
    closePage(p2, QStringLiteral("picked"));
    settle();
    QCOMPARE(second.as<QString>(), QStringLiteral("picked"));
    QVERIFY(!first.arrived());
    QCOMPARE(card->innerStack()->count(), 1);
    QCOMPARE(w.stack()->count(), 2);
}

void TstPages::cardFirstPageResultClosesCard()
{
    Window w(QSize(1000, 800));
    Result r;
    QWidget *p = page(QStringLiteral("p"));
    openPageThen(w.home, p, kDefaultCardHeight, r.cb());
    closePage(p, 42);
    QCOMPARE(w.stack()->count(), 1); // the whole card went at once
    QVERIFY(!r.arrived());           // results come from the event loop
    settle();
    QCOMPARE(r.as<int>(), 42);
}

void TstPages::barrierTapGivesNothing()
{
    Window w(QSize(1000, 800));
    Result r;
    openPageThen(w.home, page(QStringLiteral("p")), kDefaultCardHeight, r.cb());
    auto *card = w.stack()->top();
    // A tap inside the card is not a barrier tap.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->contentRect().center());
    QCOMPARE(w.stack()->count(), 2);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    QCOMPARE(w.stack()->count(), 1);
    QVERIFY(r.empty());
}

void TstPages::narrowPushesFullPage()
{
    Window w(QSize(759, 800));
    Result r;
    QWidget *p = page(QStringLiteral("p"));
    openPageThen(w.home, p, kDefaultCardHeight, r.cb());
    QCOMPARE(w.stack()->count(), 2);
    QVERIFY(qobject_cast<PageRoute *>(w.stack()->top()));
    QVERIFY(!CardRoute::inside(p));
    QCOMPARE(w.stack()->top()->geometry(), w.root.rect());
    closePage(p, QStringLiteral("done"));
    settle();
    QCOMPARE(w.stack()->count(), 1);
    QCOMPARE(r.as<QString>(), QStringLiteral("done"));
}

void TstPages::closePageWithNothingToClose()
{
    Window w(QSize(1000, 800));
    closePage(w.home, 1);
    settle();
    QCOMPARE(w.stack()->count(), 1);
    closePage(nullptr);
}

void TstPages::destroyedRouteGivesNothing()
{
    Result r;
    {
        Window w(QSize(1000, 800));
        openPageThen(w.home, page(QStringLiteral("p")), kDefaultCardHeight, r.cb());
    }
    settle();
    QVERIFY(r.empty());
}

void TstPages::deletedRouteLeavesStack()
{
    Window w(QSize(500, 800));
    Result r;
    QWidget *p = page(QStringLiteral("p"));
    openPageThen(w.home, p, kDefaultCardHeight, r.cb());
    delete w.stack()->top();
    QCOMPARE(w.stack()->count(), 1);
    QVERIFY(w.home->isVisible());
    settle();
    QVERIFY(r.empty());
}

void TstPages::closedWhileFadingIn_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::newRow("dialog") << true;
    QTest::newRow("page") << false;
}

// A route that leaves before its fade-in has ended loses its opacity effect at once,
// while the fade's animation still ticks until the deferred delete of the route.
void TstPages::closedWhileFadingIn()
{
    QFETCH(bool, dialog);
    setAnimationsEnabled(true);
    Timings slow;
    slow.routeFadeMs = 300;
    slow.pageTransitionMs = 300;
    {
        Window w(dialog ? QSize(1000, 800) : QSize(500, 800));
        w.root.setTimings(&slow);
        Result r;
        QWidget *p = page(QStringLiteral("p"));
        if (dialog)
            showModal(w.home, new DialogRoute(p, 380), r.cb());
        else
            openPageThen(w.home, p, kDefaultCardHeight, r.cb());
        QCOMPARE(w.stack()->count(), 2);
        QVERIFY(w.stack()->top()->graphicsEffect());
        w.stack()->top()->close(1);
        QCOMPARE(w.stack()->count(), 1);
        // Events without the deferred deletes (as QTest::qWait would send them), so the
        // animation outlives the route's leaving for several frames: the frames' time
        // passing is the subject here, nothing to wait for.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCOMPARE(r.as<int>(), std::optional<int>(1));
        QVERIFY(w.home->isVisible());
    }
    setAnimationsEnabled(false);
}

void TstPages::coroutineResult()
{
    Window w(QSize(1000, 800));
    QWidget *p = page(QStringLiteral("p"));
    auto task = openPageFor<qint64>(w.home, p);
    QTimer::singleShot(0, p, [p] { closePage(p, qint64(7)); });
    QCOMPARE(testwait::finish(task), std::optional<qint64>(7));

    QWidget *q = page(QStringLiteral("q"));
    auto other = openPageFor<qint64>(w.home, q);
    QTimer::singleShot(0, q, [q] { closePage(q, QStringLiteral("not a number")); });
    QCOMPARE(testwait::finish(other), std::nullopt);
}

void TstPages::registryOpensByDescription()
{
    Window w(QSize(1000, 800));
    pages::Registry registry;
    UiContext ctx;
    ctx.pages = &registry;

    // A kind nobody registered opens nothing and gives nothing.
    QVERIFY(!registry.has(pages::UserProfile{5}));
    QVERIFY(!testwait::finish(pages::open(w.home, ctx, pages::UserProfile{5})).has_value());
    QCOMPARE(w.stack()->count(), 1);

    // The card gets the described value; what the page gives comes back to the opener.
    qint64 built = 0;
    registry.addCard<pages::UserProfile>([&](UiContext, const pages::UserProfile &p) {
        built = p.userId;
        QWidget *q = page(QStringLiteral("profile"));
        QTimer::singleShot(0, q, [q] { closePage(q, QStringLiteral("done")); });
        return q;
    });
    const std::any given = testwait::finish(pages::open(w.home, ctx, pages::UserProfile{5}));
    QCOMPARE(built, qint64(5));
    QCOMPARE(std::any_cast<QString>(given), QStringLiteral("done"));

    // A later registration replaces the earlier one; other kinds stay apart.
    int custom = 0;
    registry.add<pages::UserProfile>([&](QWidget *, UiContext, pages::UserProfile p) -> QCoro::Task<std::any> {
        custom = int(p.userId);
        co_return std::any(1);
    });
    QCOMPARE(std::any_cast<int>(testwait::finish(pages::open(w.home, ctx, pages::UserProfile{9}))), 1);
    QCOMPARE(custom, 9);
    QCOMPARE(built, qint64(5));
    QVERIFY(!registry.has(pages::ChatDetails{9}));

    // Without a registry in the context nothing opens.
    QVERIFY(!testwait::finish(pages::open(w.home, UiContext{}, pages::UserProfile{5})).has_value());
}

void TstPages::awaitedStateHeldOnce_data()
{
    QTest::addColumn<bool>("deliveredFirst");
    QTest::newRow("result arrives while suspended") << false;
    QTest::newRow("result there before the await") << true;
}

// The awaiter gives its reference to the state back exactly once; one release too many
// frees the state while the route's pending callback still holds it.
void TstPages::awaitedStateHeldOnce()
{
    QFETCH(bool, deliveredFirst);
    std::shared_ptr<detail::AnyState> state;
    std::function<void(std::any)> cb;
    auto task = awaitResult([&](const std::shared_ptr<detail::AnyState> &s) {
        state = s;
        cb = detail::callbackFor(s);
        if (deliveredFirst)
            cb(7);
    });
    if (!deliveredFirst)
        cb(7);
    QCOMPARE(testwait::finish(task), 7);
    const long held = state.use_count();
    if (held < 2) // keeps the state alive past the failure instead of freeing it twice
        new std::shared_ptr<detail::AnyState>(state);
    QCOMPARE(held, 2L); // this test's and the callback's
}

void TstPages::pageBarButton()
{
    Window w(QSize(1000, 800));
    // Outside a card on a stack that cannot go back: back, and pressing it does nothing.
    auto *homeBar = pageBar(w.home, QStringLiteral("Home"));
    homeBar->setParent(w.home);
    homeBar->show();
    QVERIFY(!homeBar->showsClose());
    clickCentre(homeBar->leadingButton());
    QCOMPARE(w.stack()->count(), 1);

    // A card's first page: close; its second page: back.
    QWidget *p1 = page(QStringLiteral("p1"));
    auto *bar1 = new PageBar(QStringLiteral("First"), {}, p1);
    openPageThen(w.home, p1, kDefaultCardHeight, {});
    settle();
    QVERIFY(bar1->showsClose());
    QCOMPARE(bar1->leadingButton()->toolTip(), QStringLiteral("Close"));
    QWidget *p2 = page(QStringLiteral("p2"));
    auto *bar2 = new PageBar(QStringLiteral("Second"), {}, p2);
    openPageThen(p1, p2, kDefaultCardHeight, {});
    settle();
    QVERIFY(!bar2->showsClose());
    QCOMPARE(bar2->leadingButton()->toolTip(), QStringLiteral("Back"));
    clickCentre(bar2->leadingButton());
    auto *card = qobject_cast<CardRoute *>(w.stack()->top());
    QVERIFY(card);
    QCOMPARE(card->innerStack()->count(), 1);
    QVERIFY(bar1->showsClose());
    clickCentre(bar1->leadingButton());
    QCOMPARE(w.stack()->count(), 1);

    // A full page in the narrow layout: back, which pops it.
    Window narrow(QSize(500, 800));
    QWidget *p3 = page(QStringLiteral("p3"));
    auto *bar3 = new PageBar(QStringLiteral("Third"), {}, p3);
    openPageThen(narrow.home, p3, kDefaultCardHeight, {});
    settle();
    QVERIFY(!bar3->showsClose());
    clickCentre(bar3->leadingButton());
    QCOMPARE(narrow.stack()->count(), 1);
}

void TstPages::confirmOutcomes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("expected");
    QTest::newRow("action button") << "action" << true;
    QTest::newRow("cancel button") << "cancel" << false;
    QTest::newRow("barrier") << "barrier" << false;
    QTest::newRow("escape") << "escape" << false;
}

void TstPages::confirmOutcomes()
{
    QFETCH(QString, how);
    Window w(QSize(1000, 800));
    std::optional<bool> got;
    confirmThen(w.home, QStringLiteral("Delete"), QStringLiteral("Delete chat?"),
                {.text = QStringLiteral("It cannot be undone."), .danger = true}, [&](bool ok) { got = ok; });
    auto *dialog = qobject_cast<DialogRoute *>(w.stack()->top());
    QVERIFY(dialog);
    auto *action = dialog->findChild<TextButton *>(QStringLiteral("qvConfirmAction"));
    auto *cancel = dialog->findChild<TextButton *>(QStringLiteral("qvConfirmCancel"));
    QVERIFY(action && cancel);
    QCOMPARE(action->role(), TextButton::Role::Danger);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("qvConfirmText"))->textFormat(), Qt::PlainText);
    if (how == u"action")
        clickCentre(action);
    else if (how == u"cancel")
        clickCentre(cancel);
    else if (how == u"barrier")
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    else
        QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    QCOMPARE(w.stack()->count(), 1);
    QVERIFY(got.has_value());
    QTEST(*got, "expected");
}

void TstPages::confirmAboveCard()
{
    Window w(QSize(1000, 800));
    QWidget *p = page(QStringLiteral("p"));
    openPageThen(w.home, p, kDefaultCardHeight, {});
    auto task = confirm(p, QStringLiteral("Leave"), QStringLiteral("Leave group?"));
    QCOMPARE(w.stack()->count(), 3); // on the root stack, above the card
    auto *dialog = qobject_cast<DialogRoute *>(w.stack()->top());
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<TextButton *>(QStringLiteral("qvConfirmAction"))->role(), TextButton::Role::Accent);
    QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("qvConfirmText")));
    QTimer::singleShot(0, dialog,
                       [dialog] { clickCentre(dialog->findChild<TextButton *>(QStringLiteral("qvConfirmAction"))); });
    QCOMPARE(testwait::finish(task), true);
    QCOMPARE(w.stack()->count(), 2);
}

void TstPages::focusStaysInsideModal()
{
    Window w(QSize(1000, 800));
    auto *behind = new QLineEdit(w.home);
    behind->setObjectName(QStringLiteral("behind"));
    behind->show();
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    behind->setFocus();
    QCOMPARE(QApplication::focusWidget(), behind);
    confirmThen(w.home, QStringLiteral("OK"), QStringLiteral("Title"), {}, [](bool) {});
    auto *dialog = qobject_cast<DialogRoute *>(w.stack()->top());
    QVERIFY(dialog);
    QVERIFY(dialog->hasFocus() || dialog->isAncestorOf(QApplication::focusWidget()));
    // Tab cycles over the dialog's two buttons and never reaches the page behind.
    QSet<QWidget *> seen;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *f = QApplication::focusWidget();
        QVERIFY(f && dialog->isAncestorOf(f));
        seen.insert(f);
    }
    QCOMPARE(seen.size(), 2);
    closeRoute(dialog, false);
    settle();
}

void TstPages::guardOutcomes_data()
{
    QTest::addColumn<int>("failure"); // 0 none, 1 ApiException, 2 std::runtime_error, 3 int, 4 cancelled
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("toast");
    QTest::newRow("completes") << 0 << true << "";
    QTest::newRow("api error shows its message") << 1 << false << "Нет соединения с сервером";
    QTest::newRow("other exception") << 2 << false << "disk full";
    QTest::newRow("cancelled") << 4 << false << "Отменено";
}

void TstPages::guardOutcomes()
{
    QFETCH(int, failure);
    Window w(QSize(1000, 800));
    auto action = [failure]() -> QCoro::Task<void> {
        QTimer t;
        t.start(5);
        co_await t;
        switch (failure) {
        case 1:
            throw ApiException(0, QStringLiteral("network"), QStringLiteral("Нет соединения с сервером"));
        case 2:
            throw std::runtime_error("disk full");
        case 4:
            throw CancelledException();
        default:
            break;
        }
    };
    auto task = guard(w.home, action);
    const bool ok = testwait::finish(task);
    QTEST(ok, "ok");
    QTEST(w.root.toasts()->currentText(), "toast");
}

void TstPages::guardViewGone()
{
    Window w(QSize(1000, 800));
    QWidget *p = page(QStringLiteral("p"));
    openPageThen(w.home, p, kDefaultCardHeight, {});
    auto action = [p]() -> QCoro::Task<void> {
        closePage(p); // the page goes away while the action still runs
        QTimer t;
        t.start(5);
        co_await t;
        throw std::runtime_error("late failure");
    };
    auto task = guard(p, action);
    QCOMPARE(testwait::finish(task), false);
    QCOMPARE(w.root.toasts()->currentText(), QString());

    // Also when the view was deleted outright.
    auto *doomed = new QWidget(w.home);
    auto deleted = [doomed]() -> QCoro::Task<void> {
        delete doomed;
        co_return;
    };
    auto second = guard(doomed, [deleted]() -> QCoro::Task<void> {
        co_await deleted();
        throw 5; // not even a std::exception
    });
    QCOMPARE(testwait::finish(second), false);
    QCOMPARE(w.root.toasts()->currentText(), QString());
}

void TstPages::toastReplaces()
{
    setAnimationsEnabled(true);
    Timings quick;
    quick.toastMs = 1000;
    quick.toastFadeMs = 40;
    Window w(QSize(800, 600));
    w.root.setTimings(&quick);
    ToastHost *host = w.root.toasts();
    toast(w.home, QStringLiteral("first"));
    QTRY_COMPARE(host->currentText(), QStringLiteral("first"));
    // Ends before the second toast's own time (started later): what shows then is looked
    // at in that moment, however late the machine gets there.
    QString atCheck;
    QTimer check;
    check.setSingleShot(true);
    QObject::connect(&check, &QTimer::timeout, host, [&] { atCheck = host->currentText(); });
    QSignalSpy checked(&check, &QTimer::timeout);
    check.start(quick.toastMs - 100);
    toast(w.home, QStringLiteral("second"));
    // The shown one leaves first; the new one waits for it.
    QCOMPARE(host->currentText(), QString());
    QCOMPARE(host->pendingText(), QStringLiteral("second"));
    QTRY_COMPARE(host->currentText(), QStringLiteral("second"));
    QCOMPARE(host->pendingText(), QString());
    // It stays for its own time, then leaves.
    QVERIFY(testwait::signals(checked));
    QCOMPARE(atCheck, QStringLiteral("second"));
    QTRY_COMPARE_WITH_TIMEOUT(host->currentText(), QString(), 2000);
    setAnimationsEnabled(false);
}

// Sheet content of a fixed height.
class Rows : public QWidget {
public:
    explicit Rows(int h) : _h(h) {}
    QSize sizeHint() const override { return {400, _h}; }

private:
    int _h;
};

void TstPages::toastAboveSheet()
{
    constexpr int inset = 12; // the toast's distance from the window's bottom edge
    Window w(QSize(420, 760));
    ToastHost *host = w.root.toasts();
    toast(w.home, QStringLiteral("Saved"));
    settle();
    QCOMPARE(host->barGeometry().bottom() + 1, 760 - inset);

    // A sheet opens under the toast: the toast moves up to sit above its top edge, and
    // the toast layer stays above the sheet and its barrier.
    auto *sheet = new SheetRoute(new Rows(300));
    showModal(w.home, sheet);
    settle();
    const int sheetTop = sheet->contentRect().top();
    QVERIFY(sheetTop > 200 && sheetTop < 760 - 300);
    QCOMPARE(host->barGeometry().bottom() + 1, sheetTop - inset);
    const QList<QObject *> layers = w.root.children();
    QVERIFY(layers.indexOf(host) > layers.indexOf(w.root.stack()));
    QVERIFY(host->isVisible());

    // A toast shown while the sheet is open sits there too; the sheet's rows stay clear.
    toast(w.home, QStringLiteral("Link copied"));
    settle();
    QCOMPARE(host->currentText(), QStringLiteral("Link copied"));
    QVERIFY(host->barGeometry().bottom() < sheetTop);

    // The sheet closes: back to the bottom edge.
    sheet->close();
    settle();
    QCOMPARE(host->barGeometry().bottom() + 1, 760 - inset);

    // A sheet as tall as the window: the toast stays inside the window.
    auto *tall = new SheetRoute(new Rows(2000));
    showModal(w.home, tall);
    settle();
    QVERIFY(host->barGeometry().top() >= inset);
    tall->close();
    settle();
}

void TstPages::toastWithoutMessageArea()
{
    QWidget loose;
    toast(&loose, QStringLiteral("nowhere"));
    toast(nullptr, QStringLiteral("nowhere"));
    copyText(&loose, QStringLiteral("x"));
}

void TstPages::nameColours()
{
    IdleClient f;
    User zero;
    zero.id = 10;
    zero.color = 0; // a known user's colour index, even 0
    User negative;
    negative.id = 11;
    negative.color = -1;
    inside(f.client).users().set(zero.id, zero);
    inside(f.client).users().set(negative.id, negative);
    const UiContext ui{f.client.get()};
    QWidget w;
    theme::setPaletteOverride(&w, theme::buildTheme(0, false).c);
    QCOMPARE(nameColor(ui, &w, -3).rgba(), 0xFF6741D9u); // unknown −3 → index 5
    QCOMPARE(nameColor(ui, &w, 10).rgba(), 0xFFD9480Fu);
    QCOMPARE(nameColor(ui, &w, 11).rgba(), 0xFF5C6370u); // −1 → 7
    QCOMPARE(nameColor(ui, &w, 9).rgba(), 0xFFB7791Fu);  // unknown 9 → index 1
    theme::setPaletteOverride(&w, theme::buildTheme(0, true).c);
    QCOMPARE(nameColor(ui, &w, -3).rgba(), 0xFFB3A4FFu);
    // Without a client every id is unknown.
    QCOMPARE(nameColor(UiContext{}, &w, 10).rgba(), 0xFF8FD46Bu); // 10 → index 2
    QCOMPARE(nameColorFor(false, 8, std::nullopt).rgba(), 0xFFD9480Fu);
}

void TstPages::tinyThumbs()
{
    QCOMPARE(tinyThumb(QString()), std::nullopt);
    const int before = detail::tinyThumbDecodeCount();
    QCOMPARE(tinyThumb(QStringLiteral("aGVsbG8=")), std::optional<QByteArray>("hello"));
    QCOMPARE(tinyThumb(QStringLiteral("aGVsbG8=")), std::optional<QByteArray>("hello"));
    QCOMPARE(detail::tinyThumbDecodeCount(), before + 1);
    // Strict: a character outside the alphabet gives empty bytes, cached as well.
    QCOMPARE(tinyThumb(QStringLiteral("aGVs*bG8=")), std::optional<QByteArray>(QByteArray()));
    QCOMPARE(tinyThumb(QStringLiteral("aGVs*bG8=")), std::optional<QByteArray>(QByteArray()));
    QCOMPARE(detail::tinyThumbDecodeCount(), before + 2);
    QCOMPARE(tinyThumb(QStringLiteral("Пр")), std::optional<QByteArray>(QByteArray()));
}

void TstPages::copyAndUsername()
{
    Window w(QSize(800, 600));
    copyText(w.home, QStringLiteral("https://example.test/u/anna"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.test/u/anna"));
    QCOMPARE(w.root.toasts()->currentText(), QStringLiteral("Copied"));
    copyText(w.home, QStringLiteral("x"), QStringLiteral("Link copied"));
    settle();
    QCOMPARE(w.root.toasts()->currentText(), QStringLiteral("Link copied"));

    QLineEdit field(w.home);
    field.resize(300, 50);
    usernameDecoration(&field, QStringLiteral("username"));
    QCOMPARE(field.placeholderText(), QStringLiteral("username"));
    auto *at = field.findChild<QLabel *>(QStringLiteral("qvUsernamePrefix"));
    QVERIFY(at);
    QCOMPARE(at->text(), QStringLiteral("@"));
    QCOMPARE(field.textMargins().left(), at->width() + 1);
    // With the theme's style the text area starts 16 in: the prefix sits there.
    field.setStyleSheet(theme::buildTheme(0, false).styleSheet);
    field.ensurePolished();
    field.resize(300, 50);
    QCOMPARE(at->x(), 16);
    QCOMPARE(field.textMargins().left(), at->width() + 1);
}

QTEST_MAIN(TstPages)
#include "tst_pages.moc"
