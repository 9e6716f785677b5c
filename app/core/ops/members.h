#pragma once
// The members of a group or channel: their pages, roles, removal and adding people. Each
// sends one request and applies what its reply carries; errors (ApiException) reach the
// caller, a client gone meanwhile gives CancelledException.

#include "core/models.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

class QClient;

namespace ops::members {

// Members per page.
inline constexpr int kPageSize = 100;

// One page of members from `offset`; the users it names are adopted.
QCoro::Task<QList<Member>> page(QClient *client, qint64 chatId, int offset);
// "admin", "member" or "owner" (the owner hands the chat over and stays an admin).
QCoro::Task<> setRole(QClient *client, qint64 chatId, qint64 userId, QString role);
QCoro::Task<> transferOwnership(QClient *client, qint64 chatId, qint64 userId);
QCoro::Task<> remove(QClient *client, qint64 chatId, qint64 userId);
// Adds people; gives how many of them the server skipped (their privacy refuses it).
QCoro::Task<int> add(QClient *client, qint64 chatId, QList<qint64> userIds);

} // namespace ops::members
