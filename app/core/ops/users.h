#pragma once
// Other people as the signed-in user sees them: a user's profile as the server has it,
// the groups in common, the user's own contact name for them and the block mark. Each
// sends one request and applies what its reply carries; errors (ApiException) reach the
// caller, a client gone meanwhile gives CancelledException.

#include "core/models.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <optional>

class QClient;

namespace ops::users {

// The user as the server has them now, adopted; nothing when the reply holds no user.
QCoro::Task<std::optional<User>> load(QClient *client, qint64 userId);
// The groups and channels both the user and the signed-in user are in; not adopted.
QCoro::Task<QList<Chat>> groupsInCommon(QClient *client, qint64 userId);
// The name the signed-in user gives a contact (adding the contact when needed); a text
// equal to the user's own name, after trimming, is sent as "" (no name of our own).
QString contactNameToSend(const QString &text, const QString &ownName);
QCoro::Task<> setContactName(QClient *client, qint64 userId, QString text);
QCoro::Task<> removeContact(QClient *client, qint64 userId);
QCoro::Task<> setBlocked(QClient *client, qint64 userId, bool blocked);

} // namespace ops::users
