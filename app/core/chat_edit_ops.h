#pragma once
// The calls of the chat editor, the shared media page, the invite link page and the photo
// picker: each sends its one request, hands what the reply holds to the client and gives
// typed values, so that no screen reads or writes the wire form.
//
// All of them throw ApiException as the network layer does; a client that went away
// while a request ran gives CancelledException, so that nothing is applied to a record
// that is no longer there.

#include "core/endpoints.h"
#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

class QClient;

namespace chat_edit {

using Change = endpoints::ChatChange;
inline constexpr int kSharedPageSize = 60;

// PATCH of the chat, sent as it is even when it changes nothing; the chat of the reply is
// adopted and given back. A reply without a chat throws UpdateError.
QCoro::Task<Chat> saveChat(QPointer<QClient> client, qint64 chatId, Change change);

// One page of the chat's messages of `filter` ("media", "files", "links", "voice") older
// than `beforeId` (0: the newest), oldest first; the users of the reply are adopted. A
// reply without a message list is an empty page.
QCoro::Task<QList<Message>> sharedPage(QPointer<QClient> client, qint64 chatId, QString filter, qint64 beforeId);

// The chat's invite link, and a new one that replaces it. A reply without a link fails
// with the network layer's generic text.
QCoro::Task<QString> inviteLink(QPointer<QClient> client, qint64 chatId);
QCoro::Task<QString> resetInviteLink(QPointer<QClient> client, qint64 chatId);

// Uploads a prepared photo as "avatar.jpg" and gives its server file id; a reply without
// one fails with the generic text.
QCoro::Task<QString> uploadAvatar(QPointer<QClient> client, QByteArray jpeg);

} // namespace chat_edit
