// Desktop notifications through the notification service on the session bus, against a
// small service of this test's own on a private bus. The outer run starts
// `dbus-daemon --session` and runs this executable again with DBUS_SESSION_BUS_ADDRESS
// pointing at it (QUORVEL_DBUS_SESSION=1), so that the session bus of that process is
// the private one from its first use; the cases run there. Skipped without dbus-daemon.
#include "../task_wait.h"
#include "core/format.h"
#include "platform/dbus_notifier.h"
#include "platform/desktop.h"
#include "session_run.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace desktop;

namespace {

// A call to the notification service and back, then the calls queued meanwhile: the
// service's signals sent before it have reached the notifier by then.
[[nodiscard]] bool serviceRoundTrip()
{
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            QString::fromLatin1(DBusNotifier::kService), QString::fromLatin1(DBusNotifier::kPath),
            QString::fromLatin1(DBusNotifier::kInterface), QStringLiteral("GetCapabilities")));
    if (!testwait::until([&call] { return call.isFinished(); }))
        return false;
    return testwait::turns();
}

const char *const kMarker = "QUORVEL_DBUS_SESSION";

bool inSession() { return session_run::inside(kMarker); }

// The notification service: it records every call and replaces a notification that is
// still open when asked to, as the desktops' services do.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    // On a connection of its own, so that the calls really cross the bus.
    FakeNotifications()
        : _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")))
    {}
    ~FakeNotifications() override
    {
        stop();
        _bus.unregisterObject(QString::fromLatin1(DBusNotifier::kPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    bool start()
    {
        return _bus.registerObject(QString::fromLatin1(DBusNotifier::kPath), this, QDBusConnection::ExportAllSlots)
                && _bus.registerService(QString::fromLatin1(DBusNotifier::kService));
    }
    void stop() { _bus.unregisterService(QString::fromLatin1(DBusNotifier::kService)); }
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(DBusNotifier::kPath),
                                                         QString::fromLatin1(DBusNotifier::kInterface), name);
        signal.setArguments(arguments);
        _bus.send(signal);
    }
    void invoke(uint id, const QString &action) { emitSignal(QStringLiteral("ActionInvoked"), {id, action}); }
    void dismiss(uint id)
    {
        _open.remove(id);
        emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
    }

    QList<Call> calls;
    QList<uint> closed;
    // Off: calls are taken but never answered.
    bool answers = true;

public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        if (!answers) {
            setDelayedReply(true);
            return 0;
        }
        const uint id = replaces != 0 && _open.contains(replaces) ? replaces : _next++;
        _open.insert(id);
        calls << Call{app, replaces, summary, body, actions, hints, id};
        return id;
    }
    void CloseNotification(uint id)
    {
        closed << id;
        if (_open.remove(id))
            emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    QDBusConnection _bus;
    QSet<uint> _open;
    uint _next = 1;
};

// The desktop services on a real widget, with the system notifier they choose by
// themselves, recording what leaves them.
struct Session {
    Session()
    {
        QDir(assets.path()).mkpath(QStringLiteral("assets"));
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        QImageWriter(assets.filePath(QString::fromUtf8(kTrayIconFile)), "ico").write(image);

        Desktop::Services services;
        services.flashTaskbar = [this] { journal << QStringLiteral("flash"); };
        services.trayAvailable = [] { return true; };
        services.log = [this](const QString &tag, const QString &error) { journal << QStringLiteral("log ") + tag; };
        services.exit = [this](int code) { journal << QStringLiteral("exit %1").arg(code); };
        desktop = std::make_unique<Desktop>(std::move(services));
        desktop->setWindow(&widget);
        desktop->setAssetDir(assets.path());
        desktop->setOnOpenChat([this](qint64 chat) {
            journal << QStringLiteral("open chat %1 visible=%2").arg(chat).arg(widget.isVisible());
        });
        desktop->init(true);
    }
    void notify(const QString &body, qint64 chat, bool silent = false)
    {
        testwait::finish(desktop->notify(body, chat, silent, QStringLiteral("Chat %1").arg(chat)));
    }

    QTemporaryDir assets;
    QStringList journal;
    QWidget widget;
    std::unique_ptr<Desktop> desktop;
};

} // namespace

class TestDBusNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!inSession())
            return;
        QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect.warning=false"));
        L::setLanguage(QStringLiteral("en"));
        qunsetenv("QUORVEL_DEV_PORT");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void init()
    {
        if (session_run::outsideOnly(kMarker, "onAPrivateBus"))
            QSKIP("runs on the private bus");
    }

    // The outer run: a private session bus, and this executable again on it.
    void onAPrivateBus()
    {
        if (inSession())
            QSKIP("this is the session");
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QProcess bus;
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY2(bus.waitForStarted(testwait::ceiling(10000)), qPrintable(bus.errorString()));
        QByteArray address;
        while (!address.endsWith('\n') && bus.waitForReadyRead(testwait::ceiling(10000)))
            address += bus.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty()) {
            bus.kill();
            bus.waitForFinished(testwait::ceiling(5000));
            QSKIP(qPrintable(QStringLiteral("dbus-daemon gave no address: ")
                             + QString::fromUtf8(bus.readAllStandardError())));
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        const session_run::Result session = session_run::run(kMarker, QCoreApplication::applicationFilePath(), {}, env);
        bus.kill();
        bus.waitForFinished(testwait::ceiling(5000));
        const QByteArray &output = session.output;
        QVERIFY2(session.finished && session.passed, output.constData());
        QVERIFY2(output.contains("PASS   : TestDBusNotifier::onePerChat()"), output.constData());
    }

    // One notification per chat, replaced through its id by the chat's next toast;
    // another chat gets a notification of its own.
    void onePerChat()
    {
        FakeNotifications service;
        QVERIFY(service.start());
        Session s;
        // With a bus, the desktop services choose the service's notifier by themselves.
        auto *notifier = qobject_cast<DBusNotifier *>(s.desktop->notifier());
        QVERIFY(notifier);
        s.notify(QStringLiteral("hi"), 42);
        s.notify(QStringLiteral("again"), 42, true);
        s.notify(QStringLiteral("other"), 7);
        s.notify(QStringLiteral("third"), 42);

        QCOMPARE(service.calls.size(), 4);
        const auto &first = service.calls[0];
        QCOMPARE(first.app, QStringLiteral("Quorvel"));
        QCOMPARE(first.replaces, 0u);
        QCOMPARE(first.summary, QStringLiteral("Chat 42"));
        QCOMPARE(first.body, QStringLiteral("hi"));
        QCOMPARE(first.actions.value(0), QStringLiteral("default"));
        QCOMPARE(first.actions.size(), 2);
        QVERIFY(!first.hints.contains(QStringLiteral("suppress-sound")));

        // The chat's next toasts replace its notification by id and close nothing.
        QCOMPARE(service.calls[1].replaces, first.id);
        QCOMPARE(service.calls[1].id, first.id);
        QCOMPARE(service.calls[1].body, QStringLiteral("again"));
        const QVariant quiet = service.calls[1].hints.value(QStringLiteral("suppress-sound"));
        QCOMPARE(quiet.metaType(), QMetaType::fromType<bool>());
        QVERIFY(quiet.toBool());
        QCOMPARE(service.calls[3].replaces, first.id);
        QVERIFY(!service.calls[3].hints.contains(QStringLiteral("suppress-sound")));
        QVERIFY(service.closed.isEmpty());

        // Another chat: a notification of its own.
        QCOMPARE(service.calls[2].replaces, 0u);
        QVERIFY(service.calls[2].id != first.id);
        QCOMPARE(notifier->notificationId(toastId(7)), service.calls[2].id);
        QCOMPARE(notifier->notificationId(toastId(42)), first.id);

        // Every shown toast flashes; nothing went to the tray or failed.
        QCOMPARE(s.journal.count(QStringLiteral("flash")), 4);
        QVERIFY2(!s.journal.join(' ').contains(QStringLiteral("log")), qPrintable(s.journal.join('\n')));
        QVERIFY(!notifier->onTray(toastId(42)));

        // Dismissed by the user: the chat's next toast is a new notification.
        service.dismiss(first.id);
        QTRY_COMPARE(notifier->notificationId(toastId(42)), 0u);
        s.notify(QStringLiteral("later"), 42);
        QCOMPARE(service.calls.last().replaces, 0u);
        QCOMPARE(notifier->notificationId(toastId(42)), service.calls.last().id);
    }

    // The default action shows the window first and then opens the chat; other actions
    // and ids that are not ours do nothing.
    void clickShowsThenOpens()
    {
        FakeNotifications service;
        QVERIFY(service.start());
        Session s;
        s.notify(QStringLiteral("hi"), 5);
        s.notify(QStringLiteral("yo"), -100123);
        QVERIFY(!s.widget.isVisible());
        QVERIFY(!s.desktop->visible());
        s.journal.clear();

        service.invoke(service.calls[1].id, QStringLiteral("reply"));
        service.invoke(9999, QStringLiteral("default"));
        service.invoke(service.calls[1].id, QStringLiteral("default"));
        QTRY_COMPARE(s.journal, QStringList{QStringLiteral("open chat -100123 visible=1")});
        QVERIFY(s.desktop->visible());
        QVERIFY(serviceRoundTrip());
        QCOMPARE(s.journal.size(), 1);
    }

    // No service on the bus: the toasts go to the tray, and a click on the tray message
    // still opens its chat; once a service is there, it takes the chat's next toast.
    void fallsBackToTheTray()
    {
        QDBusConnectionInterface *names = QDBusConnection::sessionBus().interface();
        QVERIFY(names);
        if (names->activatableServiceNames().value().contains(QString::fromLatin1(DBusNotifier::kService)))
            QSKIP("this machine starts a notification service on demand");
        QVERIFY(!names->isServiceRegistered(QString::fromLatin1(DBusNotifier::kService)).value());

        Session s;
        auto *notifier = qobject_cast<DBusNotifier *>(s.desktop->notifier());
        QVERIFY(notifier);
        s.notify(QStringLiteral("hi"), 3, true);
        QVERIFY(notifier->onTray(toastId(3)));
        QCOMPARE(notifier->notificationId(toastId(3)), 0u);
        QCOMPARE(s.journal, QStringList{QStringLiteral("flash")});
        Q_EMIT s.desktop->trayIcon()->messageClicked();
        QCOMPARE(s.journal.last(), QStringLiteral("open chat 3 visible=1"));

        FakeNotifications service;
        QVERIFY(service.start());
        s.notify(QStringLiteral("again"), 3);
        QCOMPARE(service.calls.size(), 1);
        QVERIFY(!notifier->onTray(toastId(3)));
        QCOMPARE(notifier->notificationId(toastId(3)), service.calls[0].id);
        // The service came after the notifier; its clicks arrive all the same.
        s.journal.clear();
        service.invoke(service.calls[0].id, QStringLiteral("default"));
        QTRY_COMPARE(s.journal, QStringList{QStringLiteral("open chat 3 visible=1")});
    }

    // A notifier without any bus, and one whose service never answers in time, use the tray.
    void noBusOrNoAnswer()
    {
        QSystemTrayIcon tray;
        {
            DBusNotifier notifier(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quorvel-bus"),
                                                                QStringLiteral("no-bus")));
            notifier.setTray(&tray);
            notifier.setUp(QStringLiteral("Quorvel"), QStringLiteral("requireCreate"));
            testwait::finish(notifier.show({toastId(1), QStringLiteral("t"), QStringLiteral("b"), false}));
            QVERIFY(notifier.onTray(toastId(1)));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));

        // A service that takes the call and never answers: given up after the time-out.
        FakeNotifications service;
        QVERIFY(service.start());
        service.answers = false;
        DBusNotifier::Timing timing;
        timing.call = std::chrono::milliseconds(300);
        DBusNotifier notifier(QDBusConnection::sessionBus(), timing);
        notifier.setTray(&tray);
        testwait::finish(notifier.show({toastId(2), QStringLiteral("t"), QStringLiteral("b"), false}));
        QCOMPARE(service.calls.size(), 0);
        QVERIFY(notifier.onTray(toastId(2)));
        QCOMPARE(notifier.notificationId(toastId(2)), 0u);
    }
};

QTEST_MAIN(TestDBusNotifier)
#include "tst_dbus_notifier.moc"
