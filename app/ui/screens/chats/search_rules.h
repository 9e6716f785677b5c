#pragma once
// The rules of the chat search: which chats match locally and in which order, when the
// server is asked, how its reply is read, and which sections the results show with the
// duplicates between local and server results taken out.

#include "core/format.h"
#include "core/models.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace chats {

inline constexpr int kSearchDebounceMs = 350;
inline constexpr int kMaxLocalMatches = 20;

// The field's text trimmed and lower-cased, with its first "@" taken out wherever it stands.
QString searchNeedle(const QString &fieldText);
// The server is asked for a trimmed query of at least two UTF-16 units.
bool wantsServerSearch(const QString &trimmedQuery);
// Newest first by this: the later of the last message (or the creation) and the draft.
qint64 searchSortTime(const Chat &chat);

// Member chats (archived ones too) whose title or username contains the needle, newest
// first, pinning ignored; all of them (the caller shows the first 20).
QList<Chat> localMatches(const QList<Chat> &chats, const QString &needle,
                         const std::function<QString(const Chat &)> &title);

// One item of the results list.
struct SearchItem {
    enum class Kind { Section, Chat, Person, PublicChat, Message };
    Kind kind = Kind::Section;
    QString title;            // the section's title
    std::optional<Chat> chat; // Chat and PublicChat; for Message the chat it is in, when known
    std::optional<User> user;
    std::optional<Message> message;
};
// The sections "Chats", "People", "Channels and groups" and "Messages", each with its
// title only when it has items. A found message whose chat `knownChat` does not give
// keeps its section title but takes no row.
QList<SearchItem> searchSections(const QList<Chat> &matches, const QList<User> &foundPeople,
                                 const QList<Chat> &foundChats, const QList<Message> &foundMessages,
                                 const std::function<std::optional<Chat>(qint64 chatId)> &knownChat);

// The prefix of a found message: "You: " or the sender's name and ": "; none for the other
// side of a private chat.
QString foundMessagePrefix(const Message &message, const Chat &chat, qint64 meId, const format::NameFn &userName);
// "@name · 12 members" (or subscribers for a channel).
QString publicChatLine(const Chat &chat);

} // namespace chats
