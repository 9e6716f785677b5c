#pragma once
// Where everything of one message row goes, computed without widgets: the list measures
// rows it has not built from this, and the row widget places and paints its parts by it.
//
// Coordinates are the row's own, x = 0 at the left edge of the message area (the
// selection slot, when shown, lies left of it and is added by the row widget).
//
//     bubble::RowEnv env{chat.type, meId, listWidth, prefs.textSize(), L::lang(), nameOf};
//     const bubble::RowLayout &l = cache.layout(message, prevOrNull, nextOrNull, env);
//     l.height  // the row's height in logical pixels
//
// `prev` / `next` are the neighbours shown directly above and below, null across a day
// pill or at the ends of the list. The cache keys rows by Message::key() and relays a row
// out only when a signature of every input changed, so a theme change costs nothing here.

#include "core/models.h"
#include "ui/widgets/media_grid.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QTextLayout;

namespace message_text {
class Layout;
struct Content;
} // namespace message_text

namespace bubble {

// Whether `upper`, shown directly above `lower`, forms one group with it: neither is a
// service message, one sender, at most 300000 ms apart, the same local day.
bool groupedWith(const Message &upper, const Message &lower);

// The one-line width of `text` at 11.5 px, measured once per text for the whole process.
qreal _measure(const QString &text);
int _textWidthsSize();

inline constexpr qreal kAvatarColumn = 46;
inline constexpr qreal kAvatarSize = 34;
inline constexpr qreal kTailSpace = 6;
inline constexpr qreal kMetaSize = 11.5;

// What the layout reads besides the message and its neighbours.
struct RowEnv {
    QString chatType = QStringLiteral("private");  // Chat::type
    qint64 me = 0;                                 // the signed-in user, 0 for none
    qreal width = 0;                               // the row's width (the list's)
    qreal textSize = 15;                           // the "text_size" preference
    QString lang = QStringLiteral("en");           // the UI language (times, "edited")
    std::function<QString(qint64 userId)> nameOf;  // sender and forward names; none: empty
    std::function<QString(qint64 userId)> actorOf; // service texts ("You" for oneself); none: nameOf
};

enum class RowKind { service, bubble, emoji };

// One medium below the grid: a voice note or a file tile.
struct TileBox {
    int mediaIndex = 0; // in Message::media
    bool voice = false; // a VoiceTile (plain layout only), else a FileTile
    qreal trailingGap = 0;
    QRectF rect;
};

struct Corners {
    qreal topLeft = 18, topRight = 18, bottomRight = 18, bottomLeft = 18;
    bool operator==(const Corners &) const = default;
};

struct RowLayout {
    RowKind kind = RowKind::bubble;
    qreal width = 0; // the row's (RowEnv::width)
    qreal height = 0;
    quint64 signature = 0;     // of the inputs it was made from (set by the cache and MessageRow)
    bool out = false;          // outgoing: right side, outgoing colours, ticks
    bool first = true;         // first of its group
    bool last = true;          // last of its group (tail)
    bool avatarColumn = false; // the 46-px column of group chats
    bool showName = false;

    qreal limit = 0;     // bubble width limit
    qreal metaWidth = 0; // the time, edit mark, ticks and views at the text's end
    QRectF bubble;       // the painted box, tail excluded; empty for service and emoji rows
    Corners radii;
    QRectF avatar;   // the 34-px avatar (last of a group with the column), else empty
    QRectF failMark; // the 20-px error mark, else empty

    // Parts inside, empty when absent.
    QRectF name, forward, quote, grid, text, reactions;
    QString nameText, forwardName; // the sender's name; the origin's name of a forward
    media_grid::Corners gridRadii;
    qreal gridWidth = 0;      // the width the album was laid out for
    QList<int> visualIndexes; // Message::media index of each grid tile
    QList<QRectF> gridTiles;  // in row coordinates
    QList<TileBox> tiles;
    qreal textTrailingGap = 0;
    qreal reactionsGap = 0;
    QRectF meta;              // the time line (with its pill for overlays and large emoji)
    bool metaOverlay = false; // white over the media in a dark pill
    bool metaPill = false;    // in a pill of the palette's pill colour (large emoji)

    qreal emojiSize = 0;                                    // large emoji: 52, 42 or 34
    QString emojiText;                                      // the trimmed text drawn large
    QString pillText;                                       // the service text
    QRectF pill;                                            // the service pill
    std::shared_ptr<const message_text::Layout> textLayout; // measured text, the one the row paints
    std::shared_ptr<const QTextLayout> forwardLayout;       // the forward line, laid out at its origin

    // The part under `pos`, for hit tests and the tests: "avatar", "name", "forward",
    // "quote", "grid", "tile", "text", "reactions", "bubble" or empty.
    QString partAt(const QPointF &pos) const;
};

// The whole layout of one row, no cache.
RowLayout layoutRow(const Message &message, const Message *prev, const Message *next, const RowEnv &env);

// The bubble width limit: min(540, (width − a − 24) × 0.72), a = 46 with the avatar column.
qreal widthLimit(qreal rowWidth, bool avatarColumn);
// The corner radii for the side, the group position.
Corners cornerRadii(bool out, bool first, bool last);
// The width the time, the edit mark, the ticks and a channel's views take at the end
// of the text, which the last line leaves free for them.
qreal metaWidth(const Message &message, bool out, const QString &chatType);
// format::formatTime of the message's time, kept per local minute.
QString timeText(const Message &message);
// "edited" in the UI language.
QString editedText();
// The text of a bubble as MessageText shows it: the text size, line height 1.32.
message_text::Content textContent(const Message &message, qreal textSize, qreal trailingGap);
// "Forwarded from " and the name in weight 600, at most two lines at `width`.
std::shared_ptr<QTextLayout> forwardLayout(const QString &name, qreal width);

// Layouts by Message::key(), each kept with the signature of its inputs.
class RowLayoutCache {
public:
    // The returned reference holds until the next call that adds or removes a row.
    const RowLayout &layout(const Message &message, const Message *prev, const Message *next, const RowEnv &env);
    // The layout last made for the key, or null.
    const RowLayout *find(const QString &key) const;
    void remove(const QString &key);
    void clear()
    {
        _byClientId.clear();
        _byId.clear();
    }
    int size() const { return int(_byClientId.size() + _byId.size()); }
    // How many layouts were computed (cache misses), for tests and benchmarks.
    int layoutCount() const { return _layouts; }

private:
    struct Entry {
        quint64 signature = 0;
        RowLayout layout;
    };
    // Message::key() without building it: by client id when there is one, else by id.
    Entry &entry(const Message &message);
    QHash<QString, Entry> _byClientId;
    QHash<qint64, Entry> _byId;
    int _layouts = 0;
};

// The signature of every input of a row's layout.
quint64 signature(const Message &message, const Message *prev, const Message *next, const RowEnv &env);

} // namespace bubble
