// The desktop services against a real X server with a real system tray: Xvfb with
// trayer. Run by CTest under the offscreen platform, the test re-runs itself inside
// `xvfb-run` with trayer started there (QUORVEL_TRAY_SESSION=1, platform xcb); the
// cases below run only in that session. Without xvfb-run or trayer it is skipped.
// With no window manager, X gives a window the focus only when asked, so whether a
// step took the focus is visible here, unlike offscreen.
#include "../task_wait.h"
#include "core/format.h"
#include "platform/desktop.h"
#include "session_run.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

const char *const kMarker = "QUORVEL_TRAY_SESSION";

bool inSession() { return session_run::inside(kMarker); }

const char *const kNoTrayMarker = "NO-TRAY-CAME-UP";

// A desktop on a real widget with the real tray, recording what leaves it.
struct Session {
    Session()
    {
        QDir(assets.path()).mkpath(QStringLiteral("assets"));
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        iconOk = QImageWriter(assets.filePath(QString::fromUtf8(desktop::kTrayIconFile)), "ico").write(image);

        Desktop::Services services;
        services.flashTaskbar = [this] { journal << QStringLiteral("flash"); };
        services.log = [this](const QString &tag, const QString &error) { journal << QStringLiteral("log ") + tag; };
        services.exit = [this](int code) { journal << QStringLiteral("exit %1").arg(code); };
        desktop = std::make_unique<Desktop>(std::move(services));
        desktop->setWindow(&widget);
        desktop->setAssetDir(assets.path());
        desktop->setOnActive([this](bool active) { journal << QStringLiteral("active %1").arg(active); });
        desktop->setOnOpenChat([this](qint64 chat) {
            journal << QStringLiteral("open chat %1 visible=%2").arg(chat).arg(widget.isVisible());
        });
    }

    QTemporaryDir assets;
    bool iconOk = false;
    QStringList journal;
    QWidget widget;
    std::unique_ptr<Desktop> desktop;
};

// A round trip to the X server, then the events it sent before its answer handed to the
// windows: a focus that was going to come has come. False when the loop never got to them.
[[nodiscard]] bool settle()
{
    QGuiApplication::sync();
    return testwait::turns(2);
}

} // namespace

class TestDesktopTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!inSession())
            return;
        QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect.warning=false"));
        L::setLanguage(QStringLiteral("en"));
        qunsetenv("QUORVEL_DEV_PORT");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // trayer needs a moment to claim the tray selection.
        if (!testwait::until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) {
            std::puts(kNoTrayMarker);
            QSKIP("no system tray came up under Xvfb");
        }
    }

    void init()
    {
        if (session_run::outsideOnly(kMarker, "underXvfbWithTray"))
            QSKIP("runs inside the Xvfb session");
    }

    // The outer run: starts Xvfb and trayer and runs this executable inside them.
    void underXvfbWithTray()
    {
        if (inSession())
            QSKIP("this is the session");
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (xvfbRun.isEmpty() || trayer.isEmpty())
            QSKIP("xvfb-run or trayer is not installed");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QUORVEL_DEV_PORT"));
        // No notification service: the toasts are the tray's messages here.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/quorvel-test-bus"));
        // trayer runs for the life of the session and is ended with it.
        const QString script = QStringLiteral(
                "\"$TRAYER\" --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 & t=$!; "
                "\"$0\" \"$@\"; rc=$?; kill $t 2>/dev/null; wait $t 2>/dev/null; exit $rc");
        env.insert(QStringLiteral("TRAYER"), trayer);
        const session_run::Result session = session_run::run(
                kMarker, xvfbRun,
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
                 QStringLiteral("sh"), QStringLiteral("-c"), script, QCoreApplication::applicationFilePath()},
                env);
        const QByteArray &output = session.output;
        QVERIFY2(session.finished, output.constData());
        if (output.contains(kNoTrayMarker))
            QSKIP("no system tray came up under Xvfb");
        QVERIFY2(session.passed, output.constData());
        QVERIFY2(output.contains("PASS   : TestDesktopTray::hiddenStart"), output.constData());
    }

    void hiddenStart()
    {
        Session s;
        QVERIFY(s.iconOk);
        s.desktop->init(true);
        QVERIFY(settle());
        QVERIFY(!s.widget.isVisible());
        QVERIFY(!s.widget.isActiveWindow());
        QVERIFY(!s.desktop->visible());
        QVERIFY(!s.desktop->focused());
        QVERIFY2(!s.journal.join(' ').contains(QStringLiteral("log")), qPrintable(s.journal.join('\n')));
        QVERIFY(s.desktop->trayIcon()->isVisible());

        // The first tray click shows and focuses the window.
        Q_EMIT s.desktop->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(s.widget.isVisible() && s.widget.isActiveWindow());
        QVERIFY(s.desktop->focused());
        QCOMPARE(s.journal.first(), QStringLiteral("active 1"));
    }

    void shownAndFocusedAtStart()
    {
        Session s;
        s.desktop->init(false);
        QTRY_VERIFY(s.widget.isActiveWindow());
        QCOMPARE(s.widget.size(), desktop::kWindowSize);
        QCOMPARE(s.widget.minimumSize(), desktop::kMinimumSize);
        QCOMPARE(s.widget.windowTitle(), QStringLiteral("Quorvel"));
    }

    void devPortNeverTakesTheFocus()
    {
        qputenv("QUORVEL_DEV_PORT", "");
        Session s;
        s.desktop->init(false);
        QVERIFY(settle());
        QVERIFY(s.widget.isVisible());
        QVERIFY(!s.widget.isActiveWindow());
        s.desktop->show();
        QVERIFY(settle());
        QVERIFY(!s.widget.isActiveWindow());
        qunsetenv("QUORVEL_DEV_PORT");
    }

    void minimisedWindowIsRestored()
    {
        Session s;
        s.desktop->init(false);
        QTRY_VERIFY(s.widget.isActiveWindow());
        s.widget.showMinimized();
        QTRY_VERIFY(s.widget.isMinimized());
        QTRY_VERIFY(s.journal.contains(QStringLiteral("active 0")));
        s.desktop->show();
        QTRY_VERIFY(!s.widget.isMinimized() && s.widget.isActiveWindow());
    }

    void closeHidesToTheTrayOrQuits()
    {
        Session s;
        s.desktop->init(false);
        QTRY_VERIFY(s.widget.isActiveWindow());
        s.journal.clear();
        QVERIFY(!s.widget.close());
        QVERIFY(!s.widget.isVisible());
        QVERIFY(!s.desktop->visible());
        QVERIFY(s.desktop->trayIcon()->isVisible());
        QCOMPARE(s.journal.first(), QStringLiteral("active 0"));
        // The blur that follows hiding reports "not visible" as well.
        QTRY_VERIFY(!s.widget.isActiveWindow());
        QVERIFY(settle());
        QVERIFY(!s.journal.contains(QStringLiteral("active 1")));
        // X takes a focus request only when it carries a time later than the focus change
        // of the hiding: the server's clock has to move on, and an event of it reach us.
        QTest::qWait(300);

        s.desktop->setCloseToTray(false);
        s.desktop->show();
        QTRY_VERIFY(s.widget.isActiveWindow());
        s.widget.close();
        QVERIFY(s.journal.contains(QStringLiteral("exit 0")));
        QVERIFY(!s.widget.isVisible());
        QVERIFY(!s.desktop->trayIcon());
    }

    void tooltipFollowsTheUnreadCount()
    {
        Session s;
        s.desktop->init(true);
        QSystemTrayIcon *tray = s.desktop->trayIcon();
        QCOMPARE(tray->toolTip(), QStringLiteral("Quorvel"));
        s.desktop->setUnread(3);
        QCOMPARE(tray->toolTip(), QStringLiteral("Quorvel — 3 unread"));
        s.desktop->setUnread(0);
        QCOMPARE(tray->toolTip(), QStringLiteral("Quorvel"));
    }

    void notificationClickOpensItsChat()
    {
        Session s;
        s.desktop->init(true);
        testwait::finish(s.desktop->notify(QStringLiteral("hello"), 77, false, QStringLiteral("Anna")));
        QCOMPARE(s.journal, QStringList{QStringLiteral("flash")});
        Q_EMIT s.desktop->trayIcon()->messageClicked();
        QCOMPARE(s.journal.last(), QStringLiteral("open chat 77 visible=1"));
        QTRY_VERIFY(s.widget.isActiveWindow());
    }
};

QTEST_MAIN(TestDesktopTray)
#include "tst_desktop_tray.moc"
