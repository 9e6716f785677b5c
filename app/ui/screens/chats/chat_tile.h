#pragma once
// One row of the chat list (and of the search results' "Chats" section): what it shows,
// worked out once from the client when the row changes, and the paint function that
// draws it. The list's delegate and the search results' delegate both paint with it.

#include "ui/screens/chats/chat_rules.h"
#include "ui/ui_context.h"
#include "ui/widgets/shared_views.h"

#include <QImage>
#include <QMetaType>
#include <QRectF>
#include <QString>

class QClient;
class QPainter;

namespace chats {

struct ChatTileView {
    qint64 chatId = 0;
    QString title;
    shared::AvatarSpec avatar;
    QString typeIcon; // "campaign" for a channel, "group" for a group, else empty
    bool muted = false;
    shared::TickKind ticks = shared::TickKind::None;
    QString time;
    bool timeAccent = false;
    ChatPreview preview;
    QImage thumb; // decoded from preview.thumb
    RowTrailing trailing = RowTrailing::None;
    shared::BadgeSpec badge;
    bool operator==(const ChatTileView &) const = default;
};

// The archive entry at the top of the main list.
struct ArchiveRowView {
    QString subtitle;
    int badge = 0;
    bool operator==(const ArchiveRowView &) const = default;
};

// The row of `chat` as the client of `ui` sees it now; `nowSecs` decides the mute state.
ChatTileView buildTileView(const UiContext &ui, const Chat &chat, qint64 nowSecs);
// The row's facts (last message, pending, typers, open chat) from the client.
RowFacts rowFacts(const QClient &client, const Chat &chat);

struct TileStyle {
    bool wide = false;
    bool compact = false;
    bool selected = false;
    bool hovered = false;
    bool pressed = false;
    // How far the selection fill has come in (0..1) while it animates; -1: as `selected` says.
    qreal selection = -1;
};

// Row heights: the avatar plus the padding, and the wide layout's inset.
qreal tileHeight(const TileStyle &style);
// The rectangle the row's background fills inside the row (the wide layout insets it).
QRectF tileBackgroundRect(const QRectF &row, const TileStyle &style);

void paintChatTile(QPainter &p, const QRectF &row, const ChatTileView &view, const TileStyle &style, const QColors &c,
                   const QImage *photo = nullptr);
void paintArchiveRow(QPainter &p, const QRectF &row, const ArchiveRowView &view, const TileStyle &style,
                     const QColors &c);
// The row's background: the selection, hover or press fill with the row's corners.
void paintTileBackground(QPainter &p, const QRectF &row, const TileStyle &style, const QColors &c);

} // namespace chats

Q_DECLARE_METATYPE(chats::ChatTileView)
Q_DECLARE_METATYPE(chats::ArchiveRowView)
