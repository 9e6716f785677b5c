// The conversation screen's state: its start and end, the window's delegate calls, the
// list's scrolling, jumps, the highlight and the floating day label.

#include "chat_screen.h"

#include "list_overlays.h"
#include "message_actions.h"
#include "message_row.h"

#include "core/app.h"
#include "core/client.h"
#include "core/chat_ops.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

#include <QGuiApplication>

namespace conversation {

ChatScreen::ChatScreen(UiContext ctx, qint64 chatId, bool embedded, ChatScreenTimings timings, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _chatId(chatId), _embedded(embedded), _timings(timings)
{
    setObjectName(QStringLiteral("chat%1").arg(chatId));
    setProperty("chatId", chatId);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    _client = ctx.client;
    _rows = bubbleRows(_ctx, rowActions());

    _flashTimer.setSingleShot(true);
    connect(&_flashTimer, &QTimer::timeout, this, [this] {
        _flashId.reset();
        if (_list)
            _list->refreshRows();
    });
    _dayTimer.setSingleShot(true);
    connect(&_dayTimer, &QTimer::timeout, this, [this] {
        if (_dayShown) {
            _dayShown = false;
            _day->set(_dayLabel, false);
        }
    });
    _readTimer.setSingleShot(true);
    connect(&_readTimer, &QTimer::timeout, this, &ChatScreen::markRead);

    // Coming back to the application runs the read check at once.
    _outside << connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            markRead();
    });
    if (!_client)
        return;
    // The window, with this screen as its view, and the listeners.
    _ctl = _client->controller(chatId);
    build();
    _ctl->attach(this);
    // The list follows the window and the selection. A change of the chat's record also
    // raises the dialogs counter, which refreshes the frame and the rows in view
    // (onDialogs); here it only brings the read check. The reply and edit targets are the
    // composer's.
    connect(_ctl.get(), &ChatController::windowChanged, this, &ChatScreen::onCtl, Qt::DirectConnection);
    connect(_ctl.get(), &ChatController::selectionChanged, this, &ChatScreen::onCtl, Qt::DirectConnection);
    connect(_ctl.get(), &ChatController::chatChanged, this, &ChatScreen::scheduleRead, Qt::DirectConnection);
    _outside << connect(&_client->dialogsVersion(), &VersionCounter::changed, this, &ChatScreen::onDialogs);
    _outside << connect(&_client->typingVersion(), &VersionCounter::changed, this, &ChatScreen::refreshHeader);
    if (_ctx.nav)
        _outside << connect(_ctx.nav, &Nav::focusChanged, this, &ChatScreen::onFocusRequest);
    // Open rows follow the text size and the signed-in account.
    if (_ctx.theme)
        connect(_ctx.theme, &theme::ThemeService::changed, _list, &MessageList::relayout);
    connect(_client, &QClient::chatsReset, _list, &MessageList::relayout);
    connect(_list, &MessageList::scrolled, this, &ChatScreen::onScroll);
    connect(_list, &MessageList::scrollEnded, this, &ChatScreen::onScrollEnd);
    connect(_list, &MessageList::userScrolled, this, [this] { _anchorAt.reset(); });
    connect(_list, &MessageList::resized, this, [this] {
        if (_anchorAt && _list->geometry().hasPosition())
            _list->jumpTo(anchorPixels(*_anchorAt == kUnreadAnchorAt, _list->height(), _list->geometry().minExtent()));
    });
    // A window kept from an earlier visit shows its bottom.
    _split = int(_ctl->messages().size());
    refreshList();
    _client->setOpenChat(chatId);
    _ctl->open();
    // Rows already there: once laid out, the scroll state and the read check follow them.
    if (!_ctl->messages().isEmpty())
        QTimer::singleShot(0, this, &ChatScreen::afterLayout);
    onFocusRequest();
    // The online count of a group, once.
    if (const Chat *c = chat(); c && c->isGroup())
        app::spawn(QStringLiteral("chat"), refreshOnline());
}

ChatScreen::~ChatScreen()
{
    _ended = true;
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
        _ctl->detach(this);
    }
    if (_client && _client->openChatId() == _chatId)
        _client->setOpenChat(std::nullopt);
}

const Chat *ChatScreen::chat() const { return _client ? _client->chats().find(_chatId) : nullptr; }

bool ChatScreen::atBottom() const { return !_list || _list->geometry().atBottom(); }

// ---- the delegate ----------------------------------------------------------------------

void ChatScreen::didReset(std::optional<qint64> anchor)
{
    const std::optional<qint64> u = _ctl->unreadAnchor();
    const int k = anchor ? _ctl->indexOfId(*anchor) : -1;
    _newCount = 0;
    if (k >= 0) {
        _split = k + 1;
        if (anchor != u)
            flash(*anchor);
        _pending = Pending::Anchor;
        _anchorAt = anchor == u ? kUnreadAnchorAt : kJumpAnchorAt;
    } else {
        _split = int(_ctl->messages().size());
        _pending = Pending::Bottom;
        _anchorAt.reset();
    }
    _stale = true;
    _editsLost = true;
    QTimer::singleShot(0, this, &ChatScreen::applyPending);
}

void ChatScreen::didAppend(int count, bool mine)
{
    const int n = int(_ctl->messages().size());
    if (atBottom() && _split + count == n) {
        _split = n;
    } else if (mine) {
        _split = n;
        _newCount = 0;
        _pending = Pending::Bottom;
        QTimer::singleShot(0, this, &ChatScreen::applyPending);
    } else {
        _newCount += count;
    }
    _edits.append({MessageList::Edit::Append, 0, count});
    _stale = true;
}

void ChatScreen::didPrepend(int count)
{
    _split += count;
    _edits.append({MessageList::Edit::Prepend, 0, count});
    _stale = true;
}

void ChatScreen::didRemoveAt(int index)
{
    if (index < _split)
        --_split;
    _edits.append({MessageList::Edit::Remove, index, 0});
    _stale = true;
}

void ChatScreen::didReplaceAt(int index)
{
    _edits.append({MessageList::Edit::Replace, index, 0});
    _stale = true;
}

// ---- rebuilds ----------------------------------------------------------------------------

void ChatScreen::onCtl()
{
    if (_ended)
        return;
    refreshList();
    refreshHeader(); // the selection lives in the window
    scheduleRead();
    if (_ctl->selected() != _seenSelection) {
        _seenSelection = _ctl->selected();
        Q_EMIT selectionChanged();
    }
}

void ChatScreen::focusComposer()
{
    if (auto *slot = dynamic_cast<ComposerSlot *>(_bottom ? _bottom->composer() : nullptr))
        slot->focusInput();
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
        app::spawn(QStringLiteral("chat"), actions::forward(this, selectedMessages()));
}

void ChatScreen::deleteSelected()
{
    if (selecting())
        app::spawn(QStringLiteral("chat"), actions::del(this, selectedMessages()));
}

void ChatScreen::refreshList()
{
    if (!_list || !_ctl)
        return;
    _stale = false;
    _split = std::clamp(_split, 0, int(_ctl->messages().size()));
    _list->setLoadingOlder(_ctl->loadingOlder());
    syncList();
    applyPending();
    refreshArea();
    refreshOverlays();
}

void ChatScreen::syncList()
{
    // A long run of edits (a batch of deletions) is taken as a whole window at once.
    constexpr int kMaxEdits = 16;
    const bool selecting = !_ctl->selected().isEmpty();
    if (_editsLost || _edits.size() > kMaxEdits || selecting != _syncedSelecting
        || _ctl->unreadAnchor() != _syncedUnread)
        _list->sync(_ctl->messages(), _split);
    else
        _list->apply(_ctl->messages(), _edits, _split);
    _edits.clear();
    _editsLost = false;
    _syncedSelecting = selecting;
    _syncedUnread = _ctl->unreadAnchor();
}

void ChatScreen::applyPending()
{
    if (_ended || !_list)
        return;
    if (_stale) {
        refreshList(); // comes back here
        return;
    }
    const Pending p = std::exchange(_pending, Pending::None);
    if (p == Pending::Bottom) {
        if (_list->geometry().hasPosition())
            _list->jumpTo(0);
        QTimer::singleShot(0, this, &ChatScreen::afterLayout);
    } else if (p == Pending::Anchor && _anchorAt) {
        // Twice: rows measured on the way in may move the bottom the offset is limited by.
        for (int i = 0; i < 2 && _list->geometry().hasPosition(); ++i)
            _list->jumpTo(anchorPixels(*_anchorAt == kUnreadAnchorAt, _list->height(), _list->geometry().minExtent()));
        onScroll();
    }
}

void ChatScreen::onDialogs()
{
    if (_ended || !chat())
        return;
    refreshFrame();
    // The chat's read and delivery marks reach the ticks of the rows in view.
    if (_list)
        _list->refreshRows();
}

void ChatScreen::afterLayout()
{
    if (_ended)
        return;
    onScroll();
    scheduleRead();
}

// ---- scrolling ---------------------------------------------------------------------------

void ChatScreen::onScroll()
{
    if (_ended || !_list || !_ctl || !_list->geometry().hasPosition())
        return;
    const AnchoredListGeometry &g = _list->geometry();
    QPointer<ChatScreen> self(this);
    ChatControllerPtr ctl = _ctl;
    // Loads start from the event loop: the window notifies at once, inside this handler.
    if (g.extentAfter() < kLoadAhead && ctl->hasOlder() && !ctl->loadingOlder())
        QTimer::singleShot(0, this, [ctl] { app::spawn(QStringLiteral("chat"), ctl->loadOlder()); });
    if (ctl->hasNewer() && g.extentBefore() < kLoadAhead && !ctl->loadingNewer())
        QTimer::singleShot(0, this, [ctl] { app::spawn(QStringLiteral("chat"), ctl->loadNewer()); });
    const bool show = showDownButton(g.pixels() - g.minExtent(), ctl->hasNewer());
    if (show != _showDown) {
        _showDown = show;
        refreshOverlays();
    }
    updateFloatingDate();
}

void ChatScreen::onScrollEnd()
{
    if (_ended || !_list || !_ctl)
        return;
    if (atBottom() && !_ctl->hasNewer()) {
        const int n = int(_ctl->messages().size());
        if (_split != n) {
            _split = n;
            syncList();
            _list->jumpTo(0);
        }
        if (_newCount != 0) {
            _newCount = 0;
            refreshOverlays();
        }
    }
    scheduleRead();
}

QCoro::Task<> ChatScreen::toBottom()
{
    if (!_ctl || !_list)
        co_return;
    if (_ctl->hasNewer()) {
        ChatControllerPtr ctl = _ctl;
        co_await ctl->showLatest();
        co_return;
    }
    const AnchoredListGeometry &g = _list->geometry();
    if (!g.hasPosition())
        co_return;
    if (const std::optional<double> jump = toBottomJump(g.pixels(), g.minExtent()))
        _list->jumpTo(*jump);
    _list->animateTo(g.minExtent());
}

QCoro::Task<> ChatScreen::jumpTo(qint64 messageId)
{
    if (!_ctl)
        co_return;
    QPointer<ChatScreen> self(this);
    ChatControllerPtr ctl = _ctl;
    const bool found = co_await ctl->showMessage(messageId);
    if (!self || self->_ended)
        co_return;
    if (!found)
        common::toast(this, format::tr(QStringLiteral("Сообщение не найдено"), QStringLiteral("Message not found")));
}

void ChatScreen::flash(qint64 id)
{
    _flashTimer.stop();
    _flashId = id;
    if (_list)
        _list->refreshRows();
    _flashTimer.start(_timings.flashMs);
}

void ChatScreen::onFocusRequest()
{
    if (!_ctx.nav || _ended)
        return;
    const std::optional<NavFocus> f = _ctx.nav->focus();
    if (!f || f->chatId != _chatId)
        return;
    _ctx.nav->setFocus(std::nullopt);
    app::spawn(QStringLiteral("chat"), jumpTo(f->messageId));
}

void ChatScreen::updateFloatingDate()
{
    if (!_list || !_day)
        return;
    const AnchoredListGeometry &g = _list->geometry();
    const auto [from, to] = g.rowsBetween(-MessageList::kMargin, _list->height() + MessageList::kMargin);
    int chosen = -1;
    for (int i = from; i < to; ++i) // window order: the smallest y comes first
        if (g.viewY(i) + g.height(i) > kDayLabelRowEdge) {
            chosen = i;
            break;
        }
    if (chosen < 0)
        return;
    const QList<MessagePtr> &ms = _list->messages();
    const QString label = format::formatDay(ms[chosen]->time());
    const bool show = g.hasPosition() && g.pixels() - g.minExtent() > kDayLabelFrom;
    if (label != _dayLabel || !_dayShown) {
        _dayLabel = label;
        _dayShown = show;
    }
    // The day's own pill in the list near the top says the same: the floating label
    // steps aside rather than stack a second pill over or beside it.
    int first = chosen;
    const qint64 day = localDay(ms[chosen]->date);
    while (first > 0 && localDay(ms[first - 1]->date) == day)
        --first;
    const double pillTop = g.viewY(first) + 5;
    const double pillBottom = g.viewY(first) + bubble::servicePillHeight(label, _list->width()) - 5;
    const bool covered = pillBottom > 0 && pillTop < DayLabel::kTop + _day->height() + AnchoredListGeometry::kTopSlot;
    _day->set(_dayLabel, _dayShown && !covered);
    _dayTimer.start(_timings.dayLabelMs);
}

// ---- rows --------------------------------------------------------------------------------

RowInput ChatScreen::rowInput(int index, int width) const
{
    const QList<MessagePtr> &ms = _list->messages();
    RowInput in;
    in.message = ms[index];
    const MessagePtr above = index > 0 ? ms[index - 1] : nullptr;
    const MessagePtr below = index + 1 < ms.size() ? ms[index + 1] : nullptr;
    const qint64 day = localDay(in.message->date);
    in.newDay = !above || localDay(above->date) != day;
    in.prev = in.newDay ? nullptr : above;
    in.next = below && localDay(below->date) == day ? below : nullptr;
    in.chat = chat();
    in.width = width;
    in.unreadDivider = in.message->id != 0 && _ctl->unreadAnchor() == in.message->id;
    in.highlighted = in.message->id != 0 && _flashId == in.message->id;
    in.selected = _ctl->selected().contains(in.message->id);
    in.selecting = !_ctl->selected().isEmpty();
    return in;
}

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
            app::spawn(QStringLiteral("chat"), self->jumpTo(id));
    };
    a.onLink = [self](const QString &target) {
        if (self)
            app::spawn(QStringLiteral("chat"), nav::openLink(self, self->_ctx, target));
    };
    a.onReact = [self](const MessagePtr &m, const QString &emoji) {
        if (!self || !self->_ctl)
            return;
        ChatControllerPtr ctl = self->_ctl;
        std::function<QCoro::Task<>()> action = [ctl, m, emoji]() { return ctl->react(m, emoji); };
        app::spawn(QStringLiteral("chat"),
                   [](QPointer<ChatScreen> s, std::function<QCoro::Task<>()> act) -> QCoro::Task<> {
                       if (s)
                           co_await common::guard(s, std::move(act));
                   }(self, std::move(action)));
    };
    a.onOpenUser = [self](qint64 userId) {
        if (self)
            app::spawn(QStringLiteral("chat"), nav::openUser(self, self->_ctx, userId));
    };
    return a;
}

QCoro::Task<> ChatScreen::refreshOnline()
{
    QPointer<QClient> client = _client;
    try {
        // The count lands in the chat's record; the header follows the record's change.
        co_await client->refreshOnlineCount(_chatId);
    } catch (const ApiException &) {
        // The server said no: the count stays as it was. Anything else is a fault that
        // the task's owner reports.
    }
}

} // namespace conversation
