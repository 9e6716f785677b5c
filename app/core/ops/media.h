#pragma once
// The chat's shared media, page by page, and the upload of a prepared photo for the photo
// pickers. Both throw ApiException as the network layer does; a client that went away
// while a request ran gives CancelledException, so that nothing is applied to a record
// that is no longer there.

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class QClient;

namespace ops::media {

inline constexpr int kSharedPageSize = 60;

// One page of the chat's messages of `filter` ("media", "files", "links", "voice") older
// than `beforeId` (0: the newest), oldest first; the users of the reply are adopted. A
// reply without a message list is an empty page.
QCoro::Task<QList<Message>> sharedPage(QClient *client, qint64 chatId, QString filter, qint64 beforeId);

// Uploads a prepared photo as "avatar.jpg" and gives its server file id; a reply without
// one fails with the generic text.
QCoro::Task<QString> uploadAvatar(QClient *client, QByteArray jpeg);

} // namespace ops::media
