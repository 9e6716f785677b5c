#pragma once
// The rules of the pages that look people and chats up: who counts as known, when the
// server is asked for people, which people each page lists and in which order, and which
// chats the chat picker offers.

#include "core/format.h"
#include "core/models.h"
#include "core/ordered_map.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QClient;

namespace pickers {

inline constexpr int kPeopleSearchDebounceMs = 350;
inline constexpr int kPeopleSearchMinUnits = 3;

// The people the user already knows: the peers of the main list's private chats in that
// list's order, then the contacts in the order the users map holds them. Nobody twice,
// no deleted user, never `self`; missing peers are skipped.
QList<User> knownPeople(const QList<Chat> &mainChats, const OrderedMap<qint64, User> &users, qint64 self);
QList<User> knownPeople(const QClient &client);

// The server is asked for people when the trimmed query, less its first "@", has at
// least three UTF-16 units.
bool wantsPeopleSearch(const QString &trimmedQuery);

// The display name or the username, lower-cased, contains the needle (searchNeedle of
// the field); an empty needle matches everybody.
bool personMatches(const User &user, const QString &displayName, const QString &needle);

// The people the picker never offers: the excluded ones and everybody the user blocked
// (the server refuses to add them), as the users map holds them.
QSet<qint64> pickerExcluded(const QSet<qint64> &excluded, const OrderedMap<qint64, User> &users);
// The people picker's local rows: the known people less the excluded ones, filtered by
// the needle, in the known order (not sorted).
QList<User> pickerLocalPeople(const QList<User> &known, const QSet<qint64> &excluded, const QString &needle,
                              const format::NameFn &name);
// `people` less those whose id is among `taken`.
QList<User> withoutPeople(const QList<User> &people, const QList<User> &taken);
// Its found rows: the server's people less the local rows, the excluded and self.
QList<User> pickerFoundPeople(const QList<User> &found, const QList<User> &local, const QSet<qint64> &excluded,
                              qint64 self);

// ---- the chat picker ----------------------------------------------------------------------

// The field's text trimmed and lower-cased; an "@" stays.
QString chatNeedle(const QString &fieldText);
// The first chat of type "saved" in the map's order.
std::optional<Chat> savedChat(const OrderedMap<qint64, Chat> &chats);
// Whether a message can go to the chat: it lets the user send (Chat::canSend), and a
// private chat's peer, as far as the client holds the record, is neither deleted nor
// blocked by the user (the server refuses both).
bool canSendTo(const Chat &chat, const std::optional<User> &peer);
// The peer record of a private chat, when the client holds one.
using PeerLookup = std::function<std::optional<User>(qint64 userId)>;
// The main chats the user can send to (canSendTo; the saved chat left out), then the
// archived ones the user can send to; with a needle only those whose lower-cased title
// contains it.
QList<Chat> chatCandidates(const QList<Chat> &mainChats, const QList<Chat> &archivedChats, const QString &needle,
                           const std::function<QString(const Chat &)> &title, const PeerLookup &peer = {});
// The saved row shows for no needle, or one that the current language's "saved
// messages" contains.
bool showsSavedRow(const QString &needle);
// A candidate's second line: the peer's presence for a private chat (a blank record when
// the peer is unknown), subscribers for a channel, members for any other.
QString chatSubtitle(const Chat &chat, const std::optional<User> &peer);

// One row of the chat picker: the saved row, or a candidate.
struct ChatPickerRow {
    bool saved = false;
    std::optional<Chat> chat; // the candidate; for the saved row the saved chat, when there is one
};
QList<ChatPickerRow> chatPickerRows(const std::optional<Chat> &saved, const QList<Chat> &candidates,
                                    const QString &needle);

// ---- texts ----------------------------------------------------------------------------------
QString nameOrUsernameHint();
QString foundByUsernameText();
QString findByUsernameText();

} // namespace pickers
