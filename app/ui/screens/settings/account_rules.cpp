/*
 * Turns device records, the connection state and privacy values into the words and icon names that
 * the settings pages show. The functions keep no state of their own and pick the language through
 * format::tr while they run, so a page has to ask for its texts again when the language changes.
 * The device texts build on each other: platformName ends both the About line and the version
 * line, and deviceActive decides the activity wording. Identifiers that match no branch get a
 * fallback instead of an error.
 */
#include "account_rules.h"

#include "core/format.h"

namespace settings {

QString platformName(const QString &id)
{
    if (id == u"android")
        return QStringLiteral("Android");
    if (id == u"ios")
        return QStringLiteral("iPhone");
    if (id == u"windows")
        return QStringLiteral("Windows");
    if (id == u"macos")
        return QStringLiteral("macOS");
    if (id == u"linux")
        return QStringLiteral("Linux");
    return id;
}

QString aboutDeviceText(const std::optional<DeviceInfo> &device, const QString &localName)
{
    if (!device)
        return localName;
    // A record named "Desk" with platform "linux" reads "Desk (Linux)".
    return device->name + QStringLiteral(" (") + platformName(device->platform) + u')';
}

QString connectionText(ConnState state)
{
    switch (state) {
    case ConnState::online:
        return format::tr(QStringLiteral("на связи"), QStringLiteral("connected"));
    case ConnState::updating:
        return format::tr(QStringLiteral("обновление…"), QStringLiteral("updating…"));
    // These two states leave the switch for the shared text below. There is no default label, so a
    // compiler that checks enum switches can point out a state added later.
    case ConnState::offline:
    case ConnState::connecting:
        break;
    }
    return format::tr(QStringLiteral("нет соединения"), QStringLiteral("no connection"));
}

QString deviceVersionLine(const DeviceInfo &device)
{
    return QStringLiteral("Quorvel ") + device.appVersion + QStringLiteral(" · ") + platformName(device.platform);
}

// This device counts as active even when its record does not say online.
bool deviceActive(const DeviceInfo &device) { return device.online || device.current; }

QString deviceActivityLine(const DeviceInfo &device)
{
    // Checked first, so the last activity time of an active device is not looked at.
    if (deviceActive(device))
        return format::tr(QStringLiteral("в сети"), QStringLiteral("online"));
    // Only lastSeen is filled in: the user is a carrier that lets the presence formatter word the
    // time.
    User seen;
    seen.lastSeen = device.lastActive;
    QString line = format::formatLastSeen(seen);
    const QString from = format::tr(QStringLiteral("был(а) "), QStringLiteral("last seen "));
    const QString to = format::tr(QStringLiteral("активность: "), QStringLiteral("active "));
    // "last seen X" becomes "active X". The search text has to match the wording of formatLastSeen
    // in both languages; a line without it is returned unchanged.
    if (const qsizetype at = line.indexOf(from); at >= 0)
        line.replace(at, from.size(), to);
    return line;
}

QString platformIcon(const QString &id)
{
    if (id == u"android")
        return QStringLiteral("phone_android");
    if (id == u"ios")
        return QStringLiteral("phone_iphone");
    if (id == u"windows")
        return QStringLiteral("laptop_windows");
    if (id == u"macos")
        return QStringLiteral("laptop_mac");
    // Linux ends here too, together with identifiers that have no icon of their own.
    return QStringLiteral("devices");
}

QString disconnectText(const QString &deviceName)
{
    return format::tr(QStringLiteral("«") + deviceName
                              + QStringLiteral("» выйдет из аккаунта. Переписка на нём станет недоступна."),
                      QStringLiteral("“") + deviceName + QStringLiteral("” will be signed out of this account."));
}

QString signOutText(const std::optional<QList<DeviceInfo>> &devices)
{
    // No list gives 1 and a loaded empty list gives 0; both lead to the stricter warning below,
    // and two or more devices to the milder one.
    const qsizetype count = devices ? devices->size() : 1;
    if (count > 1)
        return format::tr(
                QStringLiteral(
                        "Аккаунт останется на других устройствах, а это устройство получит новый пустой аккаунт."),
                QStringLiteral("The account stays on your other devices; this device gets a new empty account."));
    return format::tr(QStringLiteral("Это единственное устройство аккаунта. После выхода войти в этот аккаунт будет "
                                     "невозможно: пароля у него нет. Устройство получит новый пустой аккаунт."),
                      QStringLiteral("This is the only device in the account. After signing out you will not be able "
                                     "to get back in: the account has no password. The device will get a new empty "
                                     "account."));
}

QString audienceLabel(const QString &value)
{
    if (value == u"contacts")
        return format::tr(QStringLiteral("мои контакты"), QStringLiteral("my contacts"));
    if (value == u"nobody")
        return format::tr(QStringLiteral("никто"), QStringLiteral("nobody"));
    return format::tr(QStringLiteral("все"), QStringLiteral("everybody"));
}

QString monthsLabel(qint64 months)
{
    // The number is joined here; plural adds the word form that fits it.
    return QString::number(months) + u' '
            + format::plural(months, QStringLiteral("месяц"), QStringLiteral("месяца"), QStringLiteral("месяцев"),
                             QStringLiteral("month"), QStringLiteral("months"));
}

const QList<qint64> &accountTtlChoices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QList<qint64> choices{1, 3, 6, 12, 24};
    return choices;
}

} // namespace settings
