// The message window: loading, paging, jumps, live changes and the message actions.
#include "core/chat_controller.h"

#include "core/api.h"
#include "core/app.h"
#include "core/client.h"
#include "core/client_wire.h"
#include "core/ops/messages.h"
#include "core/store.h"

#include <algorithm>

namespace {

// Gives each message its own shared object, which the window can then replace or compare by
// pointer. The list is taken by value so that its messages can be moved out.
QList<MessagePtr> shared(QList<Message> list)
{
    QList<MessagePtr> out;
    out.reserve(list.size());
    for (Message &m : list)
        out.append(std::make_shared<Message>(std::move(m)));
    return out;
}

} // namespace

ChatController::ChatController(QClient *client, qint64 chatId) : _client(client), _chatId(chatId), _alive(client) {}

ChatController::~ChatController() = default;

// ---- derived values ------------------------------------------------------------------

const Chat *ChatController::chat() const { return _alive ? _client->chats().find(_chatId) : nullptr; }

// Id 0 marks a message the server has not confirmed. The result is 0 when no row is confirmed,
// which loadOlder takes as having nothing to page from.
qint64 ChatController::_firstId() const
{
    for (const MessagePtr &m : _messages)
        if (m->id != 0)
            return m->id;
    return 0;
}

qint64 ChatController::_lastId() const
{
    for (auto it = _messages.crbegin(); it != _messages.crend(); ++it)
        if ((*it)->id != 0)
            return (*it)->id;
    return 0;
}

// Returns the index just behind the last confirmed row, which is where the next confirmed message
// goes. Ids 5, 7, 0, 0 give 2; a window of pending rows only gives 0.
int ChatController::_confirmedCount() const
{
    for (int i = int(_messages.size()); i > 0; --i)
        if (_messages[i - 1]->id != 0)
            return i;
    return 0;
}

// Passing 0 would match the first pending row, so the live-change handlers turn id 0 away before
// they call this.
int ChatController::indexOfId(qint64 id) const
{
    for (int i = 0; i < _messages.size(); ++i)
        if (_messages[i]->id == id)
            return i;
    return -1;
}

QList<MessagePtr> ChatController::_pending() const
{
    if (!_alive)
        return {};
    return _client->pendingIn(_chatId);
}

// Tells a coroutine that its result no longer belongs to the window. _loadLatest and showMessage
// raise the generation because they replace the window; loadOlder and loadNewer only remember the
// current one, so both can run side by side until a replacement voids them.
bool ChatController::_stale(int g) const { return _disposed || !_alive || _generation != g; }

qint64 ChatController::_myId() const { return _alive && _client->me() ? _client->me()->id : 0; }

namespace {
qint64 lastIdOf(const Chat *c) { return c && c->lastMessage ? c->lastMessage->id : 0; }
} // namespace

// ---- view and lifetime -----------------------------------------------------------------

void ChatController::detach(ChatViewDelegate *v)
{
    // A view that has already been replaced by another may still detach late; it must not unhook
    // its successor.
    if (_view != v)
        return;
    _view = nullptr;
    _unreadAnchor.reset();
}

void ChatController::dispose()
{
    // Loads still waiting in _fetch see this flag when they resume and drop their page.
    _disposed = true;
    _view = nullptr;
    disconnect();
    _draft.disconnect();
}

void ChatController::touch()
{
    if (!_disposed)
        Q_EMIT chatChanged();
}

void ChatController::_windowChanged()
{
    if (!_disposed)
        Q_EMIT windowChanged();
}

void ChatController::_selectionChanged()
{
    if (!_disposed)
        Q_EMIT selectionChanged();
}

void ChatController::_composingChanged()
{
    if (!_disposed)
        Q_EMIT composingChanged();
}

// ---- loading -------------------------------------------------------------------------

void ChatController::open()
{
    if (_opened || _disposed)
        return;
    // Set before the spawn: the task runs up to its first wait inside this call and may emit
    // windowChanged, and a listener calling open() from there must not start a second load.
    _opened = true;
    app::spawn(QStringLiteral("async"), _loadLatest(true));
}

void ChatController::reload()
{
    if (!_opened || _disposed)
        return;
    app::spawn(QStringLiteral("async"), _loadLatest(false));
}

// Swaps in a whole new window. Callers set _hasNewer first, since it decides whether pending
// messages are added: they belong behind the newest message, not behind a page from the middle of
// the history. The selection is trimmed before the view and the listeners are told, so they find
// it in step with the rows.
void ChatController::_replaceAll(QList<MessagePtr> list, std::optional<qint64> anchor)
{
    if (!_hasNewer) {
        // A message posted while this page was on its way is in the page already; its
        // pending copy would otherwise stay beside it until the next reload.
        QSet<QString> inPage;
        for (const MessagePtr &m : std::as_const(list))
            if (!m->clientId.isEmpty())
                inPage.insert(m->clientId);
        // With pending messages "a" and "b" and a page that already holds client id "a", only "b"
        // is added. A pending message without a client id cannot be matched and is kept.
        for (const MessagePtr &p : _pending())
            if (p && (p->clientId.isEmpty() || !inPage.contains(p->clientId)))
                list.append(p);
    }
    _messages = std::move(list);
    const bool unselected = _keepLoadedSelection();
    if (_view)
        _view->didReset(anchor);
    _windowChanged();
    if (unselected)
        _selectionChanged();
}

// Drops selected ids that are no longer loaded and returns whether it dropped some. The loaded set
// is a subset of the selection, so comparing sizes is enough: selection 3, 5, 9 with only 5 and 9
// loaded becomes 5, 9 and gives true.
bool ChatController::_keepLoadedSelection()
{
    if (_selected.isEmpty())
        return false;
    QSet<qint64> loaded;
    for (const MessagePtr &m : std::as_const(_messages))
        if (m->id != 0 && _selected.contains(m->id))
            loaded.insert(m->id);
    if (loaded.size() == _selected.size())
        return false;
    _selected = std::move(loaded);
    return true;
}

// Finds the first message to mark as unread, passing over own and service messages. With a read
// mark of 10 and ids 10, 11 (own) and 12 (another sender), the anchor is 12. It stays unset when
// no row qualifies.
void ChatController::_findUnread(const QList<MessagePtr> &list)
{
    _unreadAnchor.reset();
    const Chat *c = chat();
    if (!c || c->unread < 1)
        return;
    const qint64 me = _myId();
    for (const MessagePtr &m : list)
        if (m->id > c->readInboxMax && m->senderId != me && m->type != MessageType::service) {
            _unreadAnchor = m->id;
            return;
        }
}

QCoro::Task<std::optional<QList<MessagePtr>>> ChatController::_fetch(HistoryPage page, qint64 anchorId, int g)
{
    // The closure is a temporary inside the co_await, so it holds just a raw pointer and a number.
    // An owning capture would need a named local first. The raw pointer relies on the caller
    // keeping the controller alive.
    std::optional<QList<Message>> fetched = co_await ops::messages::history(_client, _chatId, page, anchorId, kPage,
                                                                            [this, g] { return !_stale(g); });
    // Listeners of the adopted users ran meanwhile.
    if (!fetched || _stale(g))
        co_return std::nullopt;
    QList<MessagePtr> out;
    out.reserve(fetched->size());
    for (Message &m : *fetched)
        out.append(std::make_shared<Message>(std::move(m)));
    co_return out;
}

// Tries up to three sources in turn: with many unread messages a page around the read mark, then
// the stored stretch, then the newest page from the server. The first usable one replaces the
// window.
QCoro::Task<> ChatController::_loadLatest(bool initial)
{
    // Keeps the controller alive across the waits below, even if its last outside owner lets go
    // meanwhile.
    const auto self = weak_from_this().lock();
    const int g = ++_generation;
    _error.reset();
    // The window stays detached, with its unread mark, until a page replaces it: a
    // failed load must not leave live messages appended behind a gap.

    const Chat *c = chat();
    // The anchor is at least 1, so a chat with a read mark of 0 asks for the page around id 1.
    if (initial && c && c->unread > kUnreadAround) {
        // Read before the listeners run: they may change the chat map.
        const qint64 around = std::max<qint64>(c->readInboxMax, 1);
        _loading = true;
        _windowChanged();
        std::optional<QList<MessagePtr>> page;
        // An API error here is not shown; the code goes on to the stored or newest page instead.
        try {
            page = co_await _fetch(HistoryPage::around, around, g);
        } catch (const ApiException &) {
        }
        if (_stale(g))
            co_return;
        if (page) {
            _findUnread(*page);
            // A page without a message to mark as unread is given up for the newest one.
            if (!page->isEmpty() && _unreadAnchor) {
                // If the page ends at id 120 and the chat's last message is 300, there is a gap,
                // and onServerMessage will not append live messages until it is closed.
                _hasNewer = page->last()->id < lastIdOf(chat());
                _hasOlder = true;
                _loading = false;
                _replaceAll(std::move(*page), _unreadAnchor);
                co_return;
            }
        }
    }

    if (_client->isCached(_chatId)) {
        QList<MessagePtr> stored = shared(client_wire::store(*_client)->loadMessages(_chatId, kStoreOpen));
        // The stored stretch is used only if it reaches the chat's last known message; otherwise
        // the cache is dropped below and the server asked.
        if (!stored.isEmpty() && stored.last()->id >= lastIdOf(chat())) {
            _hasOlder = true;
            _hasNewer = false;
            _loading = false;
            if (initial)
                _findUnread(stored);
            else
                _unreadAnchor.reset();
            _replaceAll(std::move(stored), _unreadAnchor);
            co_return;
        }
        _client->dropCache(_chatId);
    }

    _loading = true;
    if (_messages.isEmpty())
        _windowChanged();
    std::optional<QList<MessagePtr>> page;
    std::optional<QString> failure;
    try {
        page = co_await _fetch(HistoryPage::newest, 0, g);
    } catch (const ApiException &e) {
        failure = e.message;
    }
    // A stale load leaves _loading alone, because the mark now belongs to whoever raised the
    // generation.
    if (_stale(g) || (!page && !failure))
        co_return;
    if (failure) {
        _loading = false;
        _error = failure;
        // Unsent messages stay visible when nothing else can be shown.
        if (_messages.isEmpty())
            _messages = _pending();
        const bool unselected = _keepLoadedSelection();
        _windowChanged();
        if (unselected)
            _selectionChanged();
        co_return;
    }
    // The chat is looked up again, as the earlier pointer may not have survived the wait. Saving
    // comes before _replaceAll, which moves the page away and mixes in pending messages.
    if (const Chat *now = chat(); now && now->member) {
        client_wire::store(*_client)->saveMessages(*page);
        _client->markCached(_chatId);
    }
    // A short page means the start of the history is reached. A history of exactly kPage messages
    // leaves this true, and the next loadOlder finds out through an empty page.
    _hasOlder = page->size() >= kPage;
    _hasNewer = false;
    _loading = false;
    if (initial)
        _findUnread(*page);
    else
        _unreadAnchor.reset();
    _replaceAll(std::move(*page), _unreadAnchor);
}

QCoro::Task<> ChatController::loadOlder()
{
    if (_loadingOlder || !_hasOlder || _loading || _messages.isEmpty() || _firstId() == 0 || _disposed)
        co_return;
    const auto self = weak_from_this().lock();
    const int g = _generation;
    const qint64 firstId = _firstId();
    _loadingOlder = true;
    _windowChanged();

    // The store is used only while the window reaches the newest message. A window opened around
    // some older id need not touch the cached stretch, and saving its pages would put a gap into
    // the cache.
    const bool useStore = !_hasNewer && _client->isCached(_chatId);
    QList<MessagePtr> result;
    bool apply = true;
    std::exception_ptr other;
    try {
        if (useStore)
            result = shared(client_wire::store(*_client)->loadMessages(_chatId, kPage, firstId));
        // An empty answer from the store means that the cached stretch ends here, so the server is
        // asked from the same id.
        if (result.isEmpty()) {
            std::optional<QList<MessagePtr>> page = co_await _fetch(HistoryPage::before, firstId, g);
            if (!page) {
                apply = false;
            } else {
                // The cached stretch grows backwards only while it is the stretch we hold.
                if (useStore)
                    client_wire::store(*_client)->saveMessages(*page);
                if (page->size() < kPage)
                    _hasOlder = false;
                result = std::move(*page);
            }
        }
    } catch (const ApiException &) {
        apply = false;
    } catch (...) {
        apply = false;
        other = std::current_exception();
    }
    if (apply && !_stale(g) && !result.isEmpty()) {
        const int n = int(result.size());
        // Inserting at the front grows into free space kept before the first element, so
        // a page costs what the page holds, however long the history behind it is.
        _messages.insert(0, n, MessagePtr());
        // The inserted slots are null until this move. No wait or callback lies between the two
        // steps, so nobody sees a null row.
        std::move(result.begin(), result.end(), _messages.begin());
        if (_view)
            _view->didPrepend(n);
    }
    _loadingOlder = false;
    _windowChanged();
    // Rethrown only after the loading mark is cleared, or one unexpected error would block paging
    // for good.
    if (other)
        std::rethrow_exception(other);
}

QCoro::Task<> ChatController::loadNewer()
{
    if (_loadingNewer || !_hasNewer || _loading || _disposed)
        co_return;
    const auto self = weak_from_this().lock();
    const int g = _generation;
    const qint64 lastId = _lastId();
    _loadingNewer = true;

    std::optional<QList<MessagePtr>> page;
    std::exception_ptr other;
    try {
        page = co_await _fetch(HistoryPage::after, lastId, g);
    } catch (const ApiException &) {
    } catch (...) {
        other = std::current_exception();
    }
    if (page && !_stale(g)) {
        QList<MessagePtr> result = std::move(*page);
        // A short page, even an empty one, is the end of the history: the window is attached again
        // and live messages may be appended.
        if (result.size() < kPage) {
            _hasNewer = false;
            // The pending messages come with the end of the history, and they count
            // in the append like the page does.
            QSet<QString> shown;
            for (const MessagePtr &m : std::as_const(result))
                if (!m->clientId.isEmpty())
                    shown.insert(m->clientId);
            // Besides the client id test, rows already in the window are skipped by pointer.
            for (const MessagePtr &p : _pending())
                if (p && (p->clientId.isEmpty() || !shown.contains(p->clientId)) && !_messages.contains(p))
                    result.append(p);
        }
        if (!result.isEmpty()) {
            const int n = int(result.size());
            _messages.append(result);
            if (_view)
                _view->didAppend(n, false);
        }
    }
    _loadingNewer = false;
    _windowChanged();
    if (other)
        std::rethrow_exception(other);
}

QCoro::Task<bool> ChatController::showMessage(qint64 id)
{
    if (_disposed)
        co_return false;
    // A loaded message needs no fetch; the view is just moved to it.
    if (indexOfId(id) >= 0) {
        if (_view)
            _view->didReset(id);
        co_return true;
    }
    const auto self = weak_from_this().lock();
    const int g = ++_generation;
    std::optional<QList<MessagePtr>> page;
    try {
        page = co_await _fetch(HistoryPage::around, id, g);
    } catch (const ApiException &) {
    }
    // Staleness is tested before the page is used. A page that lacks the wanted id counts as not
    // found, and the window stays as it was.
    const bool found = page && !_stale(g)
            && std::any_of(page->cbegin(), page->cend(), [id](const MessagePtr &m) { return m->id == id; });
    if (!found) {
        // The raised generation voided a newest-page load that may still be marked as
        // running; nothing else would ever clear that mark.
        if (!_stale(g) && _loading) {
            _loading = false;
            _windowChanged();
        }
        co_return false;
    }
    _hasNewer = page->last()->id < lastIdOf(chat());
    _hasOlder = true;
    _loading = false;
    _replaceAll(std::move(*page), id);
    co_return true;
}

// Loads the newest page only when the window is detached from it; otherwise a reset without an
// anchor is enough.
QCoro::Task<> ChatController::showLatest()
{
    if (_disposed)
        co_return;
    if (_hasNewer) {
        const auto self = weak_from_this().lock();
        co_await _loadLatest(false);
    } else if (_view) {
        _view->didReset(std::nullopt);
    }
}

// ---- live changes ----------------------------------------------------------------------

bool ChatController::onServerMessage(const MessagePtr &message)
{
    if (!_opened || _disposed || !message)
        return false;
    const auto pendingIndex = [this](const QString &clientId) {
        if (clientId.isEmpty())
            return -1;
        for (int i = 0; i < _messages.size(); ++i)
            if (_messages[i]->id == 0 && _messages[i]->clientId == clientId)
                return i;
        return -1;
    };

    if (message->id != 0) {
        if (const int same = indexOfId(message->id); same >= 0) {
            const int p = pendingIndex(message->clientId);
            // The server's echo of a message whose reply confirmed it already.
            if (p < 0 && *_messages[same] == *message)
                return false;
            _messages[same] = message;
            if (_view)
                _view->didReplaceAt(same);
            // The server copy came with a page while this message was being posted: its
            // pending copy goes now, or it would wait with its clock until a reload.
            if (p >= 0) {
                // The view was told of the replacement before this row goes, so each index it
                // receives fits the list as it stands at that call.
                _messages.removeAt(p);
                if (_view)
                    _view->didRemoveAt(p);
            }
            _windowChanged();
            return true;
        }
    }
    // Confirmed rows go before pending ones. With ids 7, 0, 0, confirming index 1 replaces the row
    // in place, while confirming index 2 moves it to 1, and the view resets.
    if (const int p = pendingIndex(message->clientId); p >= 0) {
        const int c = _confirmedCount();
        _messages.removeAt(p);
        _messages.insert(c, message);
        if (_view) {
            if (p != c)
                _view->didReset(std::nullopt);
            else
                _view->didReplaceAt(c);
        }
        _windowChanged();
        return true;
    }
    // Messages are missing between a detached window and this one; it will come with a later page.
    if (_hasNewer)
        return false;
    const int c = _confirmedCount();
    // Handles a message that arrives late: with ids 5, 7, 9 and a new 8, the loop stops at index 2
    // and puts 8 before 9.
    if (c > 0 && _messages[c - 1]->id >= message->id) {
        int at = c;
        for (int i = 0; i < c; ++i)
            if (_messages[i]->id == 0 || _messages[i]->id > message->id) {
                at = i;
                break;
            }
        _messages.insert(at, message);
        if (_view)
            _view->didReset(std::nullopt);
        _windowChanged();
        return true;
    }
    _messages.insert(c, message);
    if (_view) {
        // True when no pending rows follow, so this is a plain append; otherwise the message lands
        // in front of them and the view resets.
        if (c == _messages.size() - 1)
            _view->didAppend(1, message->senderId == _myId());
        else
            _view->didReset(std::nullopt);
    }
    _windowChanged();
    return true;
}

void ChatController::onPendingAdded(const MessagePtr &message)
{
    if (!_opened || _disposed || !message)
        return;
    // The message belongs behind the newest page, so that page is loaded, and _replaceAll then
    // takes the message from the client's pending list.
    if (_hasNewer) {
        app::spawn(QStringLiteral("async"), _loadLatest(false));
        return;
    }
    // A load may have added the same object from the pending list already.
    if (_messages.contains(message))
        return;
    _messages.append(message);
    if (_view)
        _view->didAppend(1, true);
    _windowChanged();
}

void ChatController::onPendingRemoved(const MessagePtr &message)
{
    if (_disposed || !message || message->clientId.isEmpty())
        return;
    for (int i = 0; i < _messages.size(); ++i)
        if (_messages[i]->id == 0 && _messages[i]->clientId == message->clientId) {
            _messages.removeAt(i);
            if (_view)
                _view->didRemoveAt(i);
            _windowChanged();
            return;
        }
}

void ChatController::onPendingChanged(const MessagePtr &message)
{
    if (_disposed || !message)
        return;
    // Searched by pointer: the pending object was changed in place, so the row only needs
    // redrawing.
    const int i = int(_messages.indexOf(message));
    if (i < 0)
        return;
    if (_view)
        _view->didReplaceAt(i);
    _windowChanged();
}

void ChatController::onUploadProgress(const MessagePtr &message)
{
    if (!_disposed && message)
        Q_EMIT uploadProgressed(message->clientId);
}

void ChatController::onMessageChanged(const Message &message)
{
    if (_disposed || message.id == 0)
        return;
    const int i = indexOfId(message.id);
    if (i < 0)
        return;
    auto fresh = std::make_shared<Message>(message);
    _messages[i] = fresh;
    if (_view)
        _view->didReplaceAt(i);
    _windowChanged();
    _refreshTargets(fresh);
}

void ChatController::onMessagesDeleted(const QList<qint64> &ids)
{
    if (_disposed)
        return;
    bool removed = false;
    bool unselected = false;
    bool untargeted = false;
    // Each index is looked up afresh and reported before the next removal. Deleting 5 and 7 from
    // 5, 6, 7 reports index 0, then index 1.
    for (qint64 id : ids) {
        if (id == 0)
            continue;
        if (const int p = indexOfId(id); p >= 0) {
            _messages.removeAt(p);
            removed = true;
            if (_view)
                _view->didRemoveAt(p);
        }
        unselected |= _selected.remove(id);
        if (_replyTo && _replyTo->id == id) {
            _replyTo.reset();
            untargeted = true;
        }
        if (_editing && _editing->id == id) {
            _editing.reset();
            untargeted = true;
        }
    }
    // Ids the window does not show change nothing anybody sees.
    if (!removed)
        return;
    _windowChanged();
    if (unselected)
        _selectionChanged();
    if (untargeted)
        _composingChanged();
}

// Moves the reply and edit targets to the new object, so the composer does not go on showing the
// old content.
void ChatController::_refreshTargets(const MessagePtr &fresh)
{
    bool changed = false;
    if (_editing && _editing->id == fresh->id) {
        _editing = fresh;
        changed = true;
    }
    if (_replyTo && _replyTo->id == fresh->id) {
        _replyTo = fresh;
        changed = true;
    }
    if (changed)
        _composingChanged();
}

void ChatController::onReactions(qint64 id, const std::function<void(Message &)> &patch)
{
    if (_disposed || id == 0 || !patch)
        return;
    const int i = indexOfId(id);
    if (i < 0)
        return;
    // A fresh object, so that views holding the old one see a change of identity.
    auto fresh = std::make_shared<Message>(*_messages[i]);
    patch(*fresh);
    _messages[i] = fresh;
    if (_view)
        _view->didReplaceAt(i);
    _windowChanged();
    _refreshTargets(fresh);
}

void ChatController::onHistoryCleared(qint64 maxId)
{
    if (_disposed)
        return;
    // Pending rows survive, as their id is 0. With a limit of 20, ids 18, 20, 21, 0 leave 21 and
    // 0.
    _messages.removeIf([maxId](const MessagePtr &m) { return m->id != 0 && m->id <= maxId; });
    _hasOlder = false;
    const bool unselected = !_selected.isEmpty();
    _selected.clear();
    if (_view)
        _view->didReset(std::nullopt);
    _windowChanged();
    if (unselected)
        _selectionChanged();
}

void ChatController::onDraftFromServer(const std::optional<Draft> &d)
{
    if (!_disposed)
        _draft.set(d);
}

// ---- user state ------------------------------------------------------------------------

void ChatController::setReply(const MessagePtr &message)
{
    // Replying and editing exclude each other, so setting the same reply again still goes on if an
    // edit has to be cleared. Null ends the reply and leaves an edit alone.
    if (_replyTo == message && (!message || !_editing))
        return;
    _replyTo = message;
    if (message)
        _editing.reset();
    _composingChanged();
}

void ChatController::setEditing(const MessagePtr &message)
{
    // Mirrors setReply: a message ends a running reply, null does not.
    if (_editing == message && (!message || !_replyTo))
        return;
    _editing = message;
    if (message)
        _replyTo.reset();
    _composingChanged();
}

void ChatController::toggleSelect(const MessagePtr &message)
{
    if (!message || message->id == 0 || message->type == MessageType::service)
        return;
    // A failed removal means that the id was not selected, so it is added.
    if (!_selected.remove(message->id))
        _selected.insert(message->id);
    _selectionChanged();
}

void ChatController::clearSelection()
{
    if (_selected.isEmpty())
        return;
    _selected.clear();
    _selectionChanged();
}

// Walks the window rather than the set, so the result comes in window order.
QList<MessagePtr> ChatController::selectedMessages() const
{
    QList<MessagePtr> out;
    for (const MessagePtr &m : _messages)
        if (m->id != 0 && _selected.contains(m->id))
            out.append(m);
    return out;
}

void ChatController::unselect(const QList<qint64> &ids)
{
    if (_disposed)
        return;
    bool unselected = false;
    // The removal stands on the right of |=, so it runs for every id; a short-circuiting test
    // would stop after the first hit.
    for (qint64 id : ids)
        unselected |= _selected.remove(id);
    if (unselected)
        _selectionChanged();
}
