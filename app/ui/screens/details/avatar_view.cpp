/*
 * Wraps a bare photo file id in a made-up message, because a viewer item pairs a message with one
 * of its media. The viewer built this way is then handed to the page registry.
 */
#include "avatar_view.h"

#include <QDateTime>

namespace details {

std::optional<pages::MediaViewer> avatarViewer(const QString &fileId, qint64 nowMs)
{
    if (fileId.isEmpty())
        return std::nullopt;
    Media media;
    media.kind = MediaKind::photo;
    media.fileId = fileId;
    media.name = QStringLiteral("avatar.jpg");
    auto message = std::make_shared<Message>();
    message->id = -1;
    message->chatId = 0;
    message->senderId = 0;
    message->date = nowMs;
    // The viewer item below carries this same media beside the message, so both name one file.
    message->media = {media};
    pages::MediaViewer viewer;
    viewer.items = {pages::ViewerItem{message, media}};
    viewer.initialIndex = 0;
    return viewer;
}

void showAvatar(QWidget *context, const UiContext &ctx, const QString &fileId)
{
    if (std::optional<pages::MediaViewer> viewer = avatarViewer(fileId, QDateTime::currentMSecsSinceEpoch()))
        pages::show(context, ctx, std::move(*viewer));
}

} // namespace details
