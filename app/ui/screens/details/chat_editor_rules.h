#pragma once
// What the chat editor shows to whom and what its save sends: only what differs from the
// chat as it was when the editor opened, and a group admin's whole permissions always.

#include "core/ops/chats.h"
#include "core/models.h"

#include <QString>

namespace details {

inline constexpr int kChatTitleMax = 128;
inline constexpr int kChatAboutMax = 500;
inline constexpr int kChatUsernameMax = 32;

// The editor's fields as the user left them.
struct EditorFields {
    QString title;
    QString about;
    QString username; // as typed, "@" and blanks included
    QString avatar;   // a file id; empty: no photo
    Permissions permissions;
};
EditorFields fieldsOf(const Chat &chat);

// The owner edits the public username; a group's admins edit what members may do.
bool editsUsername(const Chat &chat);
bool editsPermissions(const Chat &chat);

// The username as it would be stored: trimmed, its first "@" gone wherever it stood.
QString storedUsername(const QString &typed);
// The change that the save sends, compared with `original`.
ops::chats::Change editorChange(const Chat &original, const EditorFields &fields);

// The help under the username field: a channel's or a group's.
QString usernameHelp(const Chat &chat);

} // namespace details
