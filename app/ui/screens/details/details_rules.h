#pragma once
// The details pages' rules as plain functions: what the group or channel page shows for
// the viewer's role, the header's count line, what the profile page shows, the member
// menu by role, how member pages join the list, and the texts built from counts and names.

#include "core/changes.h"
#include "core/models.h"

#include <QFlags>
#include <QList>
#include <QString>

#include <optional>

namespace details {

// Which parts of a group's or channel's page show.
struct ChatDetailsView {
    bool edit = false;      // the pencil in the title bar
    bool actions = false;   // the row of action tiles (mute, media, ...)
    bool add = false;       // the "Add" tile
    bool link = false;      // the "Link" tile
    bool members = false;   // the member section
    bool deleteRow = false; // delete or leave
    bool join = false;      // "Join group" / "Subscribe"
    bool leaveKeep = false; // the owner's "Leave … (keep it)"
    bool operator==(const ChatDetailsView &) const = default;
};
ChatDetailsView chatDetailsView(const Chat &chat);
// The parts of a group's or channel's page that are drawn again after a change.
enum class ChatDetailsPart : quint8 {
    bar = 1u << 0,     // the title ("Group", "Channel") and the pencil
    header = 1u << 1,  // photo, title and the count line
    tiles = 1u << 2,   // the action tiles and the mute tile's state
    rows = 1u << 3,    // description, public link, delete, join, leave
    members = 1u << 4, // whether the member section shows
};
Q_DECLARE_FLAGS(ChatDetailsParts, ChatDetailsPart)
inline constexpr ChatDetailsParts allChatDetailsParts = ChatDetailsParts::fromInt((1u << 5) - 1);
// What a change of the chat draws again on its page; what the page does not show
// (messages, unread counts, drafts, typing, ...) draws nothing.
ChatDetailsParts chatDetailsParts(ChatChanges changes);
QString chatDetailsTitle(const Chat &chat);    // "Channel" or "Group"
QString chatDetailsSubtitle(const Chat &chat); // counts, with ", N online" from 2 online
QString joinLabel(const Chat &chat);
QString leaveKeepLabel(const Chat &chat);
QString membersHeading(const Chat &chat);

// Which parts of a user's profile show.
struct ProfileView {
    bool actions = false;     // Message, and Mute / Media when a private chat exists
    bool chatActions = false; // Mute and Media
    bool profileName = false; // the user's own name under a contact name
    bool username = false;
    bool bio = false;
    bool contactRows = false;
    bool removeContact = false;
    bool blockRow = false;
    bool deleteChat = false;
    bool operator==(const ProfileView &) const = default;
};
ProfileView profileView(const User &user, bool hasPrivateChat);
// The parts of a user's profile that are drawn again after a change.
enum class ProfilePart : quint8 {
    header = 1u << 0, // photo, name, presence
    tiles = 1u << 1,  // Message, Mute (with its state), Media
    rows = 1u << 2,   // profile name, username, bio, the contact and block rows, delete
    common = 1u << 3, // the groups in common
};
Q_DECLARE_FLAGS(ProfileParts, ProfilePart)
inline constexpr ProfileParts allProfileParts = ProfileParts::fromInt((1u << 4) - 1);
// What a change of the user draws again on their profile.
ProfileParts profileParts(UserChanges changes);
// What a change of the private chat with the user draws again; `chatCameOrWent` when the
// chat has just appeared or gone (Mute, Media and "Delete chat" show with it).
ProfileParts profileParts(ChatChanges changes, bool chatCameOrWent);

// The member menu by the viewer's role; empty on the viewer's own row.
enum class MemberAction { Profile, Message, MakeAdmin, DismissAdmin, TransferOwnership, Remove };
QList<MemberAction> memberMenu(const Chat &chat, const Member &member, qint64 myId);
QString memberActionLabel(MemberAction action, const Chat &chat);
// "owner" / "admin" at the row's end; empty for plain members.
QString roleBadge(const QString &role);

// A fetched member page joined to the list: replacing, or appended without the members
// already listed (two quick "Show more" presses ask for the same offset).
QList<Member> mergeMembers(const QList<Member> &listed, const QList<Member> &page, bool append);
// A full page means there may be more.
bool moreMembers(int pageSize);

QString transferText(const QString &name);
QString skippedText(int count);
QString blockText(const QString &name);
// The public link of a username, without a doubled slash.
QString publicLink(const QString &publicUrl, const QString &username);

} // namespace details

Q_DECLARE_OPERATORS_FOR_FLAGS(details::ChatDetailsParts)
Q_DECLARE_OPERATORS_FOR_FLAGS(details::ProfileParts)
