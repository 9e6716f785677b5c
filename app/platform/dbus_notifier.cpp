#include "dbus_notifier.h"

#include "core/app.h"
#include "core/format.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

namespace desktop {

std::unique_ptr<Notifier> systemNotifier() { return std::make_unique<DBusNotifier>(); }

DBusNotifier::DBusNotifier(QDBusConnection bus, QObject *parent) : DBusNotifier(std::move(bus), Timing{}, parent) {}

DBusNotifier::DBusNotifier(QDBusConnection bus, Timing timing, QObject *parent)
    : Notifier(parent), _bus(std::move(bus)), _timing(timing), _appName(QString::fromUtf8(kTitle))
{
    connect(&_tray, &Notifier::clicked, this, &Notifier::clicked);
    if (_bus.isConnected()) {
        // Matched on the service's name: only its current owner's signals arrive.
        const QString service = QString::fromLatin1(kService);
        const QString path = QString::fromLatin1(kPath);
        const QString interface = QString::fromLatin1(kInterface);
        _bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
        _bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
    }
}

void DBusNotifier::setTray(QSystemTrayIcon *tray) { _tray.setTray(tray); }

void DBusNotifier::setUp(const QString &appName, const QString &shortcutPolicy)
{
    _appName = appName;
    try {
        _tray.setUp(appName, shortcutPolicy);
    } catch (...) {
        // A notification service may come up on the bus later; without a bus there is
        // no way to show a toast at all.
        if (!_bus.isConnected())
            throw;
    }
}

QCoro::Task<> DBusNotifier::show(Toast toast)
{
    QPointer<DBusNotifier> self(this);
    // Awaited tasks are named locals: GCC 12 can destroy temporaries of a co_await
    // operand twice.
    QCoro::Task<bool> asking = notifyService(toast);
    const bool taken = co_await asking;
    if (!self)
        co_return;
    if (taken) {
        // The tray may still carry this identifier's toast from a time without service.
        if (_onTray.remove(toast.id)) {
            QCoro::Task<> closing = _tray.close(toast.id);
            co_await closing;
        }
        co_return;
    }
    // The service's notification of this identifier, if any, went with the service.
    _ids.remove(toast.id);
    const QString id = toast.id;
    QCoro::Task<> showing = _tray.show(std::move(toast));
    co_await showing;
    if (self)
        _onTray.insert(id);
}

QCoro::Task<bool> DBusNotifier::notifyService(Toast toast)
{
    if (!_bus.isConnected())
        co_return false;
    QPointer<DBusNotifier> self(this);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    if (toast.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    // The default action is the click on the notification itself; services show no
    // button for it.
    const QStringList actions{QString::fromLatin1(kDefaultAction),
                              format::tr(QStringLiteral("Открыть"), QStringLiteral("Open"))};
    call << _appName << _ids.value(toast.id, 0u) << QString() << toast.title << toast.body << actions << hints
         << qint32(-1);
    QDBusPendingCall pending = _bus.asyncCall(call, int(_timing.call.count()));
    const QDBusMessage reply = co_await pending;
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u"))
        co_return false;
    const uint id = reply.arguments().constFirst().toUInt();
    if (id == 0)
        co_return false;
    // A service may hand out the id of a notification it has closed again; it then
    // belongs to this identifier only.
    for (auto it = _ids.begin(); it != _ids.end();) {
        if (it.value() == id && it.key() != toast.id)
            it = _ids.erase(it);
        else
            ++it;
    }
    _ids.insert(toast.id, id);
    co_return true;
}

QCoro::Task<> DBusNotifier::close(QString id)
{
    if (_onTray.remove(id)) {
        QCoro::Task<> closing = _tray.close(id);
        co_await closing;
        co_return;
    }
    const uint notification = _ids.take(id);
    if (notification == 0 || !_bus.isConnected())
        co_return;
    QDBusMessage call
            = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                             QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
    call << notification;
    // An error means the notification is gone already, which is what was asked.
    QDBusPendingCall pending = _bus.asyncCall(call, int(_timing.call.count()));
    co_await pending;
}

QString DBusNotifier::toastOf(uint id) const
{
    for (auto it = _ids.cbegin(); it != _ids.cend(); ++it)
        if (it.value() == id)
            return it.key();
    return {};
}

void DBusNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String(kDefaultAction))
        return;
    const QString toast = toastOf(id);
    if (toast.isEmpty())
        return;
    try {
        Q_EMIT clicked(toast);
    } catch (...) {
        // No exception may unwind into QtDBus's delivery.
        qWarning("notification click: %s", qPrintable(app::errorText(std::current_exception())));
    }
}

void DBusNotifier::onNotificationClosed(uint id, uint reason)
{
    // Gone from the screen: the identifier's next toast is a new notification.
    const QString toast = toastOf(id);
    if (!toast.isEmpty())
        _ids.remove(toast);
}

} // namespace desktop
