#pragma once
// What the message menu offers, how a deletion is asked and sent, what a copy of a
// selection holds and which album the viewer opens with: plain functions of the message,
// the chat and the window, so that every combination is checked without widgets.

#include "composer_rules.h"

#include "core/models.h"
#include "ui/page_registry.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace conversation::actions {

enum class MenuEntry {
    TryAgain,
    CopyText,
    Delete,        // a failed unsent message, or a confirmed one
    CancelSending, // an unsent message still on its way
    Reply,
    Edit,
    Pin,
    Unpin,
    Forward,
    SaveAs,
    Reactions,
    Select,
};

struct MenuPlan {
    QList<MenuEntry> entries;
    // The quick-reaction bar with its "more" button; only members of the chat react.
    bool reactionBar = false;
    QString currentReaction; // the user's own reaction, empty for none
};

// The menu of `message` in `chat` for user `meId`.
MenuPlan menuPlan(const Message &message, const Chat &chat, qint64 meId, const composer::EditClock &clock);
// Whether the user may pin messages of `chat` (the pinned bar asks too).
bool canPin(const Chat &chat);

QString entryLabel(MenuEntry entry);
QString entryIcon(MenuEntry entry);
bool entryDanger(MenuEntry entry);

// The confirmation of a deletion of `count` messages.
struct DeletePlan {
    QString title;
    QString text;             // empty for none
    bool canForAll = false;   // the user may delete these for everybody
    bool forAllStart = false; // the dialog's flag at first
    bool offersBox = false;   // the "also delete for" row (private chats only)
};
DeletePlan deletePlan(const Chat &chat, const QList<MessagePtr> &messages, qint64 meId);
// The label of the private chat's box; the Russian one names nobody.
QString alsoDeleteLabel(const QString &peerName);
// What goes to the server for the dialog's flag.
inline bool deleteForAll(const DeletePlan &plan, bool flag) { return plan.canForAll && flag; }

// The text copied from a selection (window order): one text alone as it is; several as
// blocks of "name, date", a line break and the text, joined by an empty line. Messages
// without text are left out; empty when none has text.
QString selectionText(const QList<MessagePtr> &messages, const std::function<QString(qint64 userId)> &name);

// The ids forwarded, ascending, from messages in any order (the caller's list is kept).
QList<qint64> forwardIds(const QList<MessagePtr> &messages);

// The viewer's album for a tap on media `index` of `tapped`: every photo, video and GIF of
// the window in window order. None when nothing opens (an unsent message's non-photo, an
// empty album).
struct Album {
    QList<pages::ViewerItem> items;
    int start = 0;
};
std::optional<Album> album(const QList<MessagePtr> &window, const MessagePtr &tapped, int index);
// Whether the viewer opened from `chat` offers "Delete": where the message menu offers it
// for a sent message, so that nobody is asked to confirm what the server will refuse.
bool viewerOffersDelete(const Chat &chat);

} // namespace conversation::actions
