#pragma once
// What a change of a chat's or a user's record touched, as the record's writers find it
// by comparing the record before and after. A view refreshes only what the flags name.

#include <QFlags>
#include <QMetaType>

enum class ChatChange : quint32 {
    title = 1u << 0,       // the title
    photo = 1u << 1,       // the picture
    lastMessage = 1u << 2, // the last message (its text, its reactions, its removal)
    unread = 1u << 3,      // the unread count and the unread mark
    readMarks = 1u << 4,   // how far the chat is read and delivered, both ways
    pins = 1u << 5,        // its pinned messages
    members = 1u << 6,     // how many members it has, and who owns it
    role = 1u << 7,        // the own role, membership and the rights that follow
    settings = 1u << 8,    // the own settings of the chat: muted, archived, pinned in the lists
    draft = 1u << 9,       // the draft
    typing = 1u << 10,     // who types in it
    pending = 1u << 11,    // its pending messages
    order = 1u << 12,      // its place in the lists
    info = 1u << 13,       // description, public name, kind, creation date
    invite = 1u << 14,     // the invite link
    online = 1u << 15,     // how many members are online now
};
Q_DECLARE_FLAGS(ChatChanges, ChatChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(ChatChanges)

inline constexpr ChatChanges allChatChanges = ChatChanges::fromInt((1u << 16) - 1);

enum class UserChange : quint32 {
    name = 1u << 0,     // the name, or the account's removal, which shows in its place
    photo = 1u << 1,    // the picture and the colour
    presence = 1u << 2, // online, last seen
    contact = 1u << 3,  // in the contacts, and under which name (which also names the user)
    blocked = 1u << 4,  // blocked by the own account
    info = 1u << 5,     // the public name and the bio
};
Q_DECLARE_FLAGS(UserChanges, UserChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(UserChanges)

inline constexpr UserChanges allUserChanges = UserChanges::fromInt((1u << 6) - 1);

Q_DECLARE_METATYPE(ChatChanges)
Q_DECLARE_METATYPE(UserChanges)
