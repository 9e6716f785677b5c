// The request a view starts: what follows it, its error toast, its log entry and its busy
// state, with the view left alone, hidden, deleted or its route closed, or its client gone,
// while it runs.
#include "../task_wait.h"
#include "ui/widgets/request.h"

#include "../unit/chat_fixture.h"
#include "core/app.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/widgets/common.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace common;

namespace {

// How serverCall ends. Early throws before the first co_await, so the task has already failed when
// the request receives it; the other values act only after the wait. None returns 42, Api throws
// an ApiException, Other a plain std::runtime_error and Cancel a CancelledException.
enum class Failure { None, Api, Other, Early, Cancel };
// What befalls the view or its client while the call waits; Window::meet turns each value into an
// action.
enum class During { Nothing, Hide, Delete, CloseRoute, DropClient };

const QString kTag = QStringLiteral("request-test");
// Thrown as the ApiException's text and compared whole with the toast, so a request that rewords a
// server refusal fails the rows below.
const QString kOffline = QStringLiteral("Нет соединения с сервером");

// A server call: it waits, meanwhile the view meets `during`, then it ends as told.
QCoro::Task<int> serverCall(Failure failure, std::function<void()> during)
{
    if (failure == Failure::Early)
        throw std::runtime_error("no client");
    // The timer lives in the coroutine's frame. The 5 ms wait returns control to the caller, so
    // `during` runs later from the event loop, when the request is already under way.
    QTimer t;
    t.setSingleShot(true);
    t.start(5);
    co_await t;
    // This has to come before the throws: the result or the error must reach a view that has
    // already been hidden, closed or deleted.
    during();
    if (failure == Failure::Api)
        throw ApiException(0, QStringLiteral("network"), kOffline);
    if (failure == Failure::Other)
        throw std::runtime_error("disk full");
    if (failure == Failure::Cancel)
        throw CancelledException();
    co_return 42;
}

// Like serverCall, but with no result and no failure. `during` is taken by value because the
// coroutine's frame must own it after the caller's temporary has gone.
QCoro::Task<> voidCall(std::function<void()> during)
{
    QTimer t;
    t.setSingleShot(true);
    t.start(5);
    co_await t;
    during();
}

// A window whose page (in a card of its own) starts the request, with the client that
// serves it.
struct Window {
    Window()
    {
        // The client is given a raw pointer to these preferences, so they are loaded first.
        prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        client = new QClient(prefs.get(), &device);
        root.resize(1000, 800);
        home = new QWidget;
        root.setHome(home);
        root.show();
        page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        openPageThen(home, page, kDefaultCardHeight, {});
        // Handles the events that showing the window and opening the page have posted, so that a
        // test starts from a settled page.
        QCoreApplication::processEvents();
    }
    // The client is deleted here, before the members it was given pointers to are destroyed. After
    // DropClient the QPointer is null and the delete does nothing.
    ~Window() { delete client.data(); }
    std::function<void()> meet(During d)
    {
        // The action runs later, from inside the call, so it holds guarded pointers instead of
        // reading the window's plain `page`.
        QPointer<QWidget> p(page);
        QPointer<QClient> c(client);
        return [p, c, d] {
            if (!p)
                return;
            switch (d) {
            case During::DropClient:
                // This clears the window's own QPointer too, so ~Window does not delete the client
                // a second time.
                delete c.data();
                break;
            case During::Hide:
                p->hide();
                break;
            case During::Delete:
                delete p.data();
                break;
            case During::CloseRoute:
                closePage(p);
                break;
            case During::Nothing:
                break;
            }
        };
    }
    // Members are destroyed in reverse order: the widgets under `root` go first, then the device
    // and the preferences, and this directory with prefs.ini last.
    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs;
    IdleDevice device;
    QPointer<QClient> client;
    RootView root;
    QWidget *home;
    // A plain pointer that dangles after During::Delete, so the tests use it only before the call
    // ends.
    QWidget *page;
};

// What the busy callback saw; "dead" would be a call on a deleted view.
std::function<void(bool)> recordBusy(QWidget *view, QStringList &trace)
{
    // Guarded, so that a late call can be recognised without touching the deleted view. `trace` is
    // held by reference and must outlive the request.
    QPointer<QWidget> watched(view);
    return [watched, &trace](bool on) {
        trace << (!watched ? QStringLiteral("dead") : on ? QStringLiteral("on") : QStringLiteral("off"));
    };
}

// A file that is missing or cannot be opened reads as empty text, which is how a run that logged
// nothing looks after init() has removed the file.
QString logText()
{
    QFile f(app::logPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Lets the enums be stored in test data columns and fetched again. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(During)

class TstRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        L::setLanguage(QStringLiteral("en"));
        setAnimationsEnabled(false);
        QVERIFY(_dir.isValid());
        // The log goes to a temporary directory, where logText() finds only what this test program
        // wrote.
        app::setLogPath(_dir.filePath(QStringLiteral("quorvel.log")));
    }
    // Qt Test calls this before each data row as well, so an entry from one row cannot satisfy the
    // check of the next.
    void init() { QFile::remove(app::logPath()); }

    void outcomes_data();
    void outcomes();
    void inPlaceError_data();
    void inPlaceError();
    void ownTagAndMissingClient();
    void holderOwner_data();
    void holderOwner();
    void keepsUntilEnded();
    void startThen_data();
    void startThen();

private:
    QTemporaryDir _dir;
};

void TstRequest::outcomes_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<During>("during");
    QTest::addColumn<bool>("visibleOnly");
    QTest::addColumn<bool>("bound");     // bound to the client
    QTest::addColumn<bool>("continued"); // the result reached the awaiter
    QTest::addColumn<QString>("toast");
    // The recorded calls joined by a comma: "on,off" for a view that outlives the request, "on"
    // alone for a deleted one.
    QTest::addColumn<QString>("busy");
    QTest::addColumn<bool>("logged");
    const QString none;
    const QString onOff = QStringLiteral("on,off");
    // clang-format off
    QTest::newRow("succeeds")                      << Failure::None   << During::Nothing    << false << false << true  << none        << onOff << false;
    QTest::newRow("succeeds, visible only")        << Failure::None   << During::Nothing    << true  << false << true  << none        << onOff << false;
    QTest::newRow("succeeds, bound")               << Failure::None   << During::Nothing    << false << true  << true  << none        << onOff << false;
    QTest::newRow("server refusal: toast")         << Failure::Api    << During::Nothing    << false << false << false << kOffline    << onOff << false;
    QTest::newRow("server refusal, bound")         << Failure::Api    << During::Nothing    << false << true  << false << kOffline    << onOff << false;
    QTest::newRow("fault: toast and log")          << Failure::Other  << During::Nothing    << false << false << false << "disk full" << onOff << true;
    // The call fails before run() is entered, yet the busy state still goes on and off, and the
    // error is toasted and logged like a later fault.
    QTest::newRow("fails before its first wait")   << Failure::Early  << During::Nothing    << false << false << false << "no client" << onOff << true;
    QTest::newRow("cancel: silent")                << Failure::Cancel << During::Nothing    << false << true  << false << none        << onOff << false;
    QTest::newRow("hidden: still in place")        << Failure::None   << During::Hide       << false << false << true  << none        << onOff << false;
    QTest::newRow("hidden: its error still shows") << Failure::Api    << During::Hide       << false << false << false << kOffline    << onOff << false;
    // The hidden view drops the result, but it still exists, so its busy state has to be switched
    // off.
    QTest::newRow("hidden, visible only")          << Failure::None   << During::Hide       << true  << false << false << none        << onOff << false;
    QTest::newRow("hidden, visible only, error")   << Failure::Api    << During::Hide       << true  << false << false << none        << onOff << false;
    QTest::newRow("route closed")                  << Failure::None   << During::CloseRoute << false << false << false << none        << onOff << false;
    // Closing the route suppresses the toast but not the log entry. The refusal in the next row
    // leaves neither.
    QTest::newRow("route closed, fault logged")    << Failure::Other  << During::CloseRoute << false << false << false << none        << onOff << true;
    QTest::newRow("route closed, refusal")         << Failure::Api    << During::CloseRoute << false << true  << false << none        << onOff << false;
    // No "off" here: the view has gone, and a call made anyway would be recorded as "dead".
    QTest::newRow("deleted")                       << Failure::None   << During::Delete     << false << false << false << none        << "on"  << false;
    QTest::newRow("deleted, error")                << Failure::Api    << During::Delete     << false << false << false << none        << "on"  << false;
    QTest::newRow("client gone")                   << Failure::None   << During::DropClient << false << true  << false << none        << onOff << false;
    QTest::newRow("client gone, refusal")          << Failure::Api    << During::DropClient << false << true  << false << none        << onOff << false;
    QTest::newRow("client gone, cancel")           << Failure::Cancel << During::DropClient << false << true  << false << none        << onOff << false;
    // Without a binding the client's end does not matter: the same event that stops the "client
    // gone" row lets this result through.
    QTest::newRow("client gone, not bound")        << Failure::None   << During::DropClient << false << false << true  << none        << onOff << false;
    // clang-format on
}

void TstRequest::outcomes()
{
    QFETCH(Failure, failure);
    QFETCH(During, during);
    QFETCH(bool, visibleOnly);
    QFETCH(bool, bound);
    Window w;
    QStringList busy;
    // Only the form that takes the client follows its lifetime; the other follows the view alone.
    Request request = bound ? Request(w.page, w.client, kTag) : Request(w.page, kTag);
    request.busy(recordBusy(w.page, busy));
    if (visibleOnly)
        request.whileVisible();
    // A QCoro task starts at once, so serverCall has already run to its timer, or thrown in the
    // Early case, before run() receives it. The error stays in the task until it is awaited.
    QCoro::Task<std::optional<int>> running = request.run(serverCall(failure, w.meet(during)));
    const std::optional<int> result = testwait::finish(running);

    // The optional is empty for an error, a cancel and a dropped result alike; the toast, busy and
    // log checks below tell these apart.
    QTEST(result.has_value(), "continued");
    if (result)
        QCOMPARE(*result, 42);
    QTEST(w.root.toasts()->currentText(), "toast");
    QCOMPARE(w.root.toasts()->pendingText(), QString()); // one toast at most
    QTEST(busy.join(u','), "busy");
    QFETCH(bool, logged);
    QCOMPARE(logText().contains(QStringLiteral("[request-test] ")), logged);
}

void TstRequest::inPlaceError_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<During>("during");
    QTest::addColumn<QStringList>("shown"); // what the view was handed to show in place
    QTest::newRow("refusal") << Failure::Api << During::Nothing << QStringList{kOffline};
    QTest::newRow("fault") << Failure::Other << During::Nothing << QStringList{QStringLiteral("disk full")};
    // A cancel is not an error to show, so the handler is not called at all.
    QTest::newRow("cancel") << Failure::Cancel << During::Nothing << QStringList{};
    QTest::newRow("succeeds") << Failure::None << During::Nothing << QStringList{};
    QTest::newRow("route closed") << Failure::Api << During::CloseRoute << QStringList{};
    QTest::newRow("client gone") << Failure::Api << During::DropClient << QStringList{};
}

// A view that shows a failure in place gets its text once, and no toast covers it.
void TstRequest::inPlaceError()
{
    QFETCH(Failure, failure);
    QFETCH(During, during);
    Window w;
    QStringList shown;
    // The Request is a temporary that dies at the end of this statement, while the call still
    // waits for its timer. What run() needs later must therefore live in the task.
    QCoro::Task<std::optional<int>> running = Request(w.page, w.client, kTag)
                                                      .onError([&shown](const QString &text) { shown << text; })
                                                      .run(serverCall(failure, w.meet(during)));
    testwait::finish(running);
    QTEST(shown, "shown");
    QCOMPARE(w.root.toasts()->currentText(), QString());
}

// Without a tag, the owner's class names the log entry; a client that was never there
// leaves a bound request with nothing to follow.
void TstRequest::ownTagAndMissingClient()
{
    Window w;
    // The page is a plain QWidget, so with no tag given the entry begins with "[QWidget] ".
    QCoro::Task<std::optional<int>> failing = Request(w.page).run(serverCall(Failure::Other, [] {}));
    QVERIFY(!testwait::finish(failing));
    QVERIFY(logText().contains(QStringLiteral("[QWidget] ")));

    // A second window, so that the first request's error toast cannot disturb the last check.
    Window other;
    const Request unbound(other.page, static_cast<QClient *>(nullptr), kTag);
    // The page itself is open and visible; the null client alone makes the request count as not
    // shown.
    QVERIFY(!unbound.shown());
    QCOMPARE(unbound.client(), nullptr);
    QCoro::Task<std::optional<int>> running = unbound.run(serverCall(Failure::Api, [] {}));
    QVERIFY(!testwait::finish(running));
    QCOMPARE(other.root.toasts()->currentText(), QString());
}

void TstRequest::holderOwner_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("dropHolder"); // the holder goes while the call runs
    // What the callback received; -1 means that it did not run.
    QTest::addColumn<int>("got");
    QTest::addColumn<QString>("toast");
    QTest::newRow("result") << Failure::None << false << 42 << QString();
    QTest::newRow("refusal: the view above shows it") << Failure::Api << false << -1 << kOffline;
    QTest::newRow("holder gone") << Failure::None << true << -1 << QString();
    QTest::newRow("holder gone, refusal") << Failure::Api << true << -1 << QString();
}

// A state holder under a view owns its request as a view would: nothing follows once it
// has gone, and its failure is toasted over the view it sits in.
void TstRequest::holderOwner()
{
    QFETCH(Failure, failure);
    QFETCH(bool, dropHolder);
    Window w;
    // A plain QObject has no window or visibility of its own. It is a child of the page, which is
    // how the toast finds its place, and the page deletes it unless the call does.
    QPointer<QObject> holder = new QObject(w.page);
    bool reached = false;
    auto during = [&reached, holder, dropHolder] {
        if (dropHolder)
            delete holder.data();
        // Set after the delete, so the wait below cannot end before the holder has gone.
        reached = true;
    };
    int got = -1;
    Request(holder, w.client, kTag).start(serverCall(failure, during), [&got](int v) { got = v; });
    QTRY_VERIFY(reached);
    QTEST(got, "got");
    QTEST(w.root.toasts()->currentText(), "toast");
}

// What the request keeps lives until the request has ended, and not after.
void TstRequest::keepsUntilEnded()
{
    Window w;
    auto held = std::make_shared<int>(7);
    // Watches the value without keeping it alive.
    std::weak_ptr<int> watch = held;
    bool aliveDuring = false;
    // The move leaves no strong reference in this function, so the request's own copy alone
    // decides when `watch` expires. The call checks it after its wait, in the middle of the
    // request.
    Request(w.page, kTag).keep(std::move(held)).start(voidCall([&] { aliveDuring = !watch.expired(); }));
    QTRY_VERIFY(watch.expired());
    QVERIFY(aliveDuring);
}

void TstRequest::startThen_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<During>("during");
    QTest::addColumn<int>("got"); // what `then` received; -1 when it did not run
    QTest::addColumn<QString>("toast");
    QTest::newRow("result reaches then") << Failure::None << During::Nothing << 42 << QString();
    QTest::newRow("error: no then") << Failure::Api << During::Nothing << -1 << kOffline;
    QTest::newRow("deleted meanwhile") << Failure::None << During::Delete << -1 << QString();
    QTest::newRow("route closed meanwhile") << Failure::None << During::CloseRoute << -1 << QString();
    QTest::newRow("client gone meanwhile") << Failure::None << During::DropClient << -1 << QString();
    QTest::newRow("cancelled") << Failure::Cancel << During::Nothing << -1 << QString();
}

void TstRequest::startThen()
{
    QFETCH(Failure, failure);
    QFETCH(During, during);
    Window w;
    bool reached = false;
    std::function<void()> meet = w.meet(during);
    // `reached` is set only after the action, so the wait below ends with the view or client
    // already changed.
    auto met = [&reached, meet] {
        meet();
        reached = true;
    };
    int got = -1;
    Request(w.page, w.client, kTag).start(serverCall(failure, met), [&got](int v) { got = v; });
    // Past the wait, the rest of the request runs at once.
    QTRY_VERIFY(reached);
    QTEST(got, "got");
    QTEST(w.root.toasts()->currentText(), "toast");

    // A task without a result, and a `then` without arguments, on the home page that stays.
    bool ran = false;
    // The request is not bound to a client and uses the home page, so it works in each row, even
    // after the page or the client has gone.
    bool voidReached = false;
    Request(w.home, kTag).start(voidCall([&voidReached] { voidReached = true; }), [&ran] { ran = true; });
    QTRY_VERIFY(voidReached);
    QVERIFY(ran);
}

QTEST_MAIN(TstRequest)
#include "tst_request.moc"
