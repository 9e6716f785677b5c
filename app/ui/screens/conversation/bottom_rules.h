#pragma once
// The bottom area's rules as plain functions: whether the composer or a one-line panel
// shows under the list, the panel's text, whether it is a button, and what its click does.

#include "core/models.h"

#include <QString>

#include <optional>

namespace conversation {

enum class BottomPanel { Composer, Subscribe, JoinGroup, Mute, Unmute, ReadOnly, Deleted, Unblock };

// The first matching case wins: not a member, a channel for a non-admin, a group where
// the user cannot send, a private chat whose held peer is deleted or blocked.
BottomPanel bottomPanel(const Chat &chat, const std::optional<User> &peer);
// The panel's text or button label (empty for the composer).
QString panelText(BottomPanel panel);
bool panelIsButton(BottomPanel panel);

// What a click on the panel's button asks of the core: join the chat, mute or unmute it
// (through the mute sheet), unblock the peer; None for a panel that is only a text.
enum class PanelAction { None, Join, ToggleMute, Unblock };
PanelAction panelAction(BottomPanel panel);

} // namespace conversation
