// The desktop services: window rules, close-to-tray, activity reports, the tray icon and
// its menu, and notifications. The window and notifier are fakes that write every call
// into one journal, so that the order of steps can be checked; the Qt adapters are
// checked against real widgets under the offscreen platform.
#include "../task_wait.h"
#include "core/format.h"
#include "platform/desktop.h"
#include "platform/windows_native.h"
#include "../wine.h"
#include "../task_throws.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>

using namespace desktop;

namespace {

using Journal = QStringList;

// Stands in for the real window. It holds the journal by reference, the same one the fake notifier
// and the hooks write to, so steps of different parts appear in the order they happened. The
// journal must outlive it.
class FakeWindow : public Window {
public:
    explicit FakeWindow(Journal &journal) : _journal(journal) {}
    void prepare(QSize size, QSize minimum, const QString &title) override
    {
        _journal << QStringLiteral("prepare %1x%2 min %3x%4 %5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(minimum.width())
                            .arg(minimum.height())
                            .arg(title);
    }
    // QString::arg prints a bool as 1 or 0, hence "preventClose 1" in the expected steps.
    void setPreventClose(bool on) override { _journal << QStringLiteral("preventClose %1").arg(on); }
    void setListener(WindowListener *listener) override { _journal << QStringLiteral("listener"); }
    void show(bool activate) override
    {
        shown = true;
        _journal << (activate ? QStringLiteral("show") : QStringLiteral("show without activating"));
    }
    // The one call that leaves no line in the journal: a test sets the flag itself and sees its
    // effect as a "restore" step.
    bool isMinimized() const override { return minimized; }
    void restore() override
    {
        minimized = false;
        _journal << QStringLiteral("restore");
    }
    void focus() override { _journal << QStringLiteral("focus"); }
    void hide() override
    {
        shown = false;
        _journal << QStringLiteral("hide");
    }
    void destroy() override { _journal << QStringLiteral("destroy"); }

    bool minimized = false;
    bool shown = false;

private:
    Journal &_journal;
};

// Stands in for the notification service. Either failure flag makes its call throw before the
// journal is written, so a failed call leaves no line there.
class FakeNotifier : public Notifier {
public:
    explicit FakeNotifier(Journal &journal) : _journal(journal) {}
    void setUp(const QString &appName, const QString &policy) override
    {
        if (failSetUp)
            throw std::runtime_error("no notification service");
        _journal << QStringLiteral("setUp %1 %2").arg(appName, policy);
    }
    // This is a coroutine, so the exception below does not leave the call itself: the task keeps
    // it and throws it where it is awaited.
    QCoro::Task<> show(Toast toast) override
    {
        if (failShow)
            throw std::runtime_error("toast refused");
        _journal << QStringLiteral("toast show %1 [%2] [%3] silent=%4")
                            .arg(toast.id, toast.title, toast.body)
                            .arg(toast.silent);
        co_return;
    }
    QCoro::Task<> close(QString id) override
    {
        _journal << QStringLiteral("toast close %1").arg(id);
        co_return;
    }
    // Plays the user's click. The id is not checked against the toasts shown, so a test can also
    // click one that does not exist.
    void click(const QString &id) { Q_EMIT clicked(id); }

    bool failSetUp = false;
    bool failShow = false;

private:
    Journal &_journal;
};

// An asset directory holding a real icon file at the installed place.
struct Assets {
    // QImageWriter does not create directories, so the folder has to exist before the icon is
    // written. The result is kept in ok, because a constructor cannot fail a test with QVERIFY.
    Assets()
    {
        QDir(dir.path()).mkpath(QStringLiteral("assets"));
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QImageWriter writer(iconPath(), "ico");
        ok = writer.write(image);
    }
    QString iconPath() const { return dir.filePath(QString::fromUtf8(kTrayIconFile)); }
    QTemporaryDir dir;
    bool ok = false;
};

// Changes one environment variable for a scope and restores it at the end, also when a failed
// check returns early. _had is needed because qgetenv gives an empty array both for an unset
// variable and for one set to empty text. Only the pointer to the name is kept, so pass a literal.
class EnvGuard {
public:
    // The initialisers save the old state before the body changes it. No value removes the
    // variable; an empty value sets it to empty text, which is a different case for the dev port
    // tests.
    EnvGuard(const char *name, std::optional<QByteArray> value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvGuard()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    const char *_name;
    bool _had;
    QByteArray _old;
};

using tests::throws;

} // namespace

// One desktop with fakes around it, recording everything into the journal.
struct Fixture {
    // The hooks capture this, so a fixture must stay where it was built. They read foreground and
    // tray when called, so a test can change either after construction.
    explicit Fixture(bool trayAvailable = true) : tray(trayAvailable)
    {
        Desktop::Services services;
        services.isForeground = [this] { return foreground; };
        services.flashTaskbar = [this] { journal << QStringLiteral("flash"); };
        services.trayAvailable = [this] { return tray; };
        // Log tags go to a list of their own, so exact comparisons of the journal are not
        // disturbed by them; the error text is dropped.
        services.log = [this](const QString &tag, const QString &error) { logs << tag; };
        services.exit = [this](int code) { journal << QStringLiteral("exit %1").arg(code); };
        desktop = std::make_unique<Desktop>(std::move(services));
        // The raw pointer is taken before ownership moves to the desktop; through it the test can
        // still steer the fake. The notifier below is handled the same way.
        auto w = std::make_unique<FakeWindow>(journal);
        window = w.get();
        desktop->setWindow(std::move(w));
        auto n = std::make_unique<FakeNotifier>(journal);
        notifier = n.get();
        desktop->setNotifier(std::move(n));
        desktop->setAssetDir(assets.dir.path());
        desktop->setOnActive([this](bool active) { journal << QStringLiteral("active %1").arg(active); });
        desktop->setOnOpenChat([this](qint64 chat) { journal << QStringLiteral("open chat %1").arg(chat); });
    }
    // Runs init and forgets its journal, so that a test sees only its own steps.
    void start(bool hidden = false)
    {
        desktop->init(hidden);
        journal.clear();
        // Failures during the start are forgotten too, so tests about them call init themselves
        // instead of this method.
        logs.clear();
    }
    // The default title is what appears as [T] in the expected toast lines.
    void notify(const QString &body, qint64 chat, bool silent = false, const QString &title = QStringLiteral("T"))
    {
        testwait::finish(desktop->notify(body, chat, silent, title));
    }

    Journal journal;
    QStringList logs;
    Assets assets;
    bool foreground = false;
    bool tray;
    FakeWindow *window = nullptr;
    FakeNotifier *notifier = nullptr;
    // Declared last so that it is destroyed first: the fakes it owns and the hooks it holds refer
    // to the journal, the logs and the flags above.
    std::unique_ptr<Desktop> desktop;
};

class TestDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Checked once for the whole run: if the icon could not be written as ico, the tray tests
        // would fail for a reason that has nothing to do with the desktop code.
        QVERIFY(Assets().ok);
        // The offscreen platform has no tray window and says so at every tray icon.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect.warning=false"));
        // An inherited dev port would replace "show" and "focus" with "show without activating" in
        // the journals. Tests that want it set it through EnvGuard.
        qunsetenv("QUORVEL_DEV_PORT");
        // No session bus, so no notification service: the tray carries the toasts here
        // (the service has its own test).
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus");
        L::setLanguage(QStringLiteral("en"));
    }
    // Runs after each test, also a failed one, so a case that switched to Russian cannot change
    // the texts the next one compares.
    void cleanup() { L::setLanguage(QStringLiteral("en")); }

    // Zero and negative counts give the bare name, with no unread part. A large count is written
    // out in full, without a cap or a thousands separator: 1204 stays "1204".
    void unreadTooltip_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("en none") << "en" << 0 << "Quorvel";
        QTest::newRow("en negative") << "en" << -2 << "Quorvel";
        QTest::newRow("en three") << "en" << 3 << "Quorvel — 3 unread";
        QTest::newRow("en many") << "en" << 1204 << "Quorvel — 1204 unread";
        QTest::newRow("ru none") << "ru" << 0 << "Quorvel";
        QTest::newRow("ru three") << "ru" << 3 << "Quorvel — непрочитанных чатов: 3";
    }
    void unreadTooltip()
    {
        QFETCH(QString, lang);
        QFETCH(int, count);
        QFETCH(QString, tooltip);
        L::setLanguage(lang);
        QCOMPARE(desktop::unreadTooltip(count), tooltip);

        // The real tray icon carries it (the icon exists even where no tray shows it).
        Fixture f;
        f.start();
        QVERIFY(f.desktop->trayIcon());
        f.desktop->setUnread(count);
        QCOMPARE(f.desktop->trayIcon()->toolTip(), tooltip);
    }

    // What counts is whether the dev port variable is set, not its value: "4000" and empty text
    // give the same steps. Hidden starts skip the show and focus steps but still prepare the
    // window and attach the listener.
    void initShowsTheWindow_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<std::optional<QByteArray>>("devPort");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("visible");
        const QString prepare = QStringLiteral("prepare 1120x740 min 380x560 Quorvel");
        // These two steps end each row, after any show and focus: the close guard and the listener
        // are attached once the window has been put on screen.
        const QStringList tail{QStringLiteral("preventClose 1"), QStringLiteral("listener")};
        QTest::newRow("shown and focused")
                << false << std::optional<QByteArray>() << (QStringList{prepare, "show", "focus"} + tail) << true;
        QTest::newRow("dev port: never takes the focus")
                << false << std::optional<QByteArray>("4000")
                << (QStringList{prepare, "show without activating"} + tail) << true;
        QTest::newRow("dev port set but empty") << false << std::optional<QByteArray>("")
                                                << (QStringList{prepare, "show without activating"} + tail) << true;
        QTest::newRow("hidden") << true << std::optional<QByteArray>() << (QStringList{prepare} + tail) << false;
        QTest::newRow("hidden with dev port")
                << true << std::optional<QByteArray>("1") << (QStringList{prepare} + tail) << false;
    }
    void initShowsTheWindow()
    {
        QFETCH(std::optional<QByteArray>, devPort);
#ifdef Q_OS_WIN
        if (devPort && devPort->isEmpty())
            QSKIP("on Windows a variable set to an empty text is removed");
#endif
        QFETCH(bool, hidden);
        QFETCH(QStringList, steps);
        QFETCH(bool, visible);
        // Set before the desktop is built and, being declared first, restored only after the
        // fixture is gone.
        EnvGuard env("QUORVEL_DEV_PORT", devPort);
        Fixture f;
        f.desktop->init(hidden);
        // Only the leading steps are compared, five in the first row and three in the hidden ones.
        // The notifier's set-up also writes to the journal; it is looked for below without fixing
        // its place.
        QCOMPARE(f.journal.mid(0, steps.size()), steps);
        QCOMPARE(f.desktop->visible(), visible);
        // Two separate records must agree: the desktop's own flag above and what the window was
        // really told here.
        QCOMPARE(f.window->shown, !hidden);
        QVERIFY(f.journal.contains(QStringLiteral("setUp Quorvel requireCreate")));
        QVERIFY(f.logs.isEmpty());
    }

    // A window must be set before init. Unlike a failing tray or notifier, which is logged while
    // the start goes on, its absence is thrown at the caller.
    void initWithoutWindowFails()
    {
        Desktop::Services services;
        services.exit = [](int) {};
        Desktop desktop(services);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, desktop.init(false));
    }

    // The order is show, restore if minimised, focus, and the activity report last. With a dev
    // port a minimised window is still restored; only the focus step is left out.
    void showRestoresAndReports_data()
    {
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<std::optional<QByteArray>>("devPort");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("normal") << false << std::optional<QByteArray>() << QStringList{"show", "focus", "active 1"};
        QTest::newRow("minimised") << true << std::optional<QByteArray>()
                                   << QStringList{"show", "restore", "focus", "active 1"};
        QTest::newRow("minimised, dev port") << true << std::optional<QByteArray>("")
                                             << QStringList{"show without activating", "restore", "active 1"};
    }
    void showRestoresAndReports()
    {
        QFETCH(std::optional<QByteArray>, devPort);
#ifdef Q_OS_WIN
        if (devPort && devPort->isEmpty())
            QSKIP("on Windows a variable set to an empty text is removed");
#endif
        QFETCH(bool, minimized);
        QFETCH(QStringList, steps);
        EnvGuard env("QUORVEL_DEV_PORT", devPort);
        Fixture f;
        // Starting hidden gives show() something to change; the journal is cleared, so only the
        // steps of show() are compared.
        f.start(true);
        f.window->minimized = minimized;
        QVERIFY(!f.desktop->visible());
        f.desktop->show();
        QCOMPARE(f.journal, steps);
        QVERIFY(f.desktop->visible());
    }

    // Going to the tray hides the window and then reports inactivity. A quit destroys the window
    // without hiding it first and sends no activity report.
    void closeRequest_data()
    {
        QTest::addColumn<bool>("closeToTray");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("quitting");
        QTest::newRow("to the tray") << true << true << QStringList{"hide", "active 0"} << false;
        QTest::newRow("rule off: quits") << false << true << QStringList{"destroy", "exit 0"} << true;
        // With no tray to come back from, hiding would lose the window.
        QTest::newRow("no tray: quits") << true << false << QStringList{"destroy", "exit 0"} << true;
    }
    void closeRequest()
    {
        QFETCH(bool, closeToTray);
        QFETCH(bool, trayAvailable);
        QFETCH(QStringList, steps);
        QFETCH(bool, quitting);
        Fixture f(trayAvailable);
        f.start();
        int asked = 0;
        f.desktop->setCloseToTray([&] {
            ++asked;
            return closeToTray;
        });
        f.desktop->onWindowClose();
        QCOMPARE(f.journal, steps);
        // The two match for different reasons: hiding clears the visible flag, while a quit leaves
        // it as it was, here true from the start.
        QCOMPARE(f.desktop->visible(), quitting);
        QCOMPARE(f.desktop->quitting(), quitting);
        // One request may ask the rule at most once. Zero is allowed as well, since without a tray
        // the answer could not change the outcome.
        QVERIFY(asked <= 1);
        if (quitting)
            QVERIFY(!f.desktop->trayIcon());

        // Once a quit has begun, close requests do nothing; the rule is read each time.
        f.journal.clear();
        f.desktop->onWindowClose();
        // In the tray row the second request gives "hide" and "active 0" again, although the
        // window is already hidden. After a quit the journal must stay empty.
        QCOMPARE(f.journal, quitting ? QStringList() : steps);
    }

    void closeRuleIsReadEachTime()
    {
        Fixture f;
        f.start();
        bool rule = true;
        // The lambda reads the variable by reference, so changing it below alters the answer
        // without setting the rule again. A copy of the first answer would keep the second close
        // from quitting.
        f.desktop->setCloseToTray([&] { return rule; });
        f.desktop->onWindowClose();
        QVERIFY(!f.desktop->quitting());
        rule = false;
        f.desktop->onWindowClose();
        QVERIFY(f.desktop->quitting());
    }

    void activityReports()
    {
        Fixture f;
        f.start();
        f.desktop->onWindowFocus();
        f.desktop->onWindowRestore();
        f.desktop->onWindowMinimize();
        f.desktop->onWindowBlur();  // still shown: counts as visible
        f.desktop->onWindowClose(); // to the tray
        f.desktop->onWindowBlur();  // the blur that follows hiding
        // Six events give seven lines, since the close writes both "hide" and "active 0".
        // Minimising reports 0 but does not clear the visible flag, so the blur after it reports
        // 1; the blur after the close reports 0.
        QCOMPARE(f.journal,
                 (QStringList{"active 1", "active 1", "active 0", "active 1", "hide", "active 0", "active 0"}));

        // Without a hook nothing is reported and nothing breaks.
        f.desktop->setOnActive({});
        f.journal.clear();
        f.desktop->onWindowFocus();
        f.desktop->onWindowBlur();
        f.desktop->show();
        QCOMPARE(f.journal, (QStringList{"show", "focus"}));
    }

    // Both conditions are needed. Shown but not in the foreground is false, both together are
    // true, and hidden while still in the foreground is false again.
    void focusedNeedsVisibleAndForeground()
    {
        Fixture f;
        f.start();
        QVERIFY(!f.desktop->focused());
        f.foreground = true;
        QVERIFY(f.desktop->focused());
        f.desktop->onWindowClose();
        QVERIFY(!f.desktop->focused());
    }

    void trayMenu_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("en") << "en" << QStringList{"Open Quorvel", "", "Quit"};
        QTest::newRow("ru") << "ru" << QStringList{"Открыть Quorvel", "", "Выход"};
    }
    void trayMenu()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, labels);
        L::setLanguage(lang);
        Fixture f;
        f.start();
        QMenu *menu = f.desktop->trayMenu();
        QVERIFY(menu);
        QCOMPARE(f.desktop->trayIcon()->contextMenu(), menu);
        QStringList texts;
        // Separators are written as empty text, so the expected list also fixes where the
        // separator stands.
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QString() : a->text());
        QCOMPARE(texts, labels);
        QCOMPARE(f.desktop->trayIcon()->toolTip(), QStringLiteral("Quorvel"));
        // The labels were fixed when the menu was built.
        L::setLanguage(lang == "en" ? "ru" : "en");
        QCOMPARE(menu->actions().first()->text(), labels.first());
    }

    void trayEvents()
    {
        Fixture f;
        // Hidden at first, so that the click on the icon has a window to bring back.
        f.start(true);
        // The left press: shows, then reports.
        Q_EMIT f.desktop->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(f.journal, (QStringList{"show", "focus", "active 1"}));
        // Releases, double and middle clicks do nothing of their own.
        f.journal.clear();
        Q_EMIT f.desktop->trayIcon()->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(f.journal.isEmpty());
        // Menu items by their key; an unknown key does nothing.
        f.desktop->onTrayMenuClick(QStringLiteral("nothing"));
        QVERIFY(f.journal.isEmpty());
        // The first entry is Open and the last is Quit, the order trayMenu() checks. Quit has to
        // be the final step of this test, because it removes the tray icon.
        f.desktop->trayMenu()->actions().first()->trigger();
        QCOMPARE(f.journal, (QStringList{"show", "focus", "active 1"}));
        f.journal.clear();
        f.desktop->trayMenu()->actions().last()->trigger();
        // Quit from the menu passes over the close-to-tray rule: no rule was set here and the
        // default one would hide the window, yet it is destroyed.
        QCOMPARE(f.journal, (QStringList{"destroy", "exit 0"}));
        QVERIFY(f.desktop->quitting());
        QVERIFY(!f.desktop->trayIcon());
    }

    void trayFailuresAreLogged()
    {
        // No icon file: the tray step fails, is logged, and the start goes on.
        Fixture missing;
        missing.desktop->setAssetDir(QStringLiteral("/nonexistent/quorvel-assets"));
        // init is called directly because start() would clear the log this test looks at.
        missing.desktop->init(false);
        QCOMPARE(missing.logs, QStringList{QString::fromUtf8(kTrayTag)});
        QVERIFY(!missing.desktop->trayIcon());
        QVERIFY(missing.desktop->visible());
        missing.desktop->setUnread(4); // nothing to update, no failure
        // Without a tray a close quits rather than hide the window for good.
        missing.desktop->onWindowClose();
        QVERIFY(missing.desktop->quitting());

        // No system tray yet: logged, but the icon is kept for when one appears.
        Fixture noTray(false);
        noTray.desktop->init(false);
        QCOMPARE(noTray.logs, QStringList{QString::fromUtf8(kTrayTag)});
        // An existing icon does not mean there is a tray to return from: the "no tray: quits" row
        // of closeRequest covers a close in this same state.
        QVERIFY(noTray.desktop->trayIcon());

        // A failing notifier set-up has its own tag and stops nothing.
        Fixture noToasts;
        noToasts.notifier->failSetUp = true;
        noToasts.desktop->init(false);
        QCOMPARE(noToasts.logs, QStringList{QString::fromUtf8(kNotifierTag)});
        QVERIFY(noToasts.desktop->trayIcon());
    }

    // The toast id is built from the chat id, "chat42" for 42, which is how the next toast of a
    // chat finds the one to close. A silent toast flashes the taskbar like any other.
    void notifyOnePerChat()
    {
        Fixture f;
        f.start();
        f.notify(QStringLiteral("hi"), 42, false, QStringLiteral("Anna"));
        f.notify(QStringLiteral("again"), 42, true, QStringLiteral("Anna"));
        f.notify(QStringLiteral("other"), 7, false, QStringLiteral("Group"));
        QCOMPARE(f.journal,
                 (QStringList{
                         "toast show chat42 [Anna] [hi] silent=0",
                         "flash",
                         // the chat's previous toast goes before the next one shows
                         "toast close chat42",
                         "toast show chat42 [Anna] [again] silent=1",
                         "flash",
                         // another chat's toast leaves the first one alone
                         "toast show chat7 [Group] [other] silent=0",
                         "flash",
                 }));
        QCOMPARE(f.desktop->toastOf(42)->body, QStringLiteral("again"));
        QCOMPARE(f.desktop->toastOf(7)->id, QStringLiteral("chat7"));
        QVERIFY(f.logs.isEmpty());
    }

    void notifyFailureSkipsTheFlash()
    {
        Fixture f;
        f.start();
        f.notifier->failShow = true;
        f.notify(QStringLiteral("hi"), 1);
        // The fake throws before it writes, so an empty journal shows that the flash, which
        // follows a successful show, was skipped. The failure reaches the log and not the caller.
        QCOMPARE(f.journal, QStringList());
        QCOMPARE(f.logs, QStringList{QString::fromUtf8(kToastTag)});
        // The next message of that chat still closes the toast it stored.
        f.notifier->failShow = false;
        f.notify(QStringLiteral("hi"), 1);
        // "toast close chat1" comes first although that toast never appeared: the desktop
        // remembers a toast even when showing it fails. Closing must therefore cope with an id
        // that is not on screen.
        QCOMPARE(f.journal, (QStringList{"toast close chat1", "toast show chat1 [T] [hi] silent=0", "flash"}));
    }

    void toastClickShowsThenOpens()
    {
        Fixture f;
        f.start(true);
        f.notify(QStringLiteral("hi"), 42);
        // A second toast, with a negative chat id, makes the click prove two things: the right
        // toast is picked by its id, and the minus sign survives on the way from "chat-100123"
        // back to the number.
        f.notify(QStringLiteral("yo"), -100123);
        f.journal.clear();
        f.notifier->click(QStringLiteral("chat-100123"));
        QCOMPARE(f.journal, (QStringList{"show", "focus", "active 1", "open chat -100123"}));
        f.journal.clear();
        f.notifier->click(QStringLiteral("chat999")); // no such toast
        QVERIFY(f.journal.isEmpty());
    }

    // The Qt notifier: tray messages, a click belonging to the message on screen.
    void trayNotifier()
    {
        QSystemTrayIcon tray;
        TrayNotifier notifier;
        // Without a tray the toast has nowhere to go, and that must come out as a failure of the
        // task rather than pass silently.
        QVERIFY(throws(notifier.show({"chat1", "t", "b", false})));
        notifier.setTray(&tray);
        QSignalSpy clicked(&notifier, &Notifier::clicked);
        testwait::finish(notifier.show({"chat1", "t", "b", false}));
        testwait::finish(notifier.show({"chat2", "t", "b", false}));
        // The notifier tracks a single message: showing chat2 takes the place of chat1. The tray's
        // click signal carries no id, so this record alone tells which chat was clicked.
        QCOMPARE(notifier.current(), QStringLiteral("chat2"));
        testwait::finish(notifier.close("chat1")); // not on screen any more
        QCOMPARE(notifier.current(), QStringLiteral("chat2"));
        Q_EMIT tray.messageClicked();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toString(), QStringLiteral("chat2"));
        // A click uses up the message, so a second click signal cannot open the same chat again.
        QVERIFY(notifier.current().isEmpty());
        testwait::finish(notifier.show({"chat3", "t", "b", false}));
        testwait::finish(notifier.close("chat3"));
        QVERIFY(notifier.current().isEmpty());
        Q_EMIT tray.messageClicked(); // nothing on screen: no click
        QCOMPARE(clicked.count(), 1);
    }

    // End to end through the real tray icon: a message click opens its chat.
    void notificationClickThroughTheTray()
    {
        Journal journal;
        Desktop::Services services;
        services.flashTaskbar = [&] { journal << "flash"; };
        services.trayAvailable = [] { return true; };
        services.log = [&](const QString &tag, const QString &) { journal << tag; };
        services.exit = [&](int code) { journal << QStringLiteral("exit %1").arg(code); };
        Assets assets;
        Desktop desktop(services);
        QWidget widget;
        desktop.setWindow(&widget);
        desktop.setAssetDir(assets.dir.path());
        desktop.setOnOpenChat([&](qint64 chat) {
            // Visibility is read inside the hook, so "visible=1" proves that the window was shown
            // before the chat was opened, not merely by the end.
            journal << QStringLiteral("open chat %1 visible=%2").arg(chat).arg(widget.isVisible());
        });
        // No notifier is set, so the desktop uses its own; with the session bus address made
        // unusable in initTestCase, the toasts go to the tray icon.
        desktop.init(true);
        QVERIFY(!widget.isVisible());
        testwait::finish(desktop.notify(QStringLiteral("hello"), 5, false, QStringLiteral("Chat")));
        // The log hook writes into the same journal, so this exact match also shows that neither
        // the start nor the toast logged a failure.
        QCOMPARE(journal, QStringList{"flash"});
        Q_EMIT desktop.trayIcon()->messageClicked();
        QCOMPARE(journal, (QStringList{"flash", "open chat 5 visible=1"}));
        QVERIFY(desktop.visible());
    }

    // The Qt window adapter on a real widget.
    void widgetWindowEvents()
    {
        struct Listener : WindowListener {
            QStringList seen;
            void onWindowClose() override { seen << "close"; }
            void onWindowFocus() override { seen << "focus"; }
            void onWindowRestore() override { seen << "restore"; }
            void onWindowMinimize() override { seen << "minimize"; }
            void onWindowBlur() override { seen << "blur"; }
        } listener;
        QWidget widget;
        WidgetWindow window(&widget);
        window.prepare({1120, 740}, {380, 560}, QStringLiteral("Quorvel"));
        QCOMPARE(widget.size(), QSize(1120, 740));
        QCOMPARE(widget.minimumSize(), QSize(380, 560));
        QCOMPARE(widget.windowTitle(), QStringLiteral("Quorvel"));
        const QRect screen = widget.screen()->availableGeometry();
        // Centres are whole pixels, so rounding may put the two one pixel apart.
        QVERIFY(qAbs(widget.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(widget.geometry().center().y() - screen.center().y()) <= 1);

        window.setListener(&listener);
        window.setPreventClose(true);
        window.show(true);
        window.focus();
        // Activation reaches the widget through the event loop, so it is waited for rather than
        // read right after focus().
        QTRY_VERIFY(widget.isActiveWindow());
        if (underWine())
            QSKIP("wine without a window manager sends the window no activation");
        QVERIFY(listener.seen.contains("focus"));

        listener.seen.clear();
        // QWidget::close() returns false when the close event is refused. The adapter refuses it
        // and tells the listener, which decides what happens; the window itself stays on screen.
        QVERIFY(!widget.close()); // intercepted
        QVERIFY(widget.isVisible());
        QCOMPARE(listener.seen, QStringList{"close"});

        listener.seen.clear();
        widget.showMinimized();
        QTRY_VERIFY(listener.seen.contains("minimize"));
        QVERIFY(window.isMinimized());
        window.restore();
        QTRY_VERIFY(listener.seen.contains("restore"));
        QVERIFY(!window.isMinimized());

        window.show(false);
        // The attribute has to be on the widget for Qt to show it without taking the focus.
        QVERIFY(widget.testAttribute(Qt::WA_ShowWithoutActivating));

        listener.seen.clear();
        // destroy() has to lift the close guard as well as hide the widget; otherwise the close()
        // below would again return false and reach the listener.
        window.destroy();
        QVERIFY(!widget.isVisible());
        QVERIFY(widget.close()); // no longer intercepted
        QVERIFY(listener.seen.isEmpty());
    }

    // Start with the system goes through the platform layer and starts hidden.
    void startWithTheSystem()
    {
        QTemporaryDir dir;
        // Points the autostart entry at a temporary directory where it is kept as a file. The
        // setting is static and outlives this test, so it is reset at the end.
        WindowsNative::setAutostartDir(dir.path().toStdString());
        QVERIFY(!testwait::finish(Desktop::autostartEnabled()));
        testwait::finish(Desktop::setAutostart(true));
        QVERIFY(testwait::finish(Desktop::autostartEnabled()));
#ifndef Q_OS_WIN
        // Windows keeps the entry in the registry's Run key rather than in a file.
        QFile entry(dir.filePath(QStringLiteral("quorvel.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY2(text.contains(QStringLiteral("--hidden")), qPrintable(text));
        entry.close();
#endif
        testwait::finish(Desktop::setAutostart(false));
        QVERIFY(!testwait::finish(Desktop::autostartEnabled()));
        WindowsNative::setAutostartDir({});
    }

    // The whole stop on real widgets: tray removed, guard closed, window gone, exit 0.
    void quitStopsEverything()
    {
        Assets assets;
        QStringList exits;
        Desktop::Services services;
        services.exit = [&](int code) { exits << QString::number(code); };
        services.log = [](const QString &, const QString &) {};
        services.trayAvailable = [] { return true; };
        Desktop desktop(services);
        QWidget widget;
        desktop.setWindow(&widget);
        desktop.setAssetDir(assets.dir.path());
        desktop.init(false);
        QVERIFY(widget.isVisible());
        QVERIFY(desktop.trayIcon());
        // A QPointer becomes null when its object is deleted, which shows below that the icon is
        // really destroyed and not just forgotten by the desktop.
        QPointer<QSystemTrayIcon> tray = desktop.trayIcon();

        // An instance name whose port is free, so that parallel runs do not meet (one
        // may take the port between the probe and the claim: then the next name).
        desktop.instanceGuard().setLockDir(assets.dir.path());
        // The port follows from the name and the user id, so a new number in the name gives
        // another port to try. The loop ends once the guard listens, or after 200 names, and then
        // the check below fails.
        for (int i = 0; !desktop.instanceGuard().isListening() && i < 200; ++i) {
            const QString name = QStringLiteral("tst_desktop-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, SingleInstance::portFor(name, SingleInstance::currentUserId())))
                continue;
            // The probe must let go of the port first, or the guard could not listen on it.
            probe.close();
            QVERIFY(testwait::finish(desktop.ensureSingleInstance(name)));
        }
        QVERIFY(desktop.instanceGuard().isListening());
        QVERIFY(desktop.instanceGuard().holdsLock());

        QVERIFY(!widget.close()); // close-to-tray is the default: only hidden
        QVERIFY(!widget.isVisible());
        QVERIFY(!desktop.visible());
        QVERIFY(exits.isEmpty());

        desktop.show();
        QVERIFY(widget.isVisible());
        desktop.setCloseToTray(false);
        widget.close();
        // One exit with code 0: the earlier close only hid the window, and this one must not ask
        // for the exit twice.
        QCOMPARE(exits, QStringList{"0"});
        QVERIFY(desktop.quitting());
        QVERIFY(!widget.isVisible());
        QVERIFY(!desktop.trayIcon());
        // Waited for because the icon may be deleted later from the event loop, after the desktop
        // has already dropped it.
        QTRY_VERIFY(tray.isNull());
        QVERIFY(!desktop.instanceGuard().isListening());
        QVERIFY(!desktop.instanceGuard().holdsLock());
        QTcpServer again;
        // Listening on the same port again proves that the guard released it in the system, beyond
        // what its own flag says.
        QVERIFY(again.listen(QHostAddress::LocalHost, desktop.instanceGuard().port()));
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
