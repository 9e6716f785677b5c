#pragma once
// The shell's decisions, apart from its widgets: which page shows, how wide the list pane
// is, and what an incoming message gives (a sound, a banner, a desktop notification).

#include <QString>

#include <functional>
#include <optional>

namespace shell {

// Timings a test would otherwise wait for.
struct Timings {
    int bannerMs = 4000;     // how long a banner stays
    int bannerSlideMs = 220; // its slide and fade in
};

enum class Page { Startup, Welcome, Chats };
Page choosePage(bool loggedIn, bool needsName);

inline constexpr int kWideWidth = 760;
inline constexpr int kListMin = 300;
inline constexpr int kListMax = 400;
bool isWide(int width);
// 0.33 × the width, kept within 300..400.
int listPaneWidth(int width);

// What the incoming-message steps look at.
struct IncomingInput {
    bool muted = false;
    bool notifications = true; // the preference "notifications"
    bool notifyPreview = true;
    bool notifySound = true;
    bool inAppSounds = true;
    bool visible = true; // the client counts the window as shown
    bool focused = true; // and it is the foreground window
    bool wide = true;
    bool openChat = false; // the message's chat is the open chat
    bool silent = false;   // applied by a catch-up
    bool group = false;
    QString title;   // the chat's title
    QString sender;  // the sender's full name
    QString preview; // the message preview
};

struct Notification {
    QString title;
    QString body;
    bool silent = false;
    bool operator==(const Notification &) const = default;
};

struct IncomingOutcome {
    bool sound = false;
    bool banner = false;
    QString bannerPreview; // in a group it begins with the sender's first word
    std::optional<Notification> notification;
};

IncomingOutcome incoming(const IncomingInput &in);
// Whether incoming() can show any of the texts (title, sender, preview) for these flags:
// a catch-up's silent messages, a muted chat or the open chat need none, so nobody
// builds them.
bool incomingShowsText(const IncomingInput &in);

// The first word of a name (the whole name when it has no blank).
QString firstWord(const QString &name);

QString disconnectTitle();
QString disconnectText();
QString disconnectButton();
QString deviceLinkedText(const QString &deviceName);

} // namespace shell
