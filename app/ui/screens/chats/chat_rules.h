#pragma once
// The rules of the chat list, its rows and the chat menu, as plain functions of the
// values a row is built from: what the preview says, which prefix and marks it shows,
// which menu entries a chat offers and what they send, and the archive entry's texts.

#include "core/format.h"
#include "core/models.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace chats {

// What a row reads besides the chat itself, taken from the client once per build.
struct RowFacts {
    std::optional<Message> last; // the last pending message when any, else the chat's last message
    bool hasPending = false;
    QList<qint64> typers; // users typing now, in the client's order
    qint64 meId = 0;      // 0 when nobody is signed in
    bool isOpen = false;  // the chat is the one on screen
};

// The user's own last message (service messages are nobody's).
bool isOwn(const RowFacts &facts);
bool hasUnread(const Chat &chat);
// The send-state mark shows only for an own last message while nobody types.
bool showTicks(const RowFacts &facts);

// The first word of a name: the text before its first blank.
QString firstWord(const QString &name);

struct ChatPreview {
    enum class Kind { Typing, Draft, Empty, Message };
    Kind kind = Kind::Empty;
    QString prefix; // "Draft: " (danger colour) or the sender prefix (text colour)
    QString text;
    QByteArray thumb; // the decoded tiny preview of the last message's first visual item, or empty
    bool operator==(const ChatPreview &) const = default;
};

// The sender prefix of the last message: only in groups, none for service messages.
QString senderPrefix(const Chat &chat, const Message &last, bool own, const format::NameFn &userName);
// The row's second line, the first rule that applies: typing, draft, no message, last message.
ChatPreview chatPreview(const Chat &chat, const RowFacts &facts, const format::NameFn &userName,
                        const format::NameFn &actorName);

// What ends the second line.
enum class RowTrailing { None, Badge, Pin };
RowTrailing rowTrailing(const Chat &chat);
// The time is in the accent colour for an unread chat that is not muted.
bool timeIsAccent(const Chat &chat, bool muted);

// ---- chat menu ----

enum class ChatMenuAction { Pin, Unpin, Mute, Unmute, MarkRead, MarkUnread, Archive, Unarchive, Delete };
struct ChatMenuEntry {
    ChatMenuAction action;
    QString icon;
    QString label;
    bool danger = false;
    bool operator==(const ChatMenuEntry &) const = default;
};
// The entries offered for `chat`, in order; `muted` as the row shows it.
QList<ChatMenuEntry> chatMenuEntries(const Chat &chat, bool muted);
// A chat counts as pinned above 0; the label and the value sent follow that one rule.
bool isPinned(const Chat &chat);
// The value of "pinned" the pin entry sends.
bool pinValueToSend(const Chat &chat);

// "Mark as read": the message id the read mark goes up to, and whether the server's
// unread mark must be cleared afterwards.
struct MarkReadPlan {
    qint64 maxId = 0;
    bool clearMark = false;
};
MarkReadPlan markReadPlan(const Chat &chat);

// ---- the list and its archive entry ----

// Archived chats with unread messages or the unread mark: the archive badge counts chats.
int archiveBadgeCount(const QList<Chat> &archived);
// The archive entry's second line: the titles of the first three archived chats.
QString archiveSubtitle(const QList<Chat> &archived, const std::function<QString(const Chat &)> &title);

// The connection label and title of the list: "Quorvel" when online.
QString connLabel(ConnState state);
// The narrow title fades only when the state enters or leaves online.
bool titleFades(ConnState from, ConnState to);

enum class HeaderForm { Archive, Wide, NarrowSearch, NarrowTitle };
HeaderForm headerForm(bool archive, bool wide, bool showResults);
// Results show while search mode is on or the field holds any text, blanks included.
bool showResults(bool archive, bool searching, const QString &query);
// The floating "New message" button: narrow main list without results only.
bool showNewMessageButton(bool archive, bool wide, bool showResults);
// Free space after the last row: room for the floating button in the narrow layout.
int listEndPadding(bool wide);

} // namespace chats
