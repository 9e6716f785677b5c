/*
 * Fetches shared messages page by page and uploads avatar bytes. Both calls check the guarded
 * client right after the wait, before they look at the reply.
 */
#include "core/ops/media.h"

#include "core/endpoints.h"
#include "core/ops/reply.h"

namespace ops::media {

// To go further back, pass the id of the first message of the page at hand: if that page starts at
// id 41, beforeId 41 asks for up to 60 older ones.
QCoro::Task<QList<Message>> sharedPage(QClient *c, qint64 chatId, QString filter, qint64 beforeId)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::sharedMessages(reply::apiOrNetworkError(client), chatId, filter,
                                                                   beforeId, kSharedPageSize);
    if (!client)
        throw CancelledException();
    reply::adoptUsersOf(*client, *answer);
    co_return reply::messagesOf(*answer);
}

QCoro::Task<QString> uploadAvatar(QClient *c, QByteArray jpeg)
{
    QPointer<QClient> client(c);
    const json::DocPtr file
            = co_await reply::apiOrNetworkError(client).uploadBytes(std::move(jpeg), QStringLiteral("avatar.jpg"));
    if (!client)
        throw CancelledException();
    const QString id = json::getString(*file, "id");
    if (id.isEmpty())
        reply::badReply();
    co_return id;
}

} // namespace ops::media
