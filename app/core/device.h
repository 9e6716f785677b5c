#pragma once
// What the messaging core needs of the device it runs on: its identity, the stored
// token, and the hand-over to a native background service. The core links no
// widgets, so it reaches the platform layer only through DeviceServices, which the
// application implements over Native and tests implement in memory.

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

// Immutable once built; the client holds it for the whole run.
struct DeviceIdentity {
    // 64 lower-case hexadecimal digits; sent as "device_id". It is enough to log the
    // device in, so it is treated like the token: never logged, never shown.
    QString deviceId;
    // Sent as "platform"; always "windows".
    QString platform;
    // Sent as "device_name": the host name, or "Тест " and the test value.
    QString deviceName;
};

// The named arguments of the background-service hand-over.
struct ServiceConfig {
    bool enabled = true;
    bool preview = true;
    QString server;
    bool sound = true;
    QString token;
    qint64 userId = 0;
};

class DeviceServices {
public:
    virtual ~DeviceServices() = default;

    // Chooses the token's storage key from the raw value of the data directory
    // override (null when unset).
    virtual void useDataDir(const QString &raw) = 0;
    // Throws when the device secret cannot be read or kept.
    virtual QCoro::Task<DeviceIdentity> identity() = 0;
    // None when there is no token or the store fails; never throws.
    virtual QCoro::Task<std::optional<QString>> readToken() = 0;
    // None or empty deletes the entry; failures are ignored.
    virtual QCoro::Task<> writeToken(std::optional<QString> token) = 0;
    virtual QCoro::Task<> configureService(ServiceConfig config) = 0;
    virtual QCoro::Task<> setAppVisible(bool visible) = 0;
    virtual QCoro::Task<> setOpenChat(qint64 chatId) = 0;
    virtual QCoro::Task<bool> notificationsAllowed() = 0;
};
