// The conversation list's follower: the window's delegate calls, the list's scrolling,
// jumps, the highlight, the floating day label and the read check.

#include "list_controller.h"

#include "list_overlays.h"
#include "message_row.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/widgets/common.h"

#include <QGuiApplication>

#include <algorithm>

namespace conversation {

ListController::ListController(UiContext ctx, qint64 chatId, ChatControllerPtr ctl, ChatScreenTimings timings,
                               RowSource *rows, QWidget *view)
    : QObject(view),
      _ctx(ctx),
      _client(ctx.client),
      _chatId(chatId),
      _ctl(std::move(ctl)),
      _timings(timings),
      _view(view)
{
    _list = new MessageList(
            rows, [this](int i, int w) { return rowInput(i, w); }, _timings);
    _flashTimer.setSingleShot(true);
    // The id goes first, because refreshed rows ask rowInput whether they are still highlighted.
    connect(&_flashTimer, &QTimer::timeout, this, [this] {
        _flashId.reset();
        _list->refreshRows();
    });
    _dayTimer.setSingleShot(true);
    connect(&_dayTimer, &QTimer::timeout, this, [this] {
        if (_dayShown && _day) {
            _dayShown = false;
            _day->set(_dayLabel, false);
        }
    });
    _readTimer.setSingleShot(true);
    connect(&_readTimer, &QTimer::timeout, this, &ListController::markRead);

    connect(_list, &MessageList::scrolled, this, &ListController::onScroll);
    connect(_list, &MessageList::scrollEnded, this, &ListController::onScrollEnd);
    // Once the user has scrolled, a later resize must not pull the list back to the anchor.
    connect(_list, &MessageList::userScrolled, this, [this] { _anchorAt.reset(); });
    connect(_list, &MessageList::resized, this, [this] {
        if (!_ended && _anchorAt && _list->geometry().hasPosition())
            _list->jumpTo(anchorOffset());
    });
    // A window kept from an earlier visit shows its bottom.
    if (_ctl)
        _split = int(_ctl->messages().size());
}

void ListController::setFrame(std::function<void()> area, std::function<void()> overlays)
{
    _area = std::move(area);
    _overlays = std::move(overlays);
}

// Calls already queued on the event loop can still arrive after this, which is why the handlers
// test _ended themselves.
void ListController::end()
{
    _ended = true;
    disconnect(_routesWatch);
    _flashTimer.stop();
    _dayTimer.stop();
    _readTimer.stop();
}

const Chat *ListController::chat() const { return _client ? _client->chats().find(_chatId) : nullptr; }

// ---- the delegate ----------------------------------------------------------------------

void ListController::didReset(std::optional<qint64> anchor)
{
    // An absent anchor is passed on as index -1. The unread anchor is compared so that resetPlace
    // can tell opening at the unread messages from a jump to some message.
    const std::optional<qint64> unread = _ctl->unreadAnchor();
    const ResetPlace place
            = resetPlace(anchor ? _ctl->indexOfId(*anchor) : -1, anchor == unread, int(_ctl->messages().size()));
    _newCount = 0;
    _split = place.split;
    if (place.flash)
        flash(*anchor);
    _anchorAt = place.anchorAt;
    _pending = place.anchorAt ? Pending::Anchor : Pending::Bottom;
    _stale = true;
    _editsLost = true;
    // Queued, because the delegate call precedes the window's notification. If follow() has run by
    // then, the pending move is already done and this call finds nothing; if not, applyPending
    // follows first.
    QTimer::singleShot(0, this, &ListController::applyPending);
}

void ListController::didAppend(int count, bool mine)
{
    // The list has not taken the new rows yet, so atBottom() still tells where the view stood
    // before they arrived.
    const AppendPlace place = appendPlace(atBottom(), _split, _newCount, count, int(_ctl->messages().size()), mine);
    _split = place.split;
    _newCount = place.newCount;
    if (place.toBottom) {
        _pending = Pending::Bottom;
        QTimer::singleShot(0, this, &ListController::applyPending);
    }
    _edits.append({MessageList::Edit::Append, 0, count});
    _stale = true;
}

void ListController::didPrepend(int count)
{
    // Older rows push the boundary along with its row: split 10 with 20 rows put in front becomes
    // 30.
    _split += count;
    _edits.append({MessageList::Edit::Prepend, 0, count});
    _stale = true;
}

void ListController::didRemoveAt(int index)
{
    _split = splitAfterRemove(_split, index);
    _edits.append({MessageList::Edit::Remove, index, 0});
    _stale = true;
}

void ListController::didReplaceAt(int index)
{
    _edits.append({MessageList::Edit::Replace, index, 0});
    _stale = true;
}

// ---- following -------------------------------------------------------------------------

void ListController::follow()
{
    if (!_ctl)
        return;
    // Cleared before applyPending, which calls follow() while the flag is set; otherwise the two
    // would call each other without end.
    _stale = false;
    _split = std::clamp(_split, 0, int(_ctl->messages().size()));
    _list->setLoadingOlder(_ctl->loadingOlder());
    syncList();
    applyPending();
    if (_area)
        _area();
    showOverlays();
}

void ListController::syncList()
{
    const bool selecting = !_ctl->selected().isEmpty();
    // Entering or leaving selection mode, or a moved unread anchor, changes rows that no edit
    // names, so both count in the choice between a whole sync and the edits.
    if (syncWhole(_editsLost, int(_edits.size()), selecting != _syncedSelecting, _ctl->unreadAnchor() != _syncedUnread))
        _list->sync(_ctl->messages(), _split);
    else
        _list->apply(_ctl->messages(), _edits, _split);
    // The edits are spent on either path. Keeping them would apply the same insertions and
    // removals a second time on the next follow.
    _edits.clear();
    _editsLost = false;
    _syncedSelecting = selecting;
    _syncedUnread = _ctl->unreadAnchor();
}

void ListController::applyPending()
{
    if (_ended)
        return;
    if (_stale) {
        follow(); // comes back here
        return;
    }
    // Taken out before any jump, so each request is carried out once even when several queued
    // calls come in for it.
    const Pending p = std::exchange(_pending, Pending::None);
    if (p == Pending::Bottom) {
        if (_list->geometry().hasPosition())
            _list->jumpTo(0);
        QTimer::singleShot(0, this, &ListController::afterLayout);
    } else if (p == Pending::Anchor && _anchorAt) {
        // Twice: rows measured on the way in may move the bottom the offset is limited by.
        for (int i = 0; i < 2 && _list->geometry().hasPosition(); ++i)
            _list->jumpTo(anchorOffset());
        onScroll();
    }
}

double ListController::anchorOffset() const
{
    const AnchoredListGeometry &g = _list->geometry();
    // The row just above the split line. With a split of 0 there is none, and its height counts as
    // 0.
    const int row = g.split() - 1;
    return anchorPixels(_anchorAt && *_anchorAt == kUnreadAnchorAt, _list->height(), g.minExtent(),
                        row >= 0 && row < g.count() ? g.height(row) : 0);
}

void ListController::afterLayout()
{
    if (_ended)
        return;
    onScroll();
    scheduleRead();
}

void ListController::showOverlays()
{
    if (_overlays)
        _overlays();
}

// ---- scrolling ---------------------------------------------------------------------------

void ListController::onScroll()
{
    if (_ended || !_ctl || !_list->geometry().hasPosition())
        return;
    const AnchoredListGeometry &g = _list->geometry();
    ChatControllerPtr ctl = _ctl;
    // Loads start from the event loop: the window notifies at once, inside this handler.
    if (loadPage(g.extentAfter(), ctl->hasOlder(), ctl->loadingOlder()))
        QTimer::singleShot(0, this, [this, ctl] { common::Request(this).quiet().start(ctl->loadOlder()); });
    // Offsets grow towards older messages, so extentAfter is the distance left above the view and
    // extentBefore the distance left below it.
    if (loadPage(g.extentBefore(), ctl->hasNewer(), ctl->loadingNewer()))
        QTimer::singleShot(0, this, [this, ctl] { common::Request(this).quiet().start(ctl->loadNewer()); });
    // The first argument is the distance from the bottom. This runs on every scroll step, so the
    // overlays are told only when the answer changes.
    const bool show = showDownButton(g.pixels() - g.minExtent(), ctl->hasNewer());
    if (show != _showDown) {
        _showDown = show;
        showOverlays();
    }
    updateFloatingDate();
}

void ListController::onScrollEnd()
{
    if (_ended || !_ctl)
        return;
    // Resting at the true end, all rows go above the split, so the newest row's lower edge becomes
    // offset 0. With 50 messages and a split of 47, the split becomes 50, and the count of new
    // messages drops to 0.
    if (atBottom() && !_ctl->hasNewer()) {
        const int n = int(_ctl->messages().size());
        if (_split != n) {
            _split = n;
            syncList();
            // Moving the split shifts the origin that offsets are measured from, so the old offset
            // no longer means the bottom.
            _list->jumpTo(0);
        }
        if (_newCount != 0) {
            _newCount = 0;
            showOverlays();
        }
    }
    scheduleRead();
}

QCoro::Task<> ListController::toBottom()
{
    if (!_ctl)
        co_return;
    // While newer messages are still to be loaded, the bottom of the list is not the end of the
    // chat, so the window is moved to the latest ones instead of scrolling.
    if (_ctl->hasNewer()) {
        ChatControllerPtr ctl = _ctl;
        co_await ctl->showLatest();
        co_return;
    }
    const AnchoredListGeometry &g = _list->geometry();
    if (!g.hasPosition())
        co_return;
    // When toBottomJump names an offset, the list goes there at once and only the rest of the way
    // is animated.
    if (const std::optional<double> jump = toBottomJump(g.pixels(), g.minExtent()))
        _list->jumpTo(*jump);
    _list->animateTo(g.minExtent());
}

QCoro::Task<> ListController::jumpTo(qint64 messageId)
{
    if (!_ctl)
        co_return;
    const common::Request request(this);
    ChatControllerPtr ctl = _ctl;
    QCoro::Task<std::optional<bool>> showing = request.run(ctl->showMessage(messageId));
    const std::optional<bool> found = co_await std::move(showing);
    // An empty result ends without a word; only a definite false brings the toast. The screen may
    // also have gone during the wait, hence the test of _ended.
    if (!found || _ended)
        co_return;
    if (!*found)
        common::toast(_view, format::tr(QStringLiteral("Сообщение не найдено"), QStringLiteral("Message not found")));
}

void ListController::flash(qint64 id)
{
    // A second flash replaces the first: one id is held at a time, and it gets the full flashMs.
    _flashTimer.stop();
    _flashId = id;
    _list->refreshRows();
    _flashTimer.start(_timings.flashMs);
}

void ListController::updateFloatingDate()
{
    if (!_day)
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
    // Row numbers from the geometry belong to the list's own messages; the window may already have
    // changed while the list has yet to follow.
    const QList<MessagePtr> &ms = _list->messages();
    const QString label = format::formatDay(ms[chosen]->time());
    const bool show = g.hasPosition() && g.pixels() - g.minExtent() > kDayLabelFrom;
    // While the same day is already showing, _dayShown is left alone, so coming near the bottom
    // does not hide the label at once; the timer does that.
    if (label != _dayLabel || !_dayShown) {
        _dayLabel = label;
        _dayShown = show;
    }
    // The day's own pill in the list near the top says the same: the floating label
    // steps aside rather than stack a second pill over or beside it.
    int first = chosen;
    // Walks back to the day's first loaded row, the one that carries the pill: if rows 4 to 9
    // share a day and 6 is chosen, first becomes 4.
    const qint64 day = localDay(ms[chosen]->date);
    while (first > 0 && localDay(ms[first - 1]->date) == day)
        --first;
    const double pillTop = g.viewY(first) + 5;
    const double pillBottom = g.viewY(first) + bubble::servicePillHeight(label, _list->width()) - 5;
    const bool covered = pillBottom > 0 && pillTop < DayLabel::kTop + _day->height() + AnchoredListGeometry::kTopSlot;
    _day->set(_dayLabel, _dayShown && !covered);
    // Restarted by every update, so the label hides dayLabelMs after the last one rather than
    // during a long scroll.
    _dayTimer.start(_timings.dayLabelMs);
}

// ---- rows --------------------------------------------------------------------------------

RowInput ListController::rowInput(int index, int width) const
{
    const QList<MessagePtr> &ms = _list->messages();
    RowInput in;
    in.message = ms[index];
    const MessagePtr above = index > 0 ? ms[index - 1] : nullptr;
    const MessagePtr below = index + 1 < ms.size() ? ms[index + 1] : nullptr;
    const qint64 day = localDay(in.message->date);
    // The topmost row always starts a day. Neighbours from another day are withheld below, so a
    // row is never joined to one across a day change.
    in.newDay = !above || localDay(above->date) != day;
    in.prev = in.newDay ? nullptr : above;
    in.next = below && localDay(below->date) == day ? below : nullptr;
    in.chat = chat();
    in.width = width;
    // Id 0 is ruled out here and for the highlight, so a message without an id of its own matches
    // neither.
    in.unreadDivider = in.message->id != 0 && _ctl->unreadAnchor() == in.message->id;
    in.highlighted = in.message->id != 0 && _flashId == in.message->id;
    in.selected = _ctl->selected().contains(in.message->id);
    in.selecting = !_ctl->selected().isEmpty();
    return in;
}

// ---- read marks --------------------------------------------------------------------------

void ListController::scheduleRead()
{
    // A waiting check is not restarted, so steady scrolling cannot put it off for ever.
    if (!_readTimer.isActive())
        _readTimer.start(_timings.readCheckMs);
}

bool ListController::appActive() const
{
    if (!_client || !_client->visible() || !_view)
        return false;
    // A foreground test supplied by the context replaces the window check, but not the client's
    // visibility tested above.
    if (_ctx.isForeground)
        return _ctx.isForeground();
    return QGuiApplication::applicationState() == Qt::ApplicationActive && _view->window()->isActiveWindow();
}

void ListController::watchRoutes()
{
    // Looked up again at each read check, since the root stack may differ from the watched one;
    // the old connection is dropped before the new one is made.
    common::RouteStack *stack = common::RouteStack::root(_view);
    if (stack == _routes)
        return;
    disconnect(_routesWatch);
    _routes = stack;
    if (stack)
        _routesWatch = connect(stack, &common::RouteStack::changed, this, &ListController::scheduleRead);
}

void ListController::markRead()
{
    if (_ended || !_ctl || !_view)
        return;
    watchRoutes();
    const Chat *c = chat();
    ReadGate gate;
    gate.chatHeld = c;
    gate.member = c && c->member;
    gate.visible = _client && _client->visible();
    // Handed over as a function, like the ids in view below, so that readMark can settle on the
    // plain flags without asking for either.
    gate.foreground = [this] { return appActive(); };
    // Hidden under a page of its stack (the narrow layout), or under a card, a dialog or
    // the viewer in either layout: the rows are out of sight.
    gate.covered = !_view->isVisible() || common::RouteStack::covered(_view);
    const std::optional<qint64> id = readMark(gate, atBottom(), _ctl->hasNewer(), _ctl->messages(), [this] {
        QList<qint64> ids;
        for (const MessagePtr &m : _list->messagesInView())
            ids.append(m->id);
        return ids;
    });
    if (id)
        _client->markRead(_chatId, *id);
}

} // namespace conversation
