#pragma once
// The rules of the new-chat page, the group and channel forms and the personal link
// page: which people the new-chat page lists, what the group summary says, how long the
// fields may be, what a creation reply means and which link the personal page shows.

#include "core/format.h"
#include "core/models.h"

#include <QList>
#include <QString>

#include <optional>

namespace new_chat {

inline constexpr int kGroupCardHeight = 560;
inline constexpr int kTitleMax = 128;
inline constexpr int kAboutMax = 500;
inline constexpr int kUsernameMax = 32;

// The new-chat page's local rows: the known people filtered by the needle, sorted by the
// lower-cased display name unit by unit (no locale collation).
QList<User> newChatLocalPeople(const QList<User> &known, const QString &needle, const format::NameFn &name);
// Its found rows: the server's people less the local rows; the user's own account stays
// (its row opens the saved chat).
QList<User> newChatFoundPeople(const QList<User> &found, const QList<User> &local);

// The line under the group's name: for nobody picked the note that the user is alone for
// now, else the member count (the user included), ": ", "you" and the picked names in
// picking order, joined by ", ".
QString groupSummary(const QList<qint64> &pickedIds, const format::NameFn &name);

QString emptyGroupNameText();
QString emptyChannelNameText();
QString skippedNoticeText();

// ---- the personal link ----------------------------------------------------------------------

// The link made from the username: the public URL, "/u/" and the name, nothing added or
// taken away; nothing without a username.
std::optional<QString> usernameLink(const std::optional<User> &me, const QString &publicUrl);
// The explanation under the link, with or without a username.
QString linkExplanation(const QString &username);

} // namespace new_chat
