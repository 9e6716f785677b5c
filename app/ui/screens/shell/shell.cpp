/*
 * Shows one of three pages (startup, welcome, chats) and keeps the chat page in step with the
 * window width and the open chat. Client signals lead to refreshPage, which picks the page, and to
 * syncChat, which puts up the chat Nav names; a chat change in Nav first clears whatever was
 * pushed over the panes. buildLayout makes a wide tree with list and conversation side by side, or
 * a narrow one with a single route stack, and has to run before syncChat can place anything.
 * Client events become toasts, banners, sounds, desktop notifications or the disconnect dialog.
 */
#include "shell.h"

#include "core/app.h"
#include "core/format.h"
#include "core/prefs.h"
#include "platform/desktop.h"
#include "ui/nav.h"
#include "ui/screens/shell/startup_screen.h"
#include "ui/screens/shell/shell_banner.h"
#include "ui/widgets/common.h"
#include "ui/widgets/plain_preview.h"
#include "ui/widgets/shared_views.h"

#include <QPainter>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <QVBoxLayout>

// ---- DesktopShell ----

bool DesktopShell::visible() const { return _desktop.visible(); }
bool DesktopShell::focused() const { return _desktop.focused(); }
void DesktopShell::setUnread(int count) { _desktop.setUnread(count); }
void DesktopShell::notify(const shell::Notification &n, qint64 chatId)
{
    // The desktop's notify is a coroutine; it is spawned because this method is an ordinary
    // function and cannot await it.
    app::spawn(QStringLiteral("async"), _desktop.notify(n.body, chatId, n.silent, n.title));
}
void DesktopShell::setOnOpenChat(std::function<void(qint64)> hook) { _desktop.setOnOpenChat(std::move(hook)); }
void DesktopShell::setOnActive(std::function<void(bool)> hook) { _desktop.setOnActive(std::move(hook)); }

namespace {

// The right pane with no open chat: the logo and a pill on the conversation background.
class NoChat : public QWidget {
public:
    NoChat()
    {
        setObjectName(QStringLiteral("noChat"));
        auto *col = new QVBoxLayout(this);
        // This stretch and the equal one at the end centre the logo and the pill vertically.
        col->addStretch(1);
        _logo = new shared::AppLogo(72);
        col->addWidget(_logo, 0, Qt::AlignHCenter);
        col->addSpacing(16);
        _pill = new common::Label(format::tr(QStringLiteral("Выберите чат, чтобы начать переписку"),
                                             QStringLiteral("Select a chat to start messaging")),
                                  theme::font(14, 500), [](const QColors &c) { return c.pillText; });
        _pill->setContentsMargins(14, 6, 14, 6);
        col->addWidget(_pill, 0, Qt::AlignHCenter);
        col->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(this);
        // Set at paint time, so a switch between light and dark takes effect with the next
        // repaint.
        _logo->setOpacity(c.dark ? 0.9 : 1.0);
        p.fillRect(rect(), c.chatBackground);
        // The label draws only its text; its pill is painted here, behind it. The geometry
        // includes the label's margins, and a radius of half the height makes the ends round: 30
        // high gives a radius of 15.
        const QRectF pill = QRectF(_pill->geometry());
        p.setPen(Qt::NoPen);
        p.setBrush(c.pill);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }

private:
    shared::AppLogo *_logo;
    common::Label *_pill;
};

class Divider : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColors::of(this).divider);
    }
};

// The disconnect dialog's box: title, text and one button.
class AlertBox : public QWidget {
public:
    AlertBox(const QString &title, const QString &text, const QString &button)
    {
        setObjectName(QStringLiteral("disconnectDialog"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(24, 24, 12, 12);
        col->setSpacing(16);
        auto *t = new common::Label(title, theme::font(19, 600), [](const QColors &c) { return c.text; });
        t->setWordWrap(true);
        col->addWidget(t);
        auto *body = new common::Label(text, theme::font(15.5), [](const QColors &c) { return c.textSecondary; });
        body->setWordWrap(true);
        // The column's right margin is only 12, which lets the button sit nearer the edge. These
        // 12 more bring the text to 24, the same as on the left.
        body->setContentsMargins(0, 0, 12, 0);
        col->addWidget(body);
        auto *ok = new common::TextButton(button);
        ok->setObjectName(QStringLiteral("ok"));
        col->addWidget(ok, 0, Qt::AlignRight);
        // Closing the route also runs the result callback set in showDisconnectDialog, which
        // allows a later dialog.
        connect(ok, &QAbstractButton::clicked, this, [this] { common::closeRoute(this); });
    }
    // Both labels wrap, so the height depends on the width; the hint asks the layout for the
    // height at 400.
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};

} // namespace

// ---- Shell ----

Shell::Shell(UiContext ctx, ShellServices services, shell::Timings timings, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _services(std::move(services)), _timings(timings), _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("shell"));
    _stack->setContentsMargins(0, 0, 0, 0);
    _startup = new shell::StartupScreen(_ctx);
    _stack->addWidget(_startup);
    _chats = new QWidget;
    _chats->setObjectName(QStringLiteral("chatLayout"));
    // The filter watches for the first paint of the chat layout, see eventFilter.
    _chats->installEventFilter(this);
    _stack->addWidget(_chats);

    _bannerTimer.setSingleShot(true);
    connect(&_bannerTimer, &QTimer::timeout, this, &Shell::removeBanner);

    // 1-4: the client's notifications, the open chat, the unread count, the events.
    QClient *client = _ctx.client;
    if (client) {
        // The page follows the session (signed in or not), which only the listener list
        // announces.
        connect(client, &QClient::changed, this, [this] {
            // The page comes first, because syncChat does nothing unless the chat page is chosen
            // and built.
            refreshPage();
            syncChat();
        });
        connect(&client->dialogsVersion(), &VersionCounter::changed, this, [this] {
            _onDialogs();
            // The profile save does not notify the listeners: the welcome page must still go.
            refreshPage();
            syncChat();
        });
        connect(client, &QClient::appEvent, this, &Shell::_onEvent);
    }
    if (_ctx.nav)
        connect(_ctx.nav, &Nav::chatChanged, this, &Shell::_onChat);

    // 5-6: the desktop hooks.
    if (ShellDesktop *d = _services.desktop) {
        // The hook is handed to the desktop and may be called after Nav is gone; the guarded
        // pointer makes such a call do nothing.
        QPointer<Nav> navState(_ctx.nav);
        d->setOnOpenChat([navState](qint64 chatId) {
            if (navState)
                navState->openChat(chatId);
        });
        QPointer<QClient> c(client);
        d->setOnActive([c, d](bool report) {
            // Active needs both the report and a visible window: a report of true with the window
            // hidden still gives false.
            if (c)
                c->setActive(report && d->visible());
        });
    }
    // 7: once per run, since the shell is created once.
    if (_services.cleanup)
        _services.cleanup();
    refreshPage();
}

Shell::~Shell()
{
    // The banner is made on the root view, not on the shell, so it would not go with the shell's
    // own children.
    _bannerTimer.stop();
    if (_banner)
        delete _banner;
}

bool Shell::eventFilter(QObject *watched, QEvent *event)
{
    // The flag lets only the first paint with the chat page chosen through. The event itself is
    // passed on, so painting goes ahead as usual.
    if (watched == _chats && event->type() == QEvent::Paint && !_layoutPainted && _page == shell::Page::Chats) {
        _layoutPainted = true;
        // After the paint has finished: the frame is complete by then.
        QMetaObject::invokeMethod(this, &Shell::chatLayoutPainted, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *Shell::makePane(const pages::Pane &pane) const
{
    // A pane that cannot be made becomes an empty widget, so callers can put the result into a
    // layout or route without a null check.
    if (QWidget *made = pages::make(_ctx, pane))
        return made;
    return new QWidget;
}

QWidget *Shell::pageWidget() const { return _stack->currentWidget(); }

std::optional<qint64> Shell::openChat() const
{
    if (!_ctx.nav || !_ctx.client)
        return std::nullopt;
    // A chat counts as open only once the client has it in its list. For an id that is not there
    // yet the shell shows no chat, and the next change of the dialogs tries again through
    // syncChat.
    const auto id = _ctx.nav->chat();
    if (id && _ctx.client->chats().contains(*id))
        return id;
    return std::nullopt;
}

void Shell::refreshPage()
{
    const bool loggedIn = _ctx.client && _ctx.client->loggedIn();
    const bool needsName = _ctx.client && _ctx.client->needsName();
    const shell::Page page = shell::choosePage(loggedIn, needsName);
    // _pageChosen makes the first call go through even if the initial value of _page happens to
    // equal the chosen page.
    if (_pageChosen && page == _page)
        return;
    _pageChosen = true;
    _page = page;
    // The welcome page is thrown away when left, so a later one starts anew. Deletion is put off
    // because this may run inside a call that the page itself set off.
    if (page != shell::Page::Welcome && _welcome) {
        _stack->removeWidget(_welcome);
        _welcome->deleteLater();
        _welcome = nullptr;
    }
    switch (page) {
    case shell::Page::Startup:
        _startup->refresh();
        _stack->setCurrentWidget(_startup);
        break;
    case shell::Page::Welcome:
        if (!_welcome) {
            _welcome = makePane(pages::Welcome{});
            _stack->addWidget(_welcome);
        }
        _stack->setCurrentWidget(_welcome);
        break;
    case shell::Page::Chats:
        _stack->setCurrentWidget(_chats);
        buildLayout(shell::isWide(width()));
        break;
    }
}

void Shell::retranslate()
{
    auto *startup = new shell::StartupScreen(_ctx);
    // The new startup screen is in the stack before the old one is deleted; refreshPage below then
    // selects the current widget again.
    _stack->insertWidget(0, startup);
    _stack->removeWidget(_startup);
    delete _startup;
    _startup = startup;
    if (_welcome) {
        _stack->removeWidget(_welcome);
        _welcome->deleteLater();
        _welcome = nullptr;
    }
    // The chat layout is built again when it is chosen (now, or when it is next shown).
    _built = false;
    // The page itself has not changed, so without this refreshPage would return early and leave
    // the old texts or an empty place.
    _pageChosen = false;
    refreshPage();
}

void Shell::resizeEvent(QResizeEvent *)
{
    if (_page != shell::Page::Chats)
        return;
    const bool wide = shell::isWide(width());
    // Only crossing the wide limit, or a layout not built yet, makes new panes. Other resizes just
    // move the existing ones, so the open conversation widget survives them.
    if (!_built || wide != _wide)
        buildLayout(wide);
    else if (_wide)
        layoutWide();
    else if (_narrowNav)
        _narrowNav->setGeometry(rect());
}

void Shell::buildLayout(bool wide)
{
    // The right tree already stands, so only the chat may need a change.
    if (_built && wide == _wide) {
        syncChat();
        return;
    }
    // The layouts are different trees: the other one's stacks and pages go.
    for (QWidget *w : {(QWidget *)_sideNav, (QWidget *)_narrowNav, (QWidget *)_divider, (QWidget *)_rightPane})
        delete w;
    // These pointers led into the trees just deleted. _shownChat is reset with them, otherwise
    // placeChat would take the open chat for one already on screen.
    _chatWidget = nullptr;
    _noChat = nullptr;
    _listPane = nullptr;
    _chatRoute = nullptr;
    _chatsRoute = nullptr;
    _shownChat.reset();
    // Both flags must be set before syncChat at the end, which returns at once while _built is
    // false and places the chat by _wide.
    _built = true;
    _wide = wide;
    if (wide) {
        _sideNav = new common::RouteStack(_chats);
        _sideNav->setObjectName(QStringLiteral("sideNav"));
        QWidget *list = makePane(pages::ChatList{});
        _listPane = _sideNav;
        _sideNav->push(new common::PageRoute(list));
        _divider = new Divider;
        _divider->setParent(_chats);
        _rightPane = new QWidget(_chats);
        _rightPane->setObjectName(QStringLiteral("rightPane"));
        auto *l = new QVBoxLayout(_rightPane);
        l->setContentsMargins(0, 0, 0, 0);
        // Qt does not show a child added to a parent that is already visible, so each part is
        // shown explicitly.
        _sideNav->show();
        _divider->show();
        _rightPane->show();
        layoutWide();
    } else {
        _narrowNav = new common::RouteStack(_chats);
        _narrowNav->setObjectName(QStringLiteral("narrowNav"));
        _narrowNav->setGeometry(_chats->rect());
        QWidget *list = makePane(pages::ChatList{});
        // Here the list pane is the list widget itself, while in the wide layout it is the whole
        // side stack.
        _listPane = list;
        // Kept so that _onChat can tell the list's own route from pages pushed over it.
        _chatsRoute = new common::PageRoute(list);
        _narrowNav->push(_chatsRoute);
        _narrowNav->show();
    }
    syncChat();
}

void Shell::layoutWide()
{
    if (!_sideNav || !_rightPane)
        return;
    const int w = width();
    const int list = shell::listPaneWidth(w);
    _sideNav->setGeometry(0, 0, list, height());
    _divider->setGeometry(list, 0, 1, height());
    // The line takes one pixel between the panes: at a width of 1000 with a list of 320 the right
    // pane starts at 321 and is 679 wide. The lower bound of 0 keeps a very small window from
    // giving a negative width.
    _rightPane->setGeometry(list + 1, 0, std::max(0, w - list - 1), height());
}

void Shell::syncChat()
{
    if (_page != shell::Page::Chats || !_built)
        return;
    // The conversation that goes hands its draft to the client as it is destroyed, which
    // raises the counters that call this again in the middle of the replacement.
    if (_placingChat) {
        _placeAgain = true;
        return;
    }
    // Restores the flag on every way out, an exception included; a flag left set would block all
    // later calls.
    const QScopedValueRollback<bool> placing(_placingChat, true);
    do {
        // Cleared before the work, so that a request arriving during placeChat is noticed. Going
        // from chat 5 to 7, the end of 5 may call syncChat again; the second pass then finds 7
        // already shown and changes nothing. The loop condition is tested afresh because such a
        // nested call can also change the page or the layout.
        _placeAgain = false;
        placeChat();
    } while (_placeAgain && _page == shell::Page::Chats && _built);
}

void Shell::placeChat()
{
    if (_narrowNav)
        _narrowNav->setGeometry(_chats->rect());
    const std::optional<qint64> open = openChat();
    if (_wide) {
        // The second half matters after a rebuild with no chat open: both ids are empty and so
        // equal, yet the placeholder still has to be made.
        if (open != _shownChat || (!_chatWidget && !_noChat)) {
            // Out of the shell's hands before they go, so nobody reaches a half-destroyed pane.
            QWidget *oldChat = _chatWidget, *oldEmpty = _noChat;
            _chatWidget = nullptr;
            _noChat = nullptr;
            delete oldChat;
            delete oldEmpty;
            QWidget *pane = open ? makePane(pages::Conversation{*open, true}) : new NoChat;
            pane->setParent(_rightPane);
            _rightPane->layout()->addWidget(pane);
            pane->show();
            if (open)
                _chatWidget = pane;
            else
                _noChat = pane;
        }
    } else if (open != _shownChat || (open && !_chatRoute)) {
        // The narrow layout has no placeholder: with no chat open, removing the chat's route
        // simply uncovers the list.
        if (_chatRoute) {
            // Taken away here, not by the user: the open chat must stay as it is.
            _chatRoute->setOnResult({});
            _chatRoute->close();
            _chatRoute = nullptr;
            _chatWidget = nullptr;
        }
        if (open) {
            QWidget *page = makePane(pages::Conversation{*open, false});
            auto *route = new common::PageRoute(page);
            route->setObjectName(QStringLiteral("chat%1").arg(*open));
            const qint64 id = *open;
            QPointer<Nav> navState(_ctx.nav);
            // The user went back: no chat is open any more.
            route->setOnResult([navState, id](std::any) {
                // Closes the chat only if it is still the open one. If the route of chat 5 ends
                // when Nav is already at 8, chat 8 stays open.
                if (navState && navState->chat() == id)
                    navState->closeChat();
            });
            _narrowNav->push(route);
            _chatRoute = route;
            _chatWidget = page;
        }
    }
    // Recorded also when empty, so that the next call can compare against what is on screen now.
    _shownChat = open;
}

void Shell::_onChat()
{
    // Whatever was pushed over the chat list or the conversation goes: dialogs, menus
    // and pages opened on top, narrow stack first.
    for (common::RouteStack *stack : {(common::RouteStack *)_narrowNav, (common::RouteStack *)_sideNav}) {
        if (!stack)
            continue;
        // The bottom route stays in any case. Reaching the chat's or the list's own route ends the
        // loop too, since replacing the chat's route is placeChat's work in the call below.
        while (stack->count() > 1) {
            common::Route *top = stack->top();
            if (top == _chatRoute || top == _chatsRoute)
                break;
            stack->removeRoute(top, {});
        }
    }
    syncChat();
}

void Shell::_onDialogs()
{
    if (!_ctx.client || !_services.desktop)
        return;
    const int unread = _ctx.client->unreadChats();
    // The client's dialogs change far more often than this count may, so the desktop hears only of
    // a new number.
    if (unread == _lastUnread)
        return;
    _lastUnread = unread;
    _services.desktop->setUnread(unread);
}

void Shell::_onEvent(const AppEvent &event)
{
    if (const auto *n = std::get_if<Notice>(&event)) {
        common::toast(this, n->text);
    } else if (std::holds_alternative<AccountReset>(event)) {
        if (_ctx.nav)
            _ctx.nav->closeChat();
        // Back to the first route, but a disconnect dialog already up stays: a second
        // reset must not leave the user with none.
        if (common::RouteStack *root = _ctx.nav ? _ctx.nav->rootStack() : common::RouteStack::root(this)) {
            while (root->count() > 1) {
                const auto &routes = root->routes();
                common::Route *victim = nullptr;
                // Looks from the top down to index 1, since index 0 is the home route, and skips
                // the disconnect dialog. From home, page, dialog, sheet it removes the sheet, then
                // the page, and leaves home and the dialog. The search starts over after each
                // removal because the list has changed.
                for (auto i = routes.size() - 1; i >= 1; --i)
                    if (routes[i] != _disconnectRoute) {
                        victim = routes[i];
                        break;
                    }
                // Only the dialog is left above home. The count is still 2, so without this break
                // the outer loop would not end.
                if (!victim)
                    break;
                root->removeRoute(victim, {});
            }
        }
        if (!_disconnectShowing)
            showDisconnectDialog();
    } else if (const auto *d = std::get_if<DeviceChanged>(&event)) {
        if (d->event == u"linked")
            common::toast(this, shell::deviceLinkedText(d->device.name));
    } else if (const auto *r = std::get_if<ChatRemoved>(&event)) {
        // The removal of a chat that is not open leaves the navigation as it is.
        if (_ctx.nav && _ctx.nav->chat() == r->chatId)
            _ctx.nav->closeChat();
    } else if (const auto *m = std::get_if<IncomingMessage>(&event)) {
        _incoming(*m);
    }
}

void Shell::showDisconnectDialog()
{
    // Set before the dialog shows and cleared by its result, so a reset arriving in between does
    // not add a second dialog. The callback guards the shell, which may be gone when the dialog
    // closes.
    _disconnectShowing = true;
    auto *route = new common::DialogRoute(
            new AlertBox(shell::disconnectTitle(), shell::disconnectText(), shell::disconnectButton()), 560);
    _disconnectRoute = route;
    QPointer<Shell> self(this);
    common::showModal(this, route, [self](std::any) {
        if (self)
            self->_disconnectShowing = false;
    });
}

void Shell::_incoming(const IncomingMessage &event)
{
    QClient *client = _ctx.client;
    if (!client)
        return;
    Prefs *prefs = client->prefs();
    shell::IncomingInput in;
    in.muted = event.chat.muted();
    // Without preferences each of these settings counts as switched on.
    in.notifications = !prefs || prefs->notifications();
    in.notifyPreview = !prefs || prefs->notifyPreview();
    in.notifySound = !prefs || prefs->notifySound();
    in.inAppSounds = !prefs || prefs->inAppSounds();
    in.visible = client->visible();
    in.focused = _services.desktop && _services.desktop->focused();
    in.wide = ContextX::wide(this);
    // With no chat open the comparison is false, because an empty optional does not equal an id.
    in.openChat = _ctx.nav && _ctx.nav->chat() == event.chat.id;
    in.silent = event.silent;
    in.group = event.chat.isGroup();
    // Names and preview are worked out only when the rules say that text will show; otherwise the
    // fields stay as they were made. They must be filled before shell::incoming, which builds its
    // outcome from them.
    if (shell::incomingShowsText(in)) {
        in.title = client->chatTitle(event.chat);
        in.sender = client->userName(event.message.senderId);
        // As the chat row shows it: a notification must not give a spoiler away.
        in.preview = message_text::plainPreview(event.message, [client](qint64 id) { return client->userName(id); });
    }
    const shell::IncomingOutcome out = shell::incoming(in);
    // Sound, banner and notification are separate results, so one message can lead to several of
    // them or to none.
    if (out.sound && _services.incomingSound)
        _services.incomingSound();
    if (out.banner)
        _showBanner(event.chat, event.message, out.bannerPreview);
    if (out.notification && _services.desktop)
        _services.desktop->notify(*out.notification, event.chat.id);
}

void Shell::removeBanner()
{
    // Stopped first, so that a timeout meant for this banner cannot hit the next one. Calling this
    // with no banner is harmless.
    _bannerTimer.stop();
    if (_banner) {
        // Hidden at once but deleted later, because the banner's own tapped and dismissed signals
        // lead here and it must outlive the signal it is sending.
        _banner->hide();
        _banner->deleteLater();
    }
    _banner = nullptr;
}

void Shell::_showBanner(const Chat &chat, const Message &message, const QString &preview)
{
    common::RootView *root = common::RootView::of(this);
    if (!root)
        return;
    // Only one banner shows at a time. With no root view the method has already returned and an
    // older banner is left alone.
    removeBanner();
    const QString title = _ctx.client ? _ctx.client->chatTitle(chat) : chat.title;
    auto *banner = new shell::Banner(_ctx, chat, title, preview, message.id, root, _timings.bannerSlideMs);
    _banner = banner;
    QPointer<shell::Banner> guard(banner);
    // Copied, because the chat reference may no longer be valid when the banner is tapped.
    const qint64 chatId = chat.id;
    connect(banner, &shell::Banner::tapped, this, [this, guard, chatId] {
        // A replaced banner lives on until its delayed deletion and may still send a signal. The
        // comparison keeps it from removing its successor, while the tap still opens its own chat.
        if (guard && guard == _banner)
            removeBanner();
        if (_ctx.nav)
            _ctx.nav->openChat(chatId);
    });
    connect(banner, &shell::Banner::dismissed, this, [this, guard] {
        if (guard && guard == _banner)
            removeBanner();
    });
    // One timer for the current banner: restarting it leaves no old timer that could
    // take a newer banner away.
    _bannerTimer.start(_timings.bannerMs);
}
