/*
 * Decides from a chat's record, and the peer's in a private chat, what stands under the message
 * list, and maps that choice to its text and click action. The functions keep no state, so the
 * same input gives the same panel.
 */
#include "bottom_rules.h"

#include "core/format.h"

namespace conversation {

BottomPanel bottomPanel(const Chat &chat, const std::optional<User> &peer)
{
    if (!chat.member)
        return chat.isChannel() ? BottomPanel::Subscribe : BottomPanel::JoinGroup;
    // Comes after the membership test, so it concerns members: a muted channel offers Unmute to a
    // plain subscriber, while an admin falls through to the composer.
    if (chat.isChannel() && !chat.isAdmin())
        return chat.muted() ? BottomPanel::Unmute : BottomPanel::Mute;
    if (chat.isGroup() && !chat.canSend())
        return BottomPanel::ReadOnly;
    // Without a peer record the composer shows. Deleted is tested before blocked, so a blocked
    // account that was deleted offers no Unblock.
    if (chat.type == u"private" && peer) {
        if (peer->deleted)
            return BottomPanel::Deleted;
        if (peer->blocked)
            return BottomPanel::Unblock;
    }
    return BottomPanel::Composer;
}

QString panelText(BottomPanel panel)
{
    switch (panel) {
    case BottomPanel::Composer:
        return {};
    case BottomPanel::Subscribe:
        return format::tr(QStringLiteral("Подписаться"), QStringLiteral("Subscribe"));
    case BottomPanel::JoinGroup:
        return format::tr(QStringLiteral("Вступить в группу"), QStringLiteral("Join group"));
    case BottomPanel::Mute:
        return format::tr(QStringLiteral("Отключить звук"), QStringLiteral("Mute"));
    case BottomPanel::Unmute:
        return format::tr(QStringLiteral("Включить звук"), QStringLiteral("Unmute"));
    case BottomPanel::ReadOnly:
        return format::tr(QStringLiteral("В этой группе пишут только администраторы"),
                          QStringLiteral("Only admins can send messages here"));
    case BottomPanel::Deleted:
        return format::tr(QStringLiteral("Этот аккаунт удалён"), QStringLiteral("This account was deleted"));
    case BottomPanel::Unblock:
        return format::tr(QStringLiteral("Разблокировать"), QStringLiteral("Unblock"));
    }
    // Reached only by a value outside the enumerators, since each one has its case above.
    return {};
}

// Derived from the action, so a panel is a button exactly when its click does something.
bool panelIsButton(BottomPanel panel) { return panelAction(panel) != PanelAction::None; }

PanelAction panelAction(BottomPanel panel)
{
    switch (panel) {
    case BottomPanel::Subscribe:
    case BottomPanel::JoinGroup:
        return PanelAction::Join;
    case BottomPanel::Mute:
    case BottomPanel::Unmute:
        return PanelAction::ToggleMute;
    case BottomPanel::Unblock:
        return PanelAction::Unblock;
    case BottomPanel::Composer:
    case BottomPanel::ReadOnly:
    case BottomPanel::Deleted:
        return PanelAction::None;
    }
    return PanelAction::None;
}

} // namespace conversation
