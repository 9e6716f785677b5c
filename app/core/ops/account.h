#pragma once
// The account's own operations for the settings pages: link codes for admitting another
// device, the device list and disconnecting, the privacy settings kept on the server and
// the blocked users. Each calls the server, applies what its reply means to the client's
// record and gives typed values; a reply that lacks what the call promises fails with
// the API client's generic error text, as an ApiException.

#include "core/models.h"
#include "core/requests.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QClient;

namespace ops::account {

// Joins this device to the account that showed `code`. A failure before the reply is
// applied reaches the caller and changes nothing; once it is applied the link has
// happened, and a failed reload is left to the first hello.
QCoro::Task<> linkWithCode(QClient *client, QString code);
// Sign-out and deletion of the account: the server ends the session, then the local one
// goes and the device logs in afresh, so it always has an account. A call while one of
// them runs does nothing; a refused request changes nothing.
QCoro::Task<> logout(QClient *client);
QCoro::Task<> deleteAccount(QClient *client);

// A short-lived code another device enters to join this account.
struct LinkCode {
    QString code;
    std::optional<QString> uri; // a link for the QR code, when the server gave one
    qint64 expires = 0;         // Unix time in whole seconds
};
// Reads a link-code reply; nothing without a "code" text or a numeric "expires".
std::optional<LinkCode> readLinkCode(const json::Value &reply);
QCoro::Task<LinkCode> linkCode(QClient *client);

// The account's devices in the order the server gives them.
QList<DeviceInfo> readDevices(const json::Value &reply);
QCoro::Task<QList<DeviceInfo>> devices(QClient *client);
QCoro::Task<> disconnectDevice(QClient *client, qint64 deviceId);

// One privacy setting and its new value.
using SettingChange = AccountSettingEdit;
// Sends the change; the reply's settings replace the client's as a whole and are given.
QCoro::Task<AccountSettings> changeSetting(QClient *client, SettingChange change);

// The blocked users; the client adopts them too (also when nobody waits any more).
QCoro::Task<QList<User>> blocked(QClient *client);
// Unblocks on the server, then clears the mark on the client's record of that user.
QCoro::Task<> unblock(QClient *client, qint64 userId);

} // namespace ops::account
