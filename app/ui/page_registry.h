#pragma once
// Every secondary page is described by a value and opened through one registry. Each area
// registers the pages it owns (its `registerPages` in `<area>/<area>_pages.cpp`), so a screen
// opens another area's page by describing it, never by building its widgets.
//
// The shell's panes (the chat list, the open conversation, the welcome page) are made the
// same way, by the area that owns each, so the shell never builds another area's screen.
//
// An opener decides how its page is shown (a card through common::openPage, a push on the
// root stack for the media viewer) and completes when the page has gone, with what the page
// gave through common::closePage (an empty std::any otherwise).

#include "core/models.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <any>
#include <functional>
#include <variant>

class QWidget;

namespace pages {

// The details of a chat as its type asks: the saved chat's shared media, a private chat's
// user profile, a group's or channel's details page.
struct ChatInfo {
    qint64 chatId = 0;
};
struct ChatDetails {
    qint64 chatId = 0;
};
struct UserProfile {
    qint64 userId = 0;
};
struct Members {
    qint64 chatId = 0;
};
struct ChatEditor {
    qint64 chatId = 0;
};
struct InviteLink {
    qint64 chatId = 0;
};
struct SharedMedia {
    qint64 chatId = 0;
};

// One picture or clip of the viewer's album and the message carrying it.
struct ViewerItem {
    MessagePtr message;
    Media media;
};
// The full-screen media viewer. Each callback, when given, receives the shown item's
// message after the viewer has asked to close.
struct MediaViewer {
    QList<ViewerItem> items;
    int initialIndex = 0;
    std::function<void(MessagePtr)> onForward;
    std::function<void(MessagePtr)> onDelete;
    std::function<void(MessagePtr)> onShowInChat;
};

// Choosing one chat (the saved chat first, then the chats the user can send to) under
// `title`; gives the chosen Chat.
struct ChatPicker {
    QString title;
};
// Choosing several people under `pageTitle`: the people the user knows (less the excluded
// ones) and people found by username; gives the chosen ids in the order they were chosen
// (a QList<qint64>), at least `minSelection` of them, once `confirmLabel` is pressed.
struct UserPicker {
    QString pageTitle;
    QSet<qint64> excludedUserIds;
    QString confirmLabel;
    int minSelection = 0;
};

// The settings hub and the pages it leads to, each a section of the settings table named
// by its id ("devices", "blocked", ...); an id the table does not know opens nothing.
struct Settings {};
struct SettingsPage {
    QString section;
};
// The pages of the chat list's menu: a new chat with a person, a new group (its members
// first, then its name), a new channel; and the archived chats as a page of their own.
struct NewChat {};
struct NewGroup {};
struct NewChannel {};
struct Archive {};
// "I already have an account": joining an account with a code from another device.
struct EnterCode {};
// The user's own link and QR code.
struct MyLink {};

using Page = std::variant<ChatInfo, ChatDetails, UserProfile, Members, ChatEditor, InviteLink, SharedMedia, MediaViewer,
                          Settings, SettingsPage, EnterCode, MyLink, ChatPicker, UserPicker, NewChat, NewGroup,
                          NewChannel, Archive>;

using Opener = std::function<QCoro::Task<std::any>(QWidget *context, UiContext ctx, const Page &page)>;

// The panes the shell places: the chat list, the conversation of one chat (embedded: the
// right pane of the wide layout, else a page of its own), the welcome page of an account
// that has no name yet.
struct ChatList {};
struct Conversation {
    qint64 chatId = 0;
    bool embedded = false;
};
struct Welcome {};

using Pane = std::variant<ChatList, Conversation, Welcome>;
using PaneMaker = std::function<QWidget *(UiContext ctx, const Pane &pane)>;

class Registry {
public:
    // Registers the opener of one kind of page; a later registration of the same kind
    // replaces the earlier (tests put their own in).
    template<typename T>
    void add(std::function<QCoro::Task<std::any>(QWidget *context, UiContext ctx, T page)> opener)
    {
        _openers[Page(T{}).index()] = [opener = std::move(opener)](QWidget *context, UiContext ctx, const Page &page) {
            return opener(context, std::move(ctx), std::get<T>(page));
        };
    }
    // A page that opens as a card (wide) or a full page (narrow) of `height`.
    template<typename T>
    void addCard(std::function<QWidget *(UiContext ctx, const T &page)> make, int height = 0)
    {
        add<T>([make = std::move(make), height](QWidget *context, UiContext ctx, T page) {
            return openCard(context, make(ctx, page), height);
        });
    }

    // Registers the maker of one kind of pane; as with pages, a later one replaces the earlier.
    template<typename T>
    void addPane(std::function<QWidget *(UiContext ctx, const T &pane)> make)
    {
        _makers[Pane(T{}).index()] = [make = std::move(make)](UiContext ctx, const Pane &pane) {
            return make(std::move(ctx), std::get<T>(pane));
        };
    }

    bool has(const Page &page) const { return _openers.contains(page.index()); }
    // The pane's widget, for the caller to own; a kind nobody registered is logged and
    // gives null.
    QWidget *make(UiContext ctx, const Pane &pane) const;
    // Opens the page; a kind nobody registered is logged and gives nothing.
    QCoro::Task<std::any> open(QWidget *context, UiContext ctx, Page page) const;

private:
    static QCoro::Task<std::any> openCard(QWidget *context, QWidget *page, int height);
    QHash<size_t, Opener> _openers;
    QHash<size_t, PaneMaker> _makers;
};

// Through the registry the context carries; without one nothing opens.
QCoro::Task<std::any> open(QWidget *context, const UiContext &ctx, Page page);
// The same for a caller that does not wait for the page to close.
void show(QWidget *context, const UiContext &ctx, Page page);
// A pane through the context's registry; null without one.
QWidget *make(const UiContext &ctx, const Pane &pane);

} // namespace pages
