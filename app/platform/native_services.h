/*
 * Keeps no state of its own: instances share Native's static token key and stores.
 */
#pragma once
// The application's device services: the core's DeviceServices over Native.
#include "core/device.h"

class NativeServices : public DeviceServices {
public:
    // Call before readToken and writeToken, which otherwise use the entry "token".
    void useDataDir(const QString &raw) override;
    QCoro::Task<DeviceIdentity> identity() override;
    QCoro::Task<std::optional<QString>> readToken() override;
    QCoro::Task<> writeToken(std::optional<QString> token) override;
    QCoro::Task<> configureService(ServiceConfig config) override;
    QCoro::Task<> setAppVisible(bool visible) override;
    QCoro::Task<> setOpenChat(qint64 chatId) override;
    QCoro::Task<bool> notificationsAllowed() override;
};
