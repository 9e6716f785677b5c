#pragma once
// Toasts through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), as the desktops other than Windows offer them. Each toast
// identifier keeps one notification: a new toast of the same identifier replaces it
// through the service's id (replaces_id), a silent toast carries the hint
// "suppress-sound", and the default action (a click on the notification) is the
// toast's click. A toast that the service does not take (no bus, no service, an
// error or no answer in time) goes to the tray instead.
//
// Not part of the Windows build, which has no D-Bus; desktop::systemNotifier() picks
// this notifier where it is built.

#include "desktop.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

#include <chrono>

namespace desktop {

class DBusNotifier : public Notifier {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";
    // The action key of a click on the notification itself.
    static constexpr const char *kDefaultAction = "default";

    struct Timing {
        // A service that does not answer within this long is taken as absent.
        std::chrono::milliseconds call{3000};
    };

    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    DBusNotifier(QDBusConnection bus, Timing timing, QObject *parent = nullptr);

    void setUp(const QString &appName, const QString &shortcutPolicy) override;
    QCoro::Task<> show(Toast toast) override;
    QCoro::Task<> close(QString id) override;
    bool replacesInPlace() const override { return true; }
    // The tray that carries the toasts the service does not take.
    void setTray(QSystemTrayIcon *tray) override;

    // The service's id of the notification a toast identifier holds, 0 when none.
    uint notificationId(const QString &toastId) const { return _ids.value(toastId, 0); }
    // The toast identifiers whose toast the tray carries.
    bool onTray(const QString &toastId) const { return _onTray.contains(toastId); }

private Q_SLOTS:
    // The service's signals, connected by name (QtDBus needs slots for them).
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    QString toastOf(uint id) const;
    QCoro::Task<bool> notifyService(Toast toast);

    QDBusConnection _bus;
    Timing _timing;
    QString _appName;
    TrayNotifier _tray;
    QHash<QString, uint> _ids;
    QSet<QString> _onTray;
};

} // namespace desktop
