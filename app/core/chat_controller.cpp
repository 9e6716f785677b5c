// The message window: loading, paging, jumps, live changes and the message actions.
#include "core/chat_controller.h"

#include "core/api.h"
#include "core/app.h"
#include "core/client.h"
#include "core/store.h"

#include <algorithm>

namespace {

QList<MessagePtr> shared(QList<Message> list)
{
    QList<MessagePtr> out;
    out.reserve(list.size());
    for (Message &m : list)
        out.append(std::make_shared<Message>(std::move(m)));
    return out;
}

} // namespace

ChatController::ChatController(QClient *client, qint64 chatId) : client(client), chatId(chatId), _alive(client) {}

ChatController::~ChatController() = default;

// ---- derived values ------------------------------------------------------------------

const Chat *ChatController::chat() const { return _alive ? client->chats().find(chatId) : nullptr; }

qint64 ChatController::_firstId() const
{
    for (const MessagePtr &m : messages)
        if (m->id != 0)
            return m->id;
    return 0;
}

qint64 ChatController::_lastId() const
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if ((*it)->id != 0)
            return (*it)->id;
    return 0;
}

int ChatController::_confirmedCount() const
{
    for (int i = int(messages.size()); i > 0; --i)
        if (messages[i - 1]->id != 0)
            return i;
    return 0;
}

int ChatController::indexOfId(qint64 id) const
{
    for (int i = 0; i < messages.size(); ++i)
        if (messages[i]->id == id)
            return i;
    return -1;
}

QList<MessagePtr> ChatController::_pending() const
{
    if (!_alive)
        return {};
    return client->pendingIn(chatId);
}

bool ChatController::_stale(int g) const { return _disposed || !_alive || generation != g; }

qint64 ChatController::_myId() const { return _alive && client->me() ? client->me()->id : 0; }

namespace {
qint64 lastIdOf(const Chat *c) { return c && c->lastMessage ? c->lastMessage->id : 0; }
} // namespace

// ---- view and lifetime -----------------------------------------------------------------

void ChatController::detach(ChatViewDelegate *v)
{
    if (view != v)
        return;
    view = nullptr;
    unreadAnchor.reset();
}

void ChatController::dispose()
{
    _disposed = true;
    view = nullptr;
    disconnect();
    progress.disconnect();
    draft.disconnect();
}

void ChatController::touch()
{
    if (!_disposed)
        Q_EMIT changed();
}

// ---- loading -------------------------------------------------------------------------

void ChatController::open()
{
    if (opened || _disposed)
        return;
    opened = true;
    app::spawn(QStringLiteral("async"), _loadLatest(true));
}

void ChatController::reload()
{
    if (!opened || _disposed)
        return;
    app::spawn(QStringLiteral("async"), _loadLatest(false));
}

void ChatController::_replaceAll(QList<MessagePtr> list, std::optional<qint64> anchor)
{
    if (!hasNewer) {
        // A message posted while this page was on its way is in the page already; its
        // pending copy would otherwise stay beside it until the next reload.
        QSet<QString> inPage;
        for (const MessagePtr &m : std::as_const(list))
            if (!m->clientId.isEmpty())
                inPage.insert(m->clientId);
        for (const MessagePtr &p : _pending())
            if (p && (p->clientId.isEmpty() || !inPage.contains(p->clientId)))
                list.append(p);
    }
    messages = std::move(list);
    if (view)
        view->didReset(anchor);
    touch();
}

void ChatController::_findUnread(const QList<MessagePtr> &list)
{
    unreadAnchor.reset();
    const Chat *c = chat();
    if (!c || c->unread < 1)
        return;
    const qint64 me = _myId();
    for (const MessagePtr &m : list)
        if (m->id > c->readInboxMax && m->senderId != me && m->type != u"service") {
            unreadAnchor = m->id;
            return;
        }
}

QCoro::Task<std::optional<QList<MessagePtr>>> ChatController::_fetch(endpoints::Page page, qint64 anchorId, int g)
{
    json::DocPtr reply = co_await endpoints::messages(*client->api(), chatId, page, anchorId, kPage);
    if (_stale(g))
        co_return std::nullopt;
    if (const json::Value *users = json::field(*reply, "users"); users && users->IsArray())
        client->adoptUsers(*users);
    QList<MessagePtr> out;
    json::forEachObject(*reply, "messages", [&out](const json::Value &v) {
        Message m = Message::fromJson(v);
        // Without a server id a message would pass for one of our pending ones.
        if (m.id > 0)
            out.append(std::make_shared<Message>(std::move(m)));
    });
    // The window's rules rest on ascending ids; a server that breaks the order must not
    // break them.
    std::stable_sort(out.begin(), out.end(), [](const MessagePtr &a, const MessagePtr &b) { return a->id < b->id; });
    // Listeners of the adopted users ran meanwhile.
    if (_stale(g))
        co_return std::nullopt;
    co_return out;
}

QCoro::Task<> ChatController::_loadLatest(bool initial)
{
    const auto self = weak_from_this().lock();
    const int g = ++generation;
    error.reset();
    // The window stays detached, with its unread mark, until a page replaces it: a
    // failed load must not leave live messages appended behind a gap.

    const Chat *c = chat();
    if (initial && c && c->unread > kUnreadAround) {
        // Read before the listeners run: they may change the chat map.
        const qint64 around = std::max<qint64>(c->readInboxMax, 1);
        loading = true;
        touch();
        std::optional<QList<MessagePtr>> page;
        try {
            page = co_await _fetch(endpoints::Page::around, around, g);
        } catch (const ApiException &) {
        }
        if (_stale(g))
            co_return;
        if (page) {
            _findUnread(*page);
            if (!page->isEmpty() && unreadAnchor) {
                hasNewer = page->last()->id < lastIdOf(chat());
                hasOlder = true;
                loading = false;
                _replaceAll(std::move(*page), unreadAnchor);
                co_return;
            }
        }
    }

    if (client->isCached(chatId)) {
        QList<MessagePtr> stored = shared(client->store()->loadMessages(chatId, kStoreOpen));
        if (!stored.isEmpty() && stored.last()->id >= lastIdOf(chat())) {
            hasOlder = true;
            hasNewer = false;
            loading = false;
            if (initial)
                _findUnread(stored);
            else
                unreadAnchor.reset();
            _replaceAll(std::move(stored), unreadAnchor);
            co_return;
        }
        client->dropCache(chatId);
    }

    loading = true;
    if (messages.isEmpty())
        touch();
    std::optional<QList<MessagePtr>> page;
    std::optional<QString> failure;
    try {
        page = co_await _fetch(endpoints::Page::newest, 0, g);
    } catch (const ApiException &e) {
        failure = e.message;
    }
    if (_stale(g) || (!page && !failure))
        co_return;
    if (failure) {
        loading = false;
        error = failure;
        // Unsent messages stay visible when nothing else can be shown.
        if (messages.isEmpty())
            messages = _pending();
        touch();
        co_return;
    }
    if (const Chat *now = chat(); now && now->member) {
        client->store()->saveMessages(*page);
        client->markCached(chatId);
    }
    hasOlder = page->size() >= kPage;
    hasNewer = false;
    loading = false;
    if (initial)
        _findUnread(*page);
    else
        unreadAnchor.reset();
    _replaceAll(std::move(*page), unreadAnchor);
}

QCoro::Task<> ChatController::loadOlder()
{
    if (loadingOlder || !hasOlder || loading || messages.isEmpty() || _firstId() == 0 || _disposed)
        co_return;
    const auto self = weak_from_this().lock();
    const int g = generation;
    const qint64 firstId = _firstId();
    loadingOlder = true;
    touch();

    const bool useStore = !hasNewer && client->isCached(chatId);
    QList<MessagePtr> result;
    bool apply = true;
    std::exception_ptr other;
    try {
        if (useStore)
            result = shared(client->store()->loadMessages(chatId, kPage, firstId));
        if (result.isEmpty()) {
            std::optional<QList<MessagePtr>> page = co_await _fetch(endpoints::Page::before, firstId, g);
            if (!page) {
                apply = false;
            } else {
                // The cached stretch grows backwards only while it is the stretch we hold.
                if (useStore)
                    client->store()->saveMessages(*page);
                if (page->size() < kPage)
                    hasOlder = false;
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
        messages.insert(0, n, MessagePtr());
        std::move(result.begin(), result.end(), messages.begin());
        if (view)
            view->didPrepend(n);
    }
    loadingOlder = false;
    touch();
    if (other)
        std::rethrow_exception(other);
}

QCoro::Task<> ChatController::loadNewer()
{
    if (loadingNewer || !hasNewer || loading || _disposed)
        co_return;
    const auto self = weak_from_this().lock();
    const int g = generation;
    const qint64 lastId = _lastId();
    loadingNewer = true;

    std::optional<QList<MessagePtr>> page;
    std::exception_ptr other;
    try {
        page = co_await _fetch(endpoints::Page::after, lastId, g);
    } catch (const ApiException &) {
    } catch (...) {
        other = std::current_exception();
    }
    if (page && !_stale(g)) {
        QList<MessagePtr> result = std::move(*page);
        if (result.size() < kPage) {
            hasNewer = false;
            // The pending messages come with the end of the history, and they count
            // in the append like the page does.
            QSet<QString> shown;
            for (const MessagePtr &m : std::as_const(result))
                if (!m->clientId.isEmpty())
                    shown.insert(m->clientId);
            for (const MessagePtr &p : _pending())
                if (p && (p->clientId.isEmpty() || !shown.contains(p->clientId)) && !messages.contains(p))
                    result.append(p);
        }
        if (!result.isEmpty()) {
            const int n = int(result.size());
            messages.append(result);
            if (view)
                view->didAppend(n, false);
        }
    }
    loadingNewer = false;
    touch();
    if (other)
        std::rethrow_exception(other);
}

QCoro::Task<bool> ChatController::showMessage(qint64 id)
{
    if (_disposed)
        co_return false;
    if (indexOfId(id) >= 0) {
        if (view)
            view->didReset(id);
        co_return true;
    }
    const auto self = weak_from_this().lock();
    const int g = ++generation;
    std::optional<QList<MessagePtr>> page;
    try {
        page = co_await _fetch(endpoints::Page::around, id, g);
    } catch (const ApiException &) {
    }
    const bool found = page && !_stale(g)
            && std::any_of(page->cbegin(), page->cend(), [id](const MessagePtr &m) { return m->id == id; });
    if (!found) {
        // The raised generation voided a newest-page load that may still be marked as
        // running; nothing else would ever clear that mark.
        if (!_stale(g) && loading) {
            loading = false;
            touch();
        }
        co_return false;
    }
    hasNewer = page->last()->id < lastIdOf(chat());
    hasOlder = true;
    loading = false;
    _replaceAll(std::move(*page), id);
    co_return true;
}

QCoro::Task<> ChatController::showLatest()
{
    if (_disposed)
        co_return;
    if (hasNewer) {
        const auto self = weak_from_this().lock();
        co_await _loadLatest(false);
    } else if (view) {
        view->didReset(std::nullopt);
    }
}

// ---- live changes ----------------------------------------------------------------------

void ChatController::onServerMessage(const MessagePtr &message)
{
    if (!opened || _disposed || !message)
        return;
    const auto pendingIndex = [this](const QString &clientId) {
        if (clientId.isEmpty())
            return -1;
        for (int i = 0; i < messages.size(); ++i)
            if (messages[i]->id == 0 && messages[i]->clientId == clientId)
                return i;
        return -1;
    };

    if (message->id != 0) {
        if (const int same = indexOfId(message->id); same >= 0) {
            messages[same] = message;
            if (view)
                view->didReplaceAt(same);
            // The server copy came with a page while this message was being posted: its
            // pending copy goes now, or it would wait with its clock until a reload.
            if (const int p = pendingIndex(message->clientId); p >= 0) {
                messages.removeAt(p);
                if (view)
                    view->didRemoveAt(p);
            }
            touch();
            return;
        }
    }
    if (const int p = pendingIndex(message->clientId); p >= 0) {
        const int c = _confirmedCount();
        messages.removeAt(p);
        messages.insert(c, message);
        if (view) {
            if (p != c)
                view->didReset(std::nullopt);
            else
                view->didReplaceAt(c);
        }
        touch();
        return;
    }
    if (hasNewer)
        return;
    const int c = _confirmedCount();
    if (c > 0 && messages[c - 1]->id >= message->id) {
        int at = c;
        for (int i = 0; i < c; ++i)
            if (messages[i]->id == 0 || messages[i]->id > message->id) {
                at = i;
                break;
            }
        messages.insert(at, message);
        if (view)
            view->didReset(std::nullopt);
        touch();
        return;
    }
    messages.insert(c, message);
    if (view) {
        if (c == messages.size() - 1)
            view->didAppend(1, message->senderId == _myId());
        else
            view->didReset(std::nullopt);
    }
    touch();
}

void ChatController::onPendingAdded(const MessagePtr &message)
{
    if (!opened || _disposed || !message)
        return;
    if (hasNewer) {
        app::spawn(QStringLiteral("async"), _loadLatest(false));
        return;
    }
    if (messages.contains(message))
        return;
    messages.append(message);
    if (view)
        view->didAppend(1, true);
    touch();
}

void ChatController::onPendingRemoved(const MessagePtr &message)
{
    if (_disposed || !message || message->clientId.isEmpty())
        return;
    for (int i = 0; i < messages.size(); ++i)
        if (messages[i]->id == 0 && messages[i]->clientId == message->clientId) {
            messages.removeAt(i);
            if (view)
                view->didRemoveAt(i);
            touch();
            return;
        }
}

void ChatController::progressChanged()
{
    if (!_disposed)
        progress.raise();
}

void ChatController::onMessageChanged(const Message &message)
{
    if (_disposed || message.id == 0)
        return;
    const int i = indexOfId(message.id);
    if (i < 0)
        return;
    auto fresh = std::make_shared<Message>(message);
    messages[i] = fresh;
    if (view)
        view->didReplaceAt(i);
    if (editing && editing->id == message.id)
        editing = fresh;
    if (replyTo && replyTo->id == message.id)
        replyTo = fresh;
    touch();
}

void ChatController::onMessagesDeleted(const QList<qint64> &ids)
{
    if (_disposed)
        return;
    bool removed = false;
    for (qint64 id : ids) {
        if (id == 0)
            continue;
        if (const int p = indexOfId(id); p >= 0) {
            messages.removeAt(p);
            removed = true;
            if (view)
                view->didRemoveAt(p);
        }
        selected.remove(id);
        if (replyTo && replyTo->id == id)
            replyTo.reset();
        if (editing && editing->id == id)
            editing.reset();
    }
    if (removed)
        touch();
}

void ChatController::onReactions(qint64 id, const std::function<void(Message &)> &patch)
{
    if (_disposed || id == 0 || !patch)
        return;
    const int i = indexOfId(id);
    if (i < 0)
        return;
    // A fresh object, so that views holding the old one see a change of identity.
    auto fresh = std::make_shared<Message>(*messages[i]);
    patch(*fresh);
    messages[i] = fresh;
    if (view)
        view->didReplaceAt(i);
    if (editing && editing->id == id)
        editing = fresh;
    if (replyTo && replyTo->id == id)
        replyTo = fresh;
    touch();
}

void ChatController::onHistoryCleared(qint64 maxId)
{
    if (_disposed)
        return;
    messages.removeIf([maxId](const MessagePtr &m) { return m->id != 0 && m->id <= maxId; });
    hasOlder = false;
    selected.clear();
    if (view)
        view->didReset(std::nullopt);
    touch();
}

void ChatController::onDraftFromServer(const std::optional<Draft> &d)
{
    if (!_disposed)
        draft.set(d);
}

// ---- user state ------------------------------------------------------------------------

void ChatController::setReply(const MessagePtr &message)
{
    replyTo = message;
    if (message)
        editing.reset();
    touch();
}

void ChatController::setEditing(const MessagePtr &message)
{
    editing = message;
    if (message)
        replyTo.reset();
    touch();
}

void ChatController::toggleSelect(const MessagePtr &message)
{
    if (!message || message->id == 0 || message->type == u"service")
        return;
    if (!selected.remove(message->id))
        selected.insert(message->id);
    touch();
}

void ChatController::clearSelection()
{
    if (selected.isEmpty())
        return;
    selected.clear();
    touch();
}

QList<MessagePtr> ChatController::selectedMessages() const
{
    QList<MessagePtr> out;
    for (const MessagePtr &m : messages)
        if (m->id != 0 && selected.contains(m->id))
            out.append(m);
    return out;
}

// ---- actions -----------------------------------------------------------------------------

QCoro::Task<> ChatController::react(MessagePtr message, QString emoji)
{
    std::optional<QString> mine;
    for (const Reaction &r : std::as_const(message->reactions))
        if (r.me) {
            mine = r.emoji;
            break;
        }
    const QString sent = mine && *mine == emoji ? QString() : emoji;
    const auto self = weak_from_this().lock();
    co_await endpoints::react(*client->api(), message->id, sent);
}

QCoro::Task<json::DocPtr> ChatController::pin(MessagePtr message, bool pinned)
{
    const auto self = weak_from_this().lock();
    json::DocPtr reply = co_await endpoints::pinMessage(*client->api(), message->id, pinned);
    co_return reply;
}

QCoro::Task<> ChatController::del(QList<qint64> ids, bool forAll)
{
    const auto self = weak_from_this().lock();
    co_await endpoints::deleteMessages(*client->api(), chatId, ids, forAll);
    if (_disposed)
        co_return;
    for (qint64 id : std::as_const(ids))
        selected.remove(id);
    touch();
}

QCoro::Task<> ChatController::edit(MessagePtr message, QString text, QList<Entity> entities)
{
    const auto self = weak_from_this().lock();
    json::DocPtr reply = co_await endpoints::editMessage(*client->api(), message->id, text, entities);
    if (_disposed)
        co_return;
    if (const json::Value *obj = json::getObject(*reply, "message")) {
        const Message edited = Message::fromJson(*obj);
        if (edited.id == message->id)
            onMessageChanged(edited);
    }
}
