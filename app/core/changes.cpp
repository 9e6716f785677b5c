/*
 * Compares two copies of a record field by field and collects a flag for each group of fields that
 * differs. Both functions are symmetric and keep no state, and equal records give an empty set.
 * One field may raise several flags, because different parts of a view depend on it.
 */
#include "core/changes.h"

#include "core/chat_order.h"
#include "core/models.h"

#include <algorithm>

// The typing and pending flags are not raised here, since no compared field stands for them; a
// writer has to add them itself.
ChatChanges chatChanges(const Chat &a, const Chat &b)
{
    ChatChanges out;
    if (a.title != b.title)
        out |= ChatChange::title;
    if (a.avatar != b.avatar)
        out |= ChatChange::photo;
    if (a.lastMessage != b.lastMessage)
        out |= ChatChange::lastMessage;
    if (a.unread != b.unread || a.unreadMark != b.unreadMark)
        out |= ChatChange::unread;
    if (a.readInboxMax != b.readInboxMax || a.readOutboxMax != b.readOutboxMax || a.deliveredMax != b.deliveredMax)
        out |= ChatChange::readMarks;
    if (a.pinnedCount != b.pinnedCount)
        out |= ChatChange::pins;
    if (a.membersCount != b.membersCount || a.ownerId != b.ownerId)
        out |= ChatChange::members;
    if (a.role != b.role || a.member != b.member || a.permissions != b.permissions)
        out |= ChatChange::role;
    if (a.mutedUntil != b.mutedUntil || a.archived != b.archived || a.pinned != b.pinned)
        out |= ChatChange::settings;
    if (a.draft != b.draft)
        out |= ChatChange::draft;
    if (a.about != b.about || a.username != b.username || a.type != b.type || a.createdAt != b.createdAt
        || a.peerId != b.peerId)
        out |= ChatChange::info;
    if (a.invite != b.invite)
        out |= ChatChange::invite;
    if (a.onlineCount != b.onlineCount)
        out |= ChatChange::online;
    // Overlaps with the settings test on purpose: archiving a chat raises both settings and order,
    // while a change of mute alone raises only settings.
    if (a.pinned != b.pinned || a.archived != b.archived || a.member != b.member || chatActivity(a) != chatActivity(b))
        out |= ChatChange::order;
    return out;
}

UserChanges userChanges(const User &a, const User &b)
{
    UserChanges out;
    if (a.name != b.name || a.deleted != b.deleted)
        out |= UserChange::name;
    if (a.avatar != b.avatar || a.color != b.color)
        out |= UserChange::photo;
    if (a.online != b.online || a.lastSeen != b.lastSeen)
        out |= UserChange::presence;
    if (a.contact != b.contact || a.contactName != b.contactName)
        out |= UserChange::contact;
    // A changed contact name raises contact above and name here, as it also alters the name shown.
    if (a.contactName != b.contactName)
        out |= UserChange::name;
    if (a.blocked != b.blocked)
        out |= UserChange::blocked;
    if (a.username != b.username || a.bio != b.bio)
        out |= UserChange::info;
    return out;
}
