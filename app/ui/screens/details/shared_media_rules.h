#pragma once
// What the shared media page shows and when it asks for more, without widgets: the four
// filters, the grid's geometry, which item a row or tile shows, the order the viewer
// gets, how pages join and when another page is due.

#include "core/models.h"
#include "ui/page_registry.h"

#include <QList>
#include <QString>

#include <optional>

namespace details {

inline constexpr int kTileMax = 130;     // widest grid tile
inline constexpr int kTileGap = 2;       // between tiles and around the grid
inline constexpr int kLoadAheadPx = 400; // another page loads while less than this remains below the view

// The filters in the order of the tabs: "media", "files", "links", "voice".
const QStringList &sharedFilters();

// The media tab's items: messages newest first, each message's photos, videos and GIFs
// in the message's order.
QList<pages::ViewerItem> visualItems(const QList<MessagePtr> &oldestFirst);
// The viewer opened from the tile at `tapped` (counted in `newestFirst`): the items oldest
// first and the tapped item's index in that order.
pages::MediaViewer viewerFor(const QList<pages::ViewerItem> &newestFirst, int tapped);

struct GridGeometry {
    int columns = 1;
    qreal side = 0; // a tile's side
    bool operator==(const GridGeometry &) const = default;
};
// The fewest columns whose tiles stay within the widest tile at `width`.
GridGeometry gridGeometry(int width);
// The grid's height for `count` tiles, gaps above, between and below the rows.
int gridHeight(int count, const GridGeometry &g);

// What a row of the files and voice tabs shows: the first file (not a picture) or the
// first voice note, else the message's first media; nothing for a message without media.
std::optional<Media> fileRowMedia(const Message &message);
std::optional<Media> voiceRowMedia(const Message &message);
// The first web link found in the text, when there is one.
std::optional<QString> firstLink(const QString &text);
// Where a link from the links tab goes: "https://" before a bare "www.".
QString linkTarget(const QString &link);
// The message text on one line: every line break a blank.
QString oneLine(const QString &text);

// A fetched older page goes before what is loaded; the loaded list stays oldest first.
QList<MessagePtr> withOlderPage(const QList<Message> &page, const QList<MessagePtr> &loaded);
// A page shorter than a full one is the last.
bool endsList(int pageSize);
// Whether less than the look-ahead remains below the view, however it came to be (a
// page that fits, a taller window, a scroll).
bool wantsMore(int contentHeight, int scrollTop, int viewportHeight);

// "Saved Messages" for the saved chat, else "Media and files" (also for an unknown chat).
QString sharedMediaTitle(const Chat *chat);

} // namespace details
