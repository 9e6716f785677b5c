// The conversation screen's start and end, the window's notifications, the selection and
// what a row's gestures lead to.

#include "chat_screen.h"

#include "message_actions.h"

#include "core/app.h"
#include "core/ops/chats.h"
#include "core/client.h"
#include "core/errors.h"
#include "ui/nav.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

#include <QGuiApplication>
#include <QTimer>

namespace conversation {
namespace {

QCoro::Task<> nothing() { co_return; }

} // namespace

ChatScreen::ChatScreen(UiContext ctx, qint64 chatId, bool embedded, ChatScreenTimings timings, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _chatId(chatId), _embedded(embedded), _timings(timings)
{
    setObjectName(QStringLiteral("chat%1").arg(chatId));
    setProperty("chatId", chatId);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent); // its paint is an opaque fill: nothing beneath is painted for it
    setFocusPolicy(Qt::StrongFocus);
    _client = ctx.client;
    _rows = bubbleRows(_ctx, rowActions());

    // Coming back to the application runs the read check at once.
    _outside << connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            markRead();
    });
    if (!_client)
        return;
    // The window, with the list's controller as its view, and the listeners.
    _ctl = _client->controller(chatId);
    build();
    _ctl->attach(_follow);
    // The list follows the window and the selection. A change of the chat's record
    // refreshes the parts of the frame that show what changed (onChat); the window's own
    // signal for it only brings the read check. The other chats' changes are not this
    // screen's: in a busy account they come many times a second, and each would repaint
    // the conversation. The reply and edit targets are the composer's.
    connect(
            _ctl.get(), &ChatController::windowChanged, this, [this] { onCtl(false); }, Qt::DirectConnection);
    connect(
            _ctl.get(), &ChatController::selectionChanged, this, [this] { onCtl(true); }, Qt::DirectConnection);
    connect(_ctl.get(), &ChatController::chatChanged, this, &ChatScreen::scheduleRead, Qt::DirectConnection);
    _outside << connect(_client, &QClient::chatChanged, this, [this](qint64 id, ChatChanges changes) {
        if (id == _chatId)
            onChat(changes);
    });
    _outside << connect(_client, &QClient::chatsReset, this, [this] { onChat(allChatChanges); });
    _outside << connect(_client, &QClient::userChanged, this, &ChatScreen::onUser);
    // "Last seen 5 min ago" ages with the clock, not with the peer's record.
    auto *clock = new QTimer(this);
    clock->setInterval(_timings.headerClockMs);
    connect(clock, &QTimer::timeout, this, &ChatScreen::refreshHeader);
    clock->start();
    if (_ctx.nav)
        _outside << connect(_ctx.nav, &Nav::focusChanged, this, &ChatScreen::onFocusRequest);
    // Open rows follow the text size and the signed-in account.
    if (_ctx.theme)
        connect(_ctx.theme, &theme::ThemeService::changed, _list, &MessageList::relayout);
    connect(_client, &QClient::chatsReset, _list, &MessageList::relayout);
    _follow->follow();
    _client->setOpenChat(chatId);
    _ctl->open();
    // Rows already there: once laid out, the scroll state and the read check follow them.
    if (!_ctl->messages().isEmpty())
        QTimer::singleShot(0, _follow, &ListController::afterLayout);
    onFocusRequest();
    // The online count of a group, once.
    if (const Chat *c = chat(); c && c->isGroup())
        // The count lands in the chat's record and the header follows the record's change;
        // a refusal leaves the count as it was.
        common::Request(this, _client).quiet().start(ops::chats::refreshOnlineCount(_client, _chatId));
}

ChatScreen::~ChatScreen()
{
    _ended = true;
    if (_follow)
        _follow->end();
    // QWidget's destructor deletes the children after this body, and they still signal
    // on the way out (the composer saves its draft, which bumps the dialogs counter). By
    // then this object is a bare QWidget, so nothing may reach its slots any more: every
    // sender that targets the screen is cut off here, before the children go.
    for (const QMetaObject::Connection &c : std::as_const(_outside))
        disconnect(c);
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    if (_ctl) {
        disconnect(_ctl.get(), nullptr, this, nullptr);
        _ctl->detach(_follow);
    }
    if (_client && _client->openChatId() == _chatId)
        _client->setOpenChat(std::nullopt);
}

const Chat *ChatScreen::chat() const { return _client ? _client->chats().find(_chatId) : nullptr; }

// ---- rebuilds ----------------------------------------------------------------------------

void ChatScreen::onCtl(bool selection)
{
    if (_ended)
        return;
    _follow->follow();
    // The selection lives in the window, and the header shows it: what the window holds
    // reaches the header only while something is selected.
    if (selection || !_ctl->selected().isEmpty())
        refreshHeader();
    scheduleRead();
    if (_ctl->selected() != _seenSelection) {
        _seenSelection = _ctl->selected();
        Q_EMIT selectionChanged();
    }
}

void ChatScreen::onChat(ChatChanges changes)
{
    if (_ended || !chat())
        return;
    const ChatFrameParts parts = framePartsFor(changes);
    if (parts.whole) {
        refreshFrame();
    } else {
        if (parts.header)
            refreshHeader();
        if (parts.pinned)
            refreshPinned();
        else if (parts.pinnedList && _top)
            _top->followPins(); // its list's arrival refreshes the bar
        if (parts.bottom && _bottom)
            _bottom->refresh();
        if (parts.area)
            refreshArea();
        if (parts.overlays)
            refreshOverlays();
    }
    // The chat's read and delivery marks reach the ticks of the rows in view.
    if (parts.rows && _list)
        _list->refreshRows();
}

void ChatScreen::onUser(qint64 userId, UserChanges changes)
{
    const Chat *c = chat();
    if (_ended || !c)
        return;
    const ChatFrameParts parts
            = framePartsFor(changes, c->peerId == userId, _client->typingIn(_chatId).contains(userId));
    if (parts.header)
        refreshHeader();
    if (parts.bottom && _bottom)
        _bottom->refresh();
    if (parts.rows && _list)
        _list->refreshRows();
}

void ChatScreen::focusComposer()
{
    if (auto *slot = dynamic_cast<ComposerSlot *>(_bottom ? _bottom->composer() : nullptr))
        slot->focusInput();
}

// ---- the list --------------------------------------------------------------------------

QCoro::Task<> ChatScreen::jumpTo(qint64 messageId) { return _follow ? _follow->jumpTo(messageId) : nothing(); }

QCoro::Task<> ChatScreen::toBottom() { return _follow ? _follow->toBottom() : nothing(); }

void ChatScreen::scheduleRead()
{
    if (_follow)
        _follow->scheduleRead();
}

void ChatScreen::markRead()
{
    if (!_ended && _follow)
        _follow->markRead();
}

void ChatScreen::onFocusRequest()
{
    if (!_ctx.nav || _ended)
        return;
    const std::optional<NavFocus> f = _ctx.nav->focus();
    if (!f || f->chatId != _chatId)
        return;
    _ctx.nav->setFocus(std::nullopt);
    common::Request(this).start(jumpTo(f->messageId));
}

// ---- selection ---------------------------------------------------------------------------

bool ChatScreen::selecting() const { return _ctl && !_ctl->selected().isEmpty(); }

QSet<qint64> ChatScreen::selectedIds() const { return _ctl ? _ctl->selected() : QSet<qint64>(); }

QList<MessagePtr> ChatScreen::selectedMessages() const { return _ctl ? _ctl->selectedMessages() : QList<MessagePtr>(); }

void ChatScreen::enterSelection(const MessagePtr &first)
{
    if (_ctl && first && !_ctl->selected().contains(first->id))
        _ctl->toggleSelect(first);
}

void ChatScreen::leaveSelection()
{
    if (_ctl)
        _ctl->clearSelection();
}

void ChatScreen::toggleSelected(const MessagePtr &message)
{
    if (_ctl)
        _ctl->toggleSelect(message);
}

void ChatScreen::copySelected() { actions::copySelected(this); }

void ChatScreen::forwardSelected()
{
    if (selecting())
        common::Request(this).start(actions::forward(this, selectedMessages()));
}

void ChatScreen::deleteSelected()
{
    if (selecting())
        common::Request(this).start(actions::del(this, selectedMessages()));
}

// ---- rows --------------------------------------------------------------------------------

RowActions ChatScreen::rowActions()
{
    RowActions a;
    QPointer<ChatScreen> self(this);
    a.onTap = [self](const MessagePtr &m) {
        if (self && self->_ctl && !self->_ctl->selected().isEmpty())
            self->_ctl->toggleSelect(m);
    };
    a.onContext = [self](const MessagePtr &m, QPoint pos) {
        if (!self || !self->_ctl)
            return;
        if (!self->_ctl->selected().isEmpty())
            self->_ctl->toggleSelect(m);
        else
            actions::openMenu(self, m, pos);
    };
    a.onReply = [self](const MessagePtr &m) {
        if (!self || !self->_ctl)
            return;
        self->_ctl->setReply(m);
        self->focusComposer();
    };
    a.onOpenMedia = [self](const MessagePtr &m, int index) {
        if (self)
            actions::openMedia(self, m, index);
    };
    a.onJumpTo = [self](qint64 id) {
        if (self)
            common::Request(self).start(self->jumpTo(id));
    };
    a.onLink = [self](const QString &target) {
        if (self)
            common::Request(self).start(nav::openLink(self, self->_ctx, target));
    };
    a.onReact = [self](const MessagePtr &m, const QString &emoji) {
        if (self)
            actions::react(self, m, emoji);
    };
    a.onOpenUser = [self](qint64 userId) {
        if (self)
            common::Request(self).start(nav::openUser(self, self->_ctx, userId));
    };
    return a;
}

} // namespace conversation
