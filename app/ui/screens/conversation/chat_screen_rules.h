#pragma once
// The conversation screen's rules as plain functions: how the list follows its window
// (the split after a reset, an append or a removal, whether the list takes the whole
// window, when a page loads), which id a read mark reports and when one may go out, the
// to-bottom button and its badge, where a jump puts its message, the empty notes and which
// dropped items are sent.

#include "core/changes.h"
#include "core/models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace conversation {

// Timings of the screen; tests shorten them.
struct ChatScreenTimings {
    int flashMs = 1400;    // the highlight after a jump
    int dayLabelMs = 1600; // the floating day label stays after the last scroll
    int dayFadeMs = 180;   // its fade
    int readCheckMs = 250; // a read check after the first request, not restarted
    int toBottomMs = 260;  // the animation of the way to the bottom
    int scrollEndMs = 150; // a pause this long ends a scroll
    int buttonScaleMs = 150;
    // The list's scroll bar shows while the list scrolls and this long after (or while
    // the pointer is on it), so that it never lies over the bubbles' tails for good.
    int scrollBarMs = 1000;
    int searchDelayMs = 350;   // typing pauses this long before the in-chat search asks
    int headerClockMs = 60000; // the header's "last seen … ago" is read again this often
};

// Distances of the list, in logical pixels.
inline constexpr double kLoadAhead = 900;      // a page loads when less than this is left
inline constexpr double kDownButtonAt = 280;   // the to-bottom button shows above this
inline constexpr double kLongWay = 3000;       // farther than this the way down starts with a jump
inline constexpr double kLongWayJumpTo = 1200; // to this far above the bottom
inline constexpr double kUnreadAnchorAt = 0.55;
inline constexpr double kJumpAnchorAt = 0.4;
inline constexpr double kDayLabelFrom = 120; // the floating day label shows above this
inline constexpr double kDayLabelRowEdge = 40;
inline constexpr int kWideFrom = 460;

// Where a reset of the window leaves the list. With the anchor in the window (its index,
// else −1) the split goes after it, the anchor line stays at kUnreadAnchorAt of the view's
// height for the first unread or kJumpAnchorAt for a jump's target, and only a jump's
// target flashes; without it the split is the window's end and the view goes down.
struct ResetPlace {
    int split = 0;
    bool flash = false;
    std::optional<double> anchorAt;
};
ResetPlace resetPlace(int anchorIndex, bool firstUnread, int size);

// Messages added at the end of a window of `size` (counting them). At the bottom with
// nothing held back the split takes them and the view stays down; the user's own take the
// view down; anyone else's wait under the view and add to the count of new ones.
struct AppendPlace {
    int split = 0;
    int newCount = 0;
    bool toBottom = false;
};
AppendPlace appendPlace(bool atBottom, int split, int newCount, int count, int size, bool mine);
// The split after the message at `index` left the window.
int splitAfterRemove(int split, int index);

// The list takes the whole window again, rather than the edits since it last followed,
// when a reset lost the edits, when they are too many (a batch of deletions), or when
// what every row shows beside its message changed (selecting, the unread divider).
inline constexpr int kMaxEdits = 16;
bool syncWhole(bool editsLost, int edits, bool selectingChanged, bool unreadChanged);
// A page on one side loads when less than kLoadAhead is left there, the window has more
// on that side and no load of it is on its way.
bool loadPage(double extentLeft, bool hasMore, bool loading);

// The id a read check reports: at the bottom of a window that reaches the newest
// message, the newest confirmed id; otherwise the highest id among the rows in view.
qint64 readMarkId(bool atBottom, bool hasNewer, const QList<MessagePtr> &messages, const QList<qint64> &idsInView);

// Whether a read check may report, in the order the checks are made; `foreground` is
// asked only when the client's window is visible.
struct ReadGate {
    bool chatHeld = false;
    bool member = false;
    bool visible = false; // QClient::visible
    std::function<bool()> foreground;
    // A page, card or dialog lies over the screen, in either layout: what it covers is
    // not read.
    bool covered = false;
};
bool mayMarkRead(const ReadGate &gate);
// The id a read check sends, or none: the gate must open (the rows in view are listed only
// then) and the id it reports be a confirmed one.
std::optional<qint64> readMark(const ReadGate &gate, bool atBottom, bool hasNewer, const QList<MessagePtr> &messages,
                               const std::function<QList<qint64>()> &idsInView);

// The badge over the to-bottom button: the chat's unread count, else the messages that
// arrived below the view; 0 shows none.
qint64 badgeCount(qint64 chatUnread, int newCount);
bool showDownButton(double aboveBottom, bool hasNewer);
// Where a reset to an anchor puts the view: the anchor line (the anchor row's bottom
// edge) 55 % (the first unread) or 40 % of the view's height above its bottom, but never
// below the bottom. A jump's target of `rowHeight` that would then reach above the view
// comes down until it is whole, clear of the floating day label when there is room for
// that; one taller than the view shows its top (an album: the sender and first photos).
double anchorPixels(bool firstUnread, double viewHeight, double minExtent, double rowHeight = 0);
// Room kept over a jump's target: the floating day label's band.
inline constexpr double kJumpTopGap = 36;
// The way down: a jump first when the bottom is far, then the animation's start.
std::optional<double> toBottomJump(double pixels, double minExtent);

// The note of an empty window, by chat type.
QString emptyNote(const QString &chatType);
// The dropped items that name existing regular files, in drop order.
QStringList droppedFiles(const QList<QUrl> &urls);

// The local days of two times are the same.
bool sameDay(const QDateTime &a, const QDateTime &b);
// The local day (Julian day number) of a time in ms since the epoch. Cached by minute: a
// list asks for thousands of rows at each rebuild, and the zone lookup is slow.
qint64 localDay(qint64 msecs);

// Which parts of the frame show what changed: the header (title, photo, the status line,
// the mute mark, the selection's actions), the pinned bar (which messages are pinned, and
// whether the user may unpin: `pinnedList` asks for the list again, whose arrival
// refreshes the bar), the bottom area (join, mute, block, the composer), the list area's
// note, the to-bottom button's badge and the ticks of the rows in view. `whole`: every
// part (a reset, a chat that appeared).
struct ChatFrameParts {
    bool whole = false;
    bool header = false;
    bool pinned = false;
    bool pinnedList = false;
    bool bottom = false;
    bool area = false;
    bool overlays = false;
    bool rows = false;
    bool operator==(const ChatFrameParts &) const = default;
};
ChatFrameParts framePartsFor(ChatChanges changes);
// A user's change: `peer` for the private chat's other user, `typist` for someone typing
// in the chat; the rows show any sender's name and photo.
ChatFrameParts framePartsFor(UserChanges changes, bool peer, bool typist);

} // namespace conversation
