#pragma once
// What the About, devices and privacy pages show, as plain functions of the client's
// values. Texts that hold server values (device names, versions, platforms) are joined
// piece by piece, so a "%1" inside a name stays what it is.

#include "core/models.h"

#include <QList>
#include <QString>

#include <optional>

namespace settings {

// The display name of a platform identifier; an unknown one is given back unchanged.
QString platformName(const QString &id);

// ---- About --------------------------------------------------------------------------------
// This device: the server's record, its name and platform; before the server has told
// it, the local device name alone.
QString aboutDeviceText(const std::optional<DeviceInfo> &device, const QString &localName);
QString connectionText(ConnState state);

// ---- devices --------------------------------------------------------------------------------
// "Quorvel <version> · <platform>".
QString deviceVersionLine(const DeviceInfo &device);
// "online", or the presence line of the last activity worded as activity.
QString deviceActivityLine(const DeviceInfo &device);
// The activity line shows in the accent colour (online or this device).
bool deviceActive(const DeviceInfo &device);
// The icon of a platform's device row.
QString platformIcon(const QString &id);
QString disconnectText(const QString &deviceName);
// The sign-out warning; an unloaded list counts as this device alone.
QString signOutText(const std::optional<QList<DeviceInfo>> &devices);

// ---- privacy --------------------------------------------------------------------------------
// "my contacts", "nobody", else "everybody" (the rows of last seen and groups).
QString audienceLabel(const QString &value);
// "1 month", "3 months", "5 месяцев"...
QString monthsLabel(qint64 months);
// The lifetimes the account can choose.
const QList<qint64> &accountTtlChoices();

} // namespace settings
