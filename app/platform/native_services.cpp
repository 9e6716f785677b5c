/*
 * Passes the core's device-service calls to Native's static functions and returns their tasks
 * unawaited, so no coroutine is added here.
 */
#include "platform/native_services.h"

#include "platform/native.h"

void NativeServices::useDataDir(const QString &raw) { Native::useDataDir(raw); }

// A SecretStoreError thrown while the identity is built reaches whoever awaits this task.
QCoro::Task<DeviceIdentity> NativeServices::identity() { return Native::identity(); }

QCoro::Task<std::optional<QString>> NativeServices::readToken() { return Native::readToken(); }

// An empty token is passed on too: Native deletes the entry for it.
QCoro::Task<> NativeServices::writeToken(std::optional<QString> token) { return Native::writeToken(std::move(token)); }

QCoro::Task<> NativeServices::configureService(ServiceConfig config)
{
    return Native::configureService(std::move(config));
}

QCoro::Task<> NativeServices::setAppVisible(bool visible) { return Native::setAppVisible(visible); }

QCoro::Task<> NativeServices::setOpenChat(qint64 chatId) { return Native::setOpenChat(chatId); }

QCoro::Task<bool> NativeServices::notificationsAllowed() { return Native::notificationsAllowed(); }
