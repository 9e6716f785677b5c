/*
 * Holds the shell's decisions as functions of their arguments, with no stored state, next to the
 * texts it shows. incoming() picks sound, banner or desktop notification for a message, and
 * incomingShowsText() repeats its conditions to tell whether a banner or notification would
 * result, so the two must change together.
 */
#include "shell_rules.h"

#include "core/format.h"

#include <QRegularExpression>
#include <QtMath>

#include <algorithm>

namespace shell {

Page choosePage(bool loggedIn, bool needsName)
{
    // Login is checked first, so needsName has no effect while logged out.
    if (!loggedIn)
        return Page::Startup;
    if (needsName)
        return Page::Welcome;
    return Page::Chats;
}

bool isWide(int width) { return width >= kWideWidth; }

// A third of the window, roughly: 1000 px gives 330 before the limits apply.
int listPaneWidth(int width) { return std::clamp(qRound(0.33 * width), kListMin, kListMax); }

QString firstWord(const QString &name)
{
    // Trimming first keeps a leading blank from yielding an empty word. " Anna Smith" gives
    // "Anna"; an empty name stays empty.
    const QString trimmed = name.trimmed();
    const qsizetype blank = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    return blank < 0 ? trimmed : trimmed.left(blank);
}

IncomingOutcome incoming(const IncomingInput &in)
{
    IncomingOutcome out;
    if (in.muted || !in.notifications)
        return out;
    if (in.visible && in.focused) {
        // Set before the open-chat check, so a message in the open chat can still sound.
        out.sound = !in.silent && in.inAppSounds;
        if (in.openChat)
            return out;
        if (!in.wide && !in.silent) {
            out.banner = true;
            // The banner uses the sender's first word, while the desktop notification below
            // carries the full name.
            out.bannerPreview = in.group ? firstWord(in.sender) + QStringLiteral(": ") + in.preview : in.preview;
        }
        return out;
    }
    // In the background a silent message produces nothing at all; n.silent below depends only on
    // the notifySound setting.
    if (in.silent)
        return out;
    Notification n;
    n.title = in.title;
    // With previews off the body reveals neither sender nor text, but the title is still passed
    // on.
    if (!in.notifyPreview)
        n.body = format::tr(QStringLiteral("Новое сообщение"), QStringLiteral("New message"));
    else if (in.group)
        n.body = in.sender + QStringLiteral(": ") + in.preview;
    else
        n.body = in.preview;
    n.silent = !in.notifySound;
    out.notification = n;
    return out;
}

bool incomingShowsText(const IncomingInput &in)
{
    if (in.muted || !in.notifications || in.silent)
        return false;
    if (in.visible && in.focused)
        return !in.openChat && !in.wide;
    return true;
}

QString disconnectTitle()
{
    return format::tr(QStringLiteral("Устройство отключено от аккаунта"),
                      QStringLiteral("This device was disconnected"));
}

QString disconnectText()
{
    return format::tr(QStringLiteral("Его отключили с другого устройства. Здесь создан новый пустой аккаунт. "
                                     "Чтобы вернуться в прежний, привяжите это устройство кодом."),
                      QStringLiteral("It was disconnected from another device. A new empty account was created "
                                     "here. To get back, link this device with a code."));
}

QString disconnectButton() { return format::tr(QStringLiteral("Понятно"), QStringLiteral("OK")); }

QString deviceLinkedText(const QString &deviceName)
{
    // The name is joined in, not filled in with arg(), so a "%1" inside it stays as typed.
    return format::tr(QStringLiteral("К аккаунту привязано устройство «") + deviceName
                              + QStringLiteral("». Если это не вы — отключите его в Настройки → Устройства."),
                      QStringLiteral("Device “") + deviceName
                              + QStringLiteral("” was linked to your account. If this was not you, disconnect it in "
                                               "Settings → Devices."));
}

} // namespace shell
