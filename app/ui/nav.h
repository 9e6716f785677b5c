#pragma once
// The open chat and the routines that open chats, profiles and links for every screen.
//
// The open chat is not a page that screens push: it is `Nav::chat()`, which the shell
// shows as the right pane (wide) or as the page over the chat list (narrow). Links in the
// app's own scheme and web links on the public host resolve through the server and open
// inside the app; anything else leaves the app only for the web and mail schemes.

#include "core/models.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;
namespace common {
class RouteStack;
}

// A request to bring one message of a chat into view. The sequence number makes two
// requests for the same message two different values.
struct NavFocus {
    qint64 chatId = 0;
    qint64 messageId = 0;
    qint64 seq = 0;
    bool operator==(const NavFocus &) const = default;
};

class Nav : public QObject {
    Q_OBJECT
public:
    explicit Nav(QObject *parent = nullptr);

    std::optional<qint64> chat() const { return _chat; }
    std::optional<NavFocus> focus() const { return _focus; }
    // Both notify only when the value differs.
    void setChat(std::optional<qint64> chatId);
    void setFocus(std::optional<NavFocus> focus);

    // Takes the root stack back to its first page (closing cards, dialogs and menus),
    // then shows the chat; with a message id also asks for that message.
    void openChat(qint64 chatId, std::optional<qint64> messageId = std::nullopt);
    void closeChat() { setChat(std::nullopt); }

    // The root route stack; set by the root view.
    void setRootStack(common::RouteStack *stack);
    common::RouteStack *rootStack() const;

    // Hands a link to the operating system; false when that failed. Tests replace it.
    std::function<bool(const QUrl &)> openExternally;

Q_SIGNALS:
    void chatChanged(std::optional<qint64> chatId);
    void focusChanged();

private:
    std::optional<qint64> _chat;
    std::optional<NavFocus> _focus;
    qint64 _seq = 0;
    QPointer<common::RouteStack> _root;
};

namespace nav {

// What a link names. At most one of the three is used, in this order: username, invite,
// chat invite. `valid` is false for a text that does not parse as a link; `ownScheme`
// tells a "qvrl" link, which never leaves the app.
struct ParsedLink {
    bool valid = false;
    bool ownScheme = false;
    QString username;
    QString invite;
    QString chatInvite;
    QUrl url;
    bool operator==(const ParsedLink &o) const
    {
        return valid == o.valid && ownScheme == o.ownScheme && username == o.username && invite == o.invite
                && chatInvite == o.chatInvite;
    }
    bool resolvesInApp() const { return !username.isEmpty() || !invite.isEmpty() || !chatInvite.isEmpty(); }
};

// Reads a link against the server's public URL. The path is split while still encoded
// and each segment decoded after, so an encoded "/" stays inside its segment; a trailing
// slash makes a third, empty segment.
ParsedLink parseLink(const QString &text, const QString &publicUrl);

inline const char *kCouldNotOpen = "Could not open the link";

// The user's profile, or the saved chat for the user's own id.
QCoro::Task<> openUser(QWidget *context, UiContext ctx, qint64 userId);
// The private chat with a user (0: the saved chat), created on the server when missing.
QCoro::Task<> openChatWith(QWidget *context, UiContext ctx, qint64 userId);
// Opens a link from a message or the shared-media list.
QCoro::Task<> openLink(QWidget *context, UiContext ctx, QString text);
// Joins a chat by its invite token after asking; server errors reach the caller.
QCoro::Task<> _joinByInvite(QWidget *context, UiContext ctx, QString token);

// The join confirmation's texts for a chat.
QString joinText(const Chat &chat);
QString joinButton(const Chat &chat);

} // namespace nav
