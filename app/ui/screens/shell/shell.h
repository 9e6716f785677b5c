#pragma once
// The home page of the root view for the whole run. It shows the start page until the
// client is logged in, the welcome page while the account has no name, and otherwise the
// chat list with the open chat: side by side from 760 px, as a page stack below. It turns
// the client's events into toasts, the disconnect dialog, banners, sounds and desktop
// notifications, and connects the desktop services to the client.

#include "core/client.h"
#include "ui/screens/shell/shell_banner.h"
#include "ui/page_registry.h"
#include "ui/screens/shell/shell_rules.h"
#include "ui/widgets/common.h"
#include "ui/ui_context.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;
class Desktop;
namespace shell {
class StartupScreen;
}
namespace common {
class RouteStack;
class Route;
} // namespace common

// What the shell asks of the desktop services; tests give a fake.
class ShellDesktop {
public:
    virtual ~ShellDesktop() = default;
    virtual bool visible() const = 0;
    virtual bool focused() const = 0;
    virtual void setUnread(int count) = 0;
    virtual void notify(const shell::Notification &n, qint64 chatId) = 0;
    virtual void setOnOpenChat(std::function<void(qint64)> hook) = 0;
    virtual void setOnActive(std::function<void(bool)> hook) = 0;
};

// The running program's desktop services behind that interface.
class DesktopShell : public ShellDesktop {
public:
    explicit DesktopShell(Desktop &desktop) : _desktop(desktop) {}
    bool visible() const override;
    bool focused() const override;
    void setUnread(int count) override;
    void notify(const shell::Notification &n, qint64 chatId) override;
    void setOnOpenChat(std::function<void(qint64)> hook) override;
    void setOnActive(std::function<void(bool)> hook) override;

private:
    Desktop &_desktop;
};

struct ShellServices {
    ShellDesktop *desktop = nullptr;
    std::function<void()> incomingSound;
    // The "sent" sound of the composer (the preference is the composer's to check).
    std::function<void()> sentSound;
    // The media clean-up of the run; runs once, when the shell is created.
    std::function<void()> cleanup;
};

class Shell : public QWidget {
    Q_OBJECT
public:
    // The panes come from the context's page registry.
    Shell(UiContext ctx, ShellServices services, shell::Timings timings = {}, QWidget *parent = nullptr);
    ~Shell() override;

    shell::Page page() const { return _page; }
    QWidget *pageWidget() const;
    bool wideLayout() const { return _wide; }
    // The list pane of the wide layout, the page stack of the narrow one (null while absent).
    common::RouteStack *sideNav() const { return _sideNav; }
    common::RouteStack *narrowNav() const { return _narrowNav; }
    QWidget *listPane() const { return _listPane; }
    // The conversation widget shown now, or null (the empty right pane or none open).
    QWidget *chatWidget() const { return _chatWidget; }
    QWidget *noChat() const { return _noChat; }
    shell::Banner *banner() const { return _banner; }
    bool disconnectDialogShowing() const { return _disconnectShowing; }
    int lastUnread() const { return _lastUnread; }

    // The UI language changed: the pages are made again, so every text is in it.
    void retranslate();

    void _onChat();
    void _onDialogs();
    void _onEvent(const AppEvent &event);
    void _incoming(const IncomingMessage &event);
    void _showBanner(const Chat &chat, const Message &message, const QString &preview);

Q_SIGNALS:
    // The chat layout was painted for the first time (start-up measurements wait for it).
    void chatLayoutPainted();

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshPage();
    void buildLayout(bool wide);
    void layoutWide();
    void syncChat();
    void placeChat();
    std::optional<qint64> openChat() const;
    void removeBanner();
    void showDisconnectDialog();
    // The pane from the registry; an empty widget when it has none of that kind.
    QWidget *makePane(const pages::Pane &pane) const;

    UiContext _ctx;
    ShellServices _services;
    shell::Timings _timings;

    QStackedLayout *_stack;
    shell::Page _page = shell::Page::Startup;
    bool _pageChosen = false;
    shell::StartupScreen *_startup = nullptr;
    QPointer<QWidget> _welcome;
    QWidget *_chats = nullptr; // the chat layout's host

    bool _wide = false;
    bool _built = false;
    // Placing the open chat; a call meanwhile asks for another pass.
    bool _placingChat = false;
    bool _placeAgain = false;
    QPointer<common::RouteStack> _sideNav;
    QPointer<common::RouteStack> _narrowNav;
    QPointer<QWidget> _listPane;
    QPointer<QWidget> _divider;
    QPointer<QWidget> _rightPane;
    QPointer<QWidget> _noChat;
    QPointer<QWidget> _chatWidget;
    std::optional<qint64> _shownChat;
    QPointer<common::Route> _chatRoute;
    QPointer<common::Route> _chatsRoute;

    QPointer<shell::Banner> _banner;
    QTimer _bannerTimer;
    bool _disconnectShowing = false;
    QPointer<common::Route> _disconnectRoute;
    int _lastUnread = -1;
    bool _layoutPainted = false;
};
