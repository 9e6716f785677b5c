// Users and chats on demand: single-flight fetches by id, the debounced chat refresh,
// replies adopted from the screens, and the private or saved chat with a user.
#include "core/client.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/store.h"

// Started by ensureUser for an id that has no request running. Each outcome settles `result`: a
// stored user, an empty optional when the server refused, named no user or the account changed
// meanwhile, or the exception for other errors. The client is held through a QPointer because it
// may be destroyed during the wait, so `self` is tested again after it.
QCoro::Task<> QClient::_runUserFetch(QPointer<QClient> self, qint64 userId,
                                     async::PromisePtr<std::optional<User>> result)
{
    // Taken before the wait and compared after it. If a reset raises the generation from 3 to 4 in
    // between, the reply belongs to the old account and is not stored.
    const quint64 account = self->_account;
    std::optional<User> user;
    std::exception_ptr error;
    try {
        json::DocPtr reply = co_await endpoints::user(*self->_api, userId);
        // A reply without a user is no answer: caching a blank record would show a
        // nameless user for the rest of the run.
        const json::Value *obj = self ? json::getObject(*reply, "user") : nullptr;
        if (self && self->_account == account && obj) {
            User u = User::fromJson(*obj);
            self->_users.set(userId, u);
            self->_store->saveUser(u);
            self->_dialogsVersion.raise();
            Q_EMIT self->userChanged(userId);
            // The windows are copied as shared pointers first, so that a touch which changes the
            // map neither upsets the loop nor frees a window under it.
            std::vector<std::shared_ptr<ChatController>> windows;
            self->_controllers.forEach([&](qint64, std::shared_ptr<ChatController> &c) { windows.push_back(c); });
            for (auto &w : windows)
                if (w && !w->disposed())
                    w->touch();
            user = std::move(u);
        }
    } catch (const ApiException &) {
    } catch (...) {
        // Kept rather than rethrown, since the map entry must still be removed and the waiters
        // settled below.
        error = std::current_exception();
    }
    if (self) {
        // The promise is compared too, not only the id: if another fetch has been registered under
        // the same id, its entry must stay.
        auto it = self->_userFetches.find(userId);
        if (it != self->_userFetches.end() && it->second == result)
            self->_userFetches.erase(it);
    }
    // Settled after the entry is gone, so a caller that asks again from here starts a new request
    // instead of joining a finished one.
    if (error)
        result->fail(error);
    else
        result->set(std::move(user));
}

// The promise carries only that the fetch ended: it is set to true also when the server refused,
// the chat was not usable or the account changed. Callers that need the chat look it up in the
// record.
QCoro::Task<> QClient::_runDialogFetch(QPointer<QClient> self, qint64 chatId, async::PromisePtr<bool> result)
{
    const quint64 account = self->_account;
    std::exception_ptr error;
    try {
        json::DocPtr reply = co_await endpoints::chat(*self->_api, chatId);
        if (self && self->_account == account) {
            const json::Value &r = *reply;
            QList<qint64> merged;
            // The users go in before the chat, in one store batch, but are announced only after
            // the chat is set, so listeners find both.
            self->_store->batch([&] { merged = self->_upsertUsers(json::field(r, "users")); });
            const json::Value *obj = json::getObject(r, "chat");
            Chat chat = obj ? Chat::fromJson(*obj) : Chat{};
            if (obj && chat.id > 0 && chat.member) {
                // A reply that carries no invite does not wipe the one already known.
                if (const Chat *old = self->_chats.find(chat.id); old && chat.invite.isEmpty())
                    chat.invite = old->invite;
                const qint64 id = chat.id;
                self->_chatChanged(self->_chats.set(id, std::move(chat)));
                self->_announceUsers(merged);
                // The message that made us fetch this chat is its last one now.
                auto pendingNote = self->_notifyAfterFetch.find(chatId);
                if (pendingNote != self->_notifyAfterFetch.end()) {
                    const bool silent = pendingNote.value();
                    // Taken out before it is used, so one waiting message gives at most one
                    // notification.
                    self->_notifyAfterFetch.erase(pendingNote);
                    const Chat *c = self->_chats.find(id);
                    const qint64 myId = self->_me ? self->_me->id : 0;
                    if (c && c->lastMessage && c->lastMessage->senderId != myId && c->lastMessage->type != u"service") {
                        const Message m = *c->lastMessage;
                        if (c->type == u"private")
                            self->_ackDelivered(id, m.id);
                        self->_notifyIncoming(*c, m, silent);
                    }
                }
            } else {
                self->_notifyAfterFetch.remove(chatId);
            }
        }
    } catch (const ApiException &e) {
        // Only 403 and 404 count as the chat being out of reach, and remove it here. Any other API
        // error, a 500 for instance, leaves the chat and its waiting notification for a later
        // fetch.
        if (self && self->_account == account && (e.status == 403 || e.status == 404)) {
            self->_notifyAfterFetch.remove(chatId);
            if (self->_chats.contains(chatId))
                self->_removeChat(chatId);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        auto it = self->_dialogFetches.find(chatId);
        if (it != self->_dialogFetches.end() && it->second == result)
            self->_dialogFetches.erase(it);
    }
    if (error)
        result->fail(error);
    else
        result->set(true);
}

// A known user is answered from memory without a request, however old the record. Callers that ask
// for the same unknown id while its request runs share one promise, so three of them cost one
// request.
QCoro::Task<std::optional<User>> QClient::ensureUser(qint64 userId)
{
    if (const User *known = _users.find(userId))
        co_return User(*known);
    async::PromisePtr<std::optional<User>> pending;
    if (auto it = _userFetches.find(userId); it != _userFetches.end()) {
        pending = it->second;
    } else {
        pending = async::makePromise<std::optional<User>>();
        // Registered before the fetch is spawned: the fetch removes its own entry, and one that
        // ended at once would otherwise leave a finished promise in the map.
        _userFetches.emplace(userId, pending);
        app::spawn(QStringLiteral("async"), _runUserFetch(QPointer<QClient>(this), userId, pending));
    }
    co_return co_await async::wait(pending);
}

// Neither path waits for the result or reports it to the caller; both end in _fetchDialog, which
// joins a request already running for the chat.
void QClient::refreshDialog(qint64 chatId, bool now)
{
    if (now) {
        app::spawn(QStringLiteral("async"), _fetchDialog(chatId));
        return;
    }
    _armTimer(
            _refreshTimers, chatId, timings().refreshMs,
            [this, chatId] { app::spawn(QStringLiteral("async"), _fetchDialog(chatId)); }, true);
}

QCoro::Task<> QClient::_fetchDialog(qint64 chatId)
{
    async::PromisePtr<bool> pending;
    if (auto it = _dialogFetches.find(chatId); it != _dialogFetches.end()) {
        pending = it->second;
    } else {
        pending = async::makePromise<bool>();
        _dialogFetches.emplace(chatId, pending);
        app::spawn(QStringLiteral("async"), _runDialogFetch(QPointer<QClient>(this), chatId, pending));
    }
    co_await async::wait(pending);
}

// Each valid entry is stored, but only the ids whose record is new or different are returned. With
// 5 unchanged, 8 new and an entry with id 0, users 5 and 8 are stored and the result is [8].
// Nothing is announced here: callers do that through _announceUsers once their own writes are
// done.
QList<qint64> QClient::_upsertUsers(const json::Value *list)
{
    QList<qint64> merged;
    if (!list || !list->IsArray())
        return merged;
    for (const json::Value &e : list->GetArray()) {
        if (!e.IsObject())
            continue;
        User u = User::fromJson(e);
        // An object without an id names nobody.
        if (u.id <= 0)
            continue;
        const User *old = _users.find(u.id);
        // Compared before the set below, which replaces the record `old` points to.
        if (!old || !(*old == u))
            merged.append(u.id);
        _users.set(u.id, u);
        _store->saveUser(u);
        if (_me && u.id == _me->id) {
            _me = u;
            _store->set(QStringLiteral("me"), QString::fromUtf8(u.toJsonText()));
        }
    }
    return merged;
}

void QClient::_announceUsers(const QList<qint64> &ids)
{
    for (qint64 id : ids)
        Q_EMIT userChanged(id);
}

void QClient::adoptUsers(const json::Value &list)
{
    QList<qint64> merged;
    _store->batch([&] { merged = _upsertUsers(&list); });
    _dialogsVersion.raise();
    _announceUsers(merged);
}

// Unlike _runDialogFetch, this keeps a chat the user is not a member of in memory, and only a
// member's chat reaches the store. A reply without a chat object throws UpdateError.
Chat QClient::adoptChat(const json::Value &reply)
{
    QList<qint64> merged;
    _store->batch([&] { merged = _upsertUsers(json::field(reply, "users")); });
    const json::Value *obj = json::getObject(reply, "chat");
    if (!obj)
        throw UpdateError("reply without a chat");
    Chat chat = Chat::fromJson(*obj);
    if (const Chat *old = _chats.find(chat.id); old && chat.invite.isEmpty())
        chat.invite = old->invite;
    _chats.set(chat.id, chat);
    if (chat.member)
        _store->saveChat(chat);
    _dialogsVersion.raise();
    Q_EMIT chatChanged(chat.id);
    _announceUsers(merged);
    if (ChatController *w = _window(chat.id))
        w->touch();
    return chat;
}

QCoro::Task<Chat> QClient::openPrivate(qint64 userId)
{
    const qint64 myId = _me ? _me->id : 0;
    // Both 0 and the own id mean the saved chat. With own id 12, the values 0 and 12 look for type
    // "saved", while 30 looks for a private chat whose peer is 30.
    const bool saved = userId == 0 || userId == myId;
    std::optional<Chat> found;
    for (qint64 id : _chats.keys()) {
        const Chat &c = *_chats.find(id);
        if (saved ? c.type == u"saved" : (c.type == u"private" && c.peerId == userId)) {
            found = c;
            break;
        }
    }
    if (found)
        co_return *found;
    // adoptChat works on the members, so the client must still exist after the wait; otherwise the
    // caller gets CancelledException.
    QPointer<QClient> self(this);
    json::DocPtr reply = co_await endpoints::openPrivate(*_api, userId == 0 ? myId : userId);
    if (!self)
        throw CancelledException();
    co_return adoptChat(*reply);
}

qint64 QClient::_privateChatWith(qint64 userId) const
{
    for (qint64 id : _chats.keys()) {
        const Chat &c = *_chats.find(id);
        if (c.type == u"private" && c.peerId == userId)
            return c.id;
    }
    return 0;
}

// The pointer is borrowed from the map and holds only while the window stays there; keep the
// shared pointer to use it across a wait.
ChatController *QClient::_window(qint64 chatId) const
{
    if (chatId == 0)
        return nullptr;
    const std::shared_ptr<ChatController> *w = _controllers.find(chatId);
    return w && *w ? w->get() : nullptr;
}
