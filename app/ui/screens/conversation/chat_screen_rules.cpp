/*
 * Works out the decisions of the chat screen from values handed in, so they can be tried without a
 * window. Read marks pass through readMark(), which asks mayMarkRead() first and readMarkId()
 * after. The reset, append and removal rules move the split, the index in the window that
 * separates the messages the view has taken from those waiting below it. The two framePartsFor()
 * turn a set of changes into the parts to refresh. Only localDay() keeps state between calls, and
 * only droppedFiles() looks at the disk.
 */
#include "chat_screen_rules.h"

#include "core/format.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace conversation {

qint64 readMarkId(bool atBottom, bool hasNewer, const QList<MessagePtr> &messages, const QList<qint64> &idsInView)
{
    if (atBottom && !hasNewer) {
        // Messages without a confirmed id carry 0 and are skipped from the end: ids 41, 42, 0
        // report 42.
        for (auto it = messages.crbegin(); it != messages.crend(); ++it)
            if ((*it)->id != 0)
                return (*it)->id;
        return 0;
    }
    // Starting at 0 makes an empty view report 0, which readMark() turns into no mark.
    qint64 best = 0;
    for (qint64 id : idsInView)
        best = std::max(best, id);
    return best;
}

bool mayMarkRead(const ReadGate &gate)
{
    if (!gate.chatHeld || !gate.member)
        return false;
    // A gate without a foreground function stays shut, as if the window were in the background.
    if (!gate.visible || !gate.foreground || !gate.foreground())
        return false;
    return !gate.covered;
}

std::optional<qint64> readMark(const ReadGate &gate, bool atBottom, bool hasNewer, const QList<MessagePtr> &messages,
                               const std::function<QList<qint64>()> &idsInView)
{
    if (!mayMarkRead(gate))
        return std::nullopt;
    const qint64 id = readMarkId(atBottom, hasNewer, messages, idsInView ? idsInView() : QList<qint64>());
    if (id <= 0)
        return std::nullopt;
    return id;
}

qint64 badgeCount(qint64 chatUnread, int newCount) { return chatUnread > 0 ? chatUnread : std::max(0, newCount); }

bool showDownButton(double aboveBottom, bool hasNewer) { return hasNewer || aboveBottom > kDownButtonAt; }

double anchorPixels(bool firstUnread, double viewHeight, double minExtent, double rowHeight)
{
    // A view 600 high gives −330 for the first unread and −240 for a jump.
    double pixels = -viewHeight * (firstUnread ? kUnreadAnchorAt : kJumpAnchorAt);
    if (!firstUnread) {
        // The row's top edge sits at pixels + viewHeight − rowHeight in view coordinates.
        const double wantTop = std::clamp(viewHeight - rowHeight, 0.0, kJumpTopGap);
        // In that view a row of 400 wants its top at 36, so −240 rises to −164. A row of 700 wants
        // 0 and gets 100, which puts its top at the view's top.
        pixels = std::max(pixels, wantTop + rowHeight - viewHeight);
    }
    return std::max(minExtent, pixels);
}

std::optional<double> toBottomJump(double pixels, double minExtent)
{
    // From 5000 above the bottom the jump lands at 1200 above it; at exactly 3000 there is no
    // jump.
    if (pixels - minExtent > kLongWay)
        return minExtent + kLongWayJumpTo;
    return std::nullopt;
}

ResetPlace resetPlace(int anchorIndex, bool firstUnread, int size)
{
    if (anchorIndex < 0)
        return {size, false, std::nullopt};
    // An anchor at index 4 gives a split of 5, so the anchor is the last message before it.
    return {anchorIndex + 1, !firstUnread, firstUnread ? kUnreadAnchorAt : kJumpAnchorAt};
}

AppendPlace appendPlace(bool atBottom, int split, int newCount, int count, int size, bool mine)
{
    // The sum equals the size only if nothing was waiting before: split 10 and 2 added in a window
    // of 12 gives 12. With split 8, two older ones already wait, so the split stays unless the new
    // ones are the user's own.
    if (atBottom && split + count == size)
        return {size, newCount, false};
    if (mine)
        return {size, 0, true};
    return {split, newCount + count, false};
}

// With split 5, removing index 3 gives 4, while removing index 5 leaves it, as that message lay
// after the split.
int splitAfterRemove(int split, int index) { return index < split ? split - 1 : split; }

bool syncWhole(bool editsLost, int edits, bool selectingChanged, bool unreadChanged)
{
    return editsLost || edits > kMaxEdits || selectingChanged || unreadChanged;
}

bool loadPage(double extentLeft, bool hasMore, bool loading) { return extentLeft < kLoadAhead && hasMore && !loading; }

QString emptyNote(const QString &chatType)
{
    if (chatType == u"saved")
        return format::tr(
                QStringLiteral(
                        "Пересылайте сюда сообщения и файлы, чтобы сохранить их. Здесь же удобно держать заметки."),
                QStringLiteral("Forward messages and files here to keep them. It also works for notes."));
    if (chatType == u"channel")
        return format::tr(QStringLiteral("В канале пока нет записей"), QStringLiteral("No posts in this channel yet"));
    return format::tr(QStringLiteral("Здесь пока нет сообщений.\nНапишите первое!"),
                      QStringLiteral("No messages here yet.\nSay hello!"));
}

QStringList droppedFiles(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Folders and paths that no longer exist are dropped here.
        if (QFileInfo(path).isFile())
            out.append(path);
    }
    return out;
}

bool sameDay(const QDateTime &a, const QDateTime &b) { return a.date() == b.date(); }

qint64 localDay(qint64 msecs)
{
    // Zone offsets are whole minutes, so every time of one minute shares its local day.
    static QHash<qint64, qint64> days;
    // Division rounds towards zero, so times before the epoch are shifted to round down: −1 ms
    // falls in minute −1, not in minute 0.
    const qint64 minute = msecs >= 0 ? msecs / 60000 : (msecs - 59999) / 60000;
    if (auto it = days.constFind(minute); it != days.constEnd())
        return *it;
    // The cache is emptied whole past this size, which bounds its memory; the days are then worked
    // out again as they are asked for.
    if (days.size() > 200000)
        days.clear();
    const qint64 day = QDateTime::fromMSecsSinceEpoch(minute * 60000).date().toJulianDay();
    days.insert(minute, day);
    return day;
}

ChatFrameParts framePartsFor(ChatChanges changes)
{
    ChatFrameParts p;
    // Besides whole only rows is set, so a caller has to look at whole before the single parts.
    if (changes == allChatChanges) {
        p.whole = true;
        p.rows = true;
        return p;
    }
    // The header's status line counts members and those online, names the typists; its
    // actions follow the role; the mute mark the settings; saved and private chats are
    // titled apart (info holds the kind).
    p.header = bool(changes
                    & (ChatChange::title | ChatChange::photo | ChatChange::members | ChatChange::online
                       | ChatChange::typing | ChatChange::role | ChatChange::settings | ChatChange::info));
    p.pinned = bool(changes & ChatChange::role);
    p.pinnedList = bool(changes & ChatChange::pins);
    p.bottom = bool(changes & (ChatChange::role | ChatChange::settings | ChatChange::info));
    p.area = bool(changes & ChatChange::info);
    p.overlays = bool(changes & ChatChange::unread);
    p.rows = bool(changes & ChatChange::readMarks);
    return p;
}

ChatFrameParts framePartsFor(UserChanges changes, bool peer, bool typist)
{
    ChatFrameParts p;
    const bool named = bool(changes & (UserChange::name | UserChange::contact));
    // A peer who is also typing is handled as the peer, whose header test already covers the name.
    if (peer) {
        p.header = bool(changes & (UserChange::name | UserChange::contact | UserChange::photo | UserChange::presence));
        // A deleted account shows under the name's flag; the block panel follows the block.
        p.bottom = bool(changes & (UserChange::name | UserChange::blocked));
    } else if (typist) {
        p.header = named;
    }
    // Any user may be a sender in the list, so the rows do not depend on peer or typist.
    p.rows = bool(changes & (UserChange::name | UserChange::contact | UserChange::photo));
    return p;
}

} // namespace conversation
