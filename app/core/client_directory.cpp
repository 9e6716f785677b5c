// Users and chats on demand: single-flight fetches by id, the debounced chat refresh,
// replies adopted from the screens, and the private or saved chat with a user.
#include "core/client_directory.h"

#include "core/client_marks.h"
#include "core/client_sync.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/store.h"

// Answers lookups by id from the client's maps, or asks the server and writes the reply into the
// maps, the store and the change signals. Requests for the same user or chat share one promise:
// the first caller registers it and starts the fetch, later callers wait on it, and the fetch
// removes its entry before settling it. Replies are applied in a fixed order, with state first and
// signals after, because listeners run synchronously and read the record at once. The fetches hold
// the client through a QPointer and compare `_account` after the wait, since the client may be
// gone or serve another account by then.
Directory::Directory(QClient &client) : _c(client) {}

// Settles `result` on every path, also when the client is gone, so that no waiter hangs. An API
// error, a reply without a user or a changed account gives an empty optional; any other exception
// is passed on to the waiters.
QCoro::Task<> Directory::_runUserFetch(QPointer<QClient> self, qint64 userId,
                                       async::PromisePtr<std::optional<User>> result)
{
    // Taken before the request, to be compared with the value after the wait.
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
            // The windows are copied out first, so that touching one cannot disturb the walk over
            // the map, and the shared pointers keep each alive meanwhile.
            std::vector<std::shared_ptr<ChatController>> windows;
            self->_controllers.forEach([&](qint64, std::shared_ptr<ChatController> &c) { windows.push_back(c); });
            for (auto &w : windows)
                if (w && !w->disposed())
                    w->touch();
            user = std::move(u);
        }
    } catch (const ApiException &) {
    } catch (...) {
        error = std::current_exception();
    }
    // The entry goes before the promise is settled, so a waiter that resumes and asks again starts
    // a new request. Comparing with `result` makes sure that only this fetch's own entry is
    // removed.
    if (self) {
        auto it = self->_directory->_userFetches.find(userId);
        if (it != self->_directory->_userFetches.end() && it->second == result)
            self->_directory->_userFetches.erase(it);
    }
    if (error)
        result->fail(error);
    else
        result->set(std::move(user));
}

// Fetches one chat, applies it, and then raises the notification that was waiting for it, if there
// is one. The promise tells only that the fetch has ended: it is set to true after an API error as
// well, so callers must look in the record for the outcome.
QCoro::Task<> Directory::_runDialogFetch(QPointer<QClient> self, qint64 chatId, async::PromisePtr<bool> result)
{
    const quint64 account = self->_account;
    std::exception_ptr error;
    try {
        json::DocPtr reply = co_await endpoints::chat(*self->_api, chatId);
        if (self && self->_account == account) {
            const json::Value &r = *reply;
            QList<qint64> merged;
            // The users are in the record before the chat is announced, so a row redrawn by that
            // signal already finds its names. The batch groups their store writes.
            self->_store->batch([&] { merged = self->_directory->upsertUsers(json::field(r, "users")); });
            const json::Value *obj = json::getObject(r, "chat");
            Chat chat = obj ? Chat::fromJson(*obj) : Chat{};
            if (obj && chat.id > 0 && chat.member) {
                // A reply may leave out the invite; the known one is kept instead of being
                // blanked.
                if (const Chat *old = self->_chats.find(chat.id); old && chat.invite.isEmpty())
                    chat.invite = old->invite;
                const qint64 id = chat.id;
                self->_chatChanged(self->_chats.set(id, std::move(chat)));
                self->_directory->announceUsers(merged);
                // The message that made us fetch this chat is its last one now.
                auto pendingNote = self->_directory->_notifyAfterFetch.find(chatId);
                if (pendingNote != self->_directory->_notifyAfterFetch.end()) {
                    const bool silent = pendingNote.value();
                    self->_directory->_notifyAfterFetch.erase(pendingNote);
                    // Looked up again, because listeners have run since the chat was set and may
                    // have changed the map.
                    const Chat *c = self->_chats.find(id);
                    const qint64 myId = self->_me ? self->_me->id : 0;
                    // Own messages and service messages notify nobody. The waiting note has been
                    // used up by then all the same.
                    if (c && c->lastMessage && c->lastMessage->senderId != myId && c->lastMessage->type != u"service") {
                        const Message m = *c->lastMessage;
                        if (c->type == u"private")
                            self->_marks->ackDelivered(id, m.id);
                        self->_sync->notifyIncoming(*c, m, silent);
                    }
                }
            } else {
                self->_directory->_notifyAfterFetch.remove(chatId);
            }
        }
    } catch (const ApiException &e) {
        // 403 and 404 mean that this account can no longer have the chat, so it leaves the record.
        // Other statuses, such as a 500, change nothing and keep the waiting note for the next
        // fetch.
        if (self && self->_account == account && (e.status == 403 || e.status == 404)) {
            self->_directory->_notifyAfterFetch.remove(chatId);
            if (self->_chats.contains(chatId))
                self->_removeChat(chatId);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        auto it = self->_directory->_dialogFetches.find(chatId);
        if (it != self->_directory->_dialogFetches.end() && it->second == result)
            self->_directory->_dialogFetches.erase(it);
    }
    if (error)
        result->fail(error);
    else
        result->set(true);
}

// Known users are answered from the map without a request. An empty result means that the fetch
// brought no user, and since its entry is removed, a later call asks again.
QCoro::Task<std::optional<User>> Directory::ensureUser(qint64 userId)
{
    if (const User *known = _c._users.find(userId))
        co_return User(*known);
    async::PromisePtr<std::optional<User>> pending;
    if (auto it = _userFetches.find(userId); it != _userFetches.end()) {
        pending = it->second;
    } else {
        pending = async::makePromise<std::optional<User>>();
        // Registered before the fetch starts: a coroutine runs at once up to its first wait, and
        // if it ended there, an entry added afterwards would never be removed.
        _userFetches.emplace(userId, pending);
        app::spawn(QStringLiteral("async"), _runUserFetch(QPointer<QClient>(&_c), userId, pending));
    }
    co_return co_await async::wait(pending);
}

void Directory::refreshDialog(qint64 chatId, bool now)
{
    // An immediate refresh skips the pause but still joins a fetch already running for the chat. A
    // timer armed earlier is left alone and fires on its own.
    if (now) {
        app::spawn(QStringLiteral("async"), fetchDialog(chatId));
        return;
    }
    armTimer(
            &_c, _refreshTimers, chatId, _c.timings().refreshMs,
            [this, chatId] { app::spawn(QStringLiteral("async"), fetchDialog(chatId)); }, true);
}

QCoro::Task<> Directory::fetchDialog(qint64 chatId)
{
    async::PromisePtr<bool> pending;
    if (auto it = _dialogFetches.find(chatId); it != _dialogFetches.end()) {
        pending = it->second;
    } else {
        pending = async::makePromise<bool>();
        _dialogFetches.emplace(chatId, pending);
        app::spawn(QStringLiteral("async"), _runDialogFetch(QPointer<QClient>(&_c), chatId, pending));
    }
    co_await async::wait(pending);
}

// Writes every valid user to the map and the store, but returns only the ids that are new or
// differ. With user 5 unchanged and user 9 new, both are written and the result holds just 9. It
// emits no userChanged itself: callers pass the ids to announceUsers once the rest of their reply
// is in place.
QList<qint64> Directory::upsertUsers(const json::Value *list)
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
        const User *old = _c._users.find(u.id);
        // Compared before set() below, which replaces the record that `old` points to.
        if (!old || !(*old == u))
            merged.append(u.id);
        _c._users.set(u.id, u);
        _c._store->saveUser(u);
        // The signed-in user is held three times, in the map, in the store's "me" entry and in
        // `_me`; all have to move together.
        if (_c._me && u.id == _c._me->id) {
            _c._store->set(QStringLiteral("me"), QString::fromUtf8(u.toJsonText()));
            _c._setMe(u);
        }
    }
    return merged;
}

void Directory::announceUsers(const QList<qint64> &ids)
{
    for (qint64 id : ids)
        Q_EMIT _c.userChanged(id);
}

// Raises the counter once for the whole list, however many users it holds, and only then announces
// those that changed.
void Directory::adoptUsers(const json::Value &list)
{
    QList<qint64> merged;
    _c._store->batch([&] { merged = upsertUsers(&list); });
    _c._dialogsVersion.raise();
    announceUsers(merged);
}

// Applies a chat that an operation got back and returns it to the caller. Without a chat object it
// throws UpdateError, so a caller never receives a blank chat.
Chat Directory::adoptChat(const json::Value &reply)
{
    QList<qint64> merged;
    _c._store->batch([&] { merged = upsertUsers(json::field(reply, "users")); });
    const json::Value *obj = json::getObject(reply, "chat");
    if (!obj)
        throw UpdateError("reply without a chat");
    Chat chat = Chat::fromJson(*obj);
    if (const Chat *old = _c._chats.find(chat.id); old && chat.invite.isEmpty())
        chat.invite = old->invite;
    _c._chats.set(chat.id, chat);
    // Chats the user has not joined stay in memory only and are not written to the store.
    if (chat.member)
        _c._store->saveChat(chat);
    _c._dialogsVersion.raise();
    Q_EMIT _c.chatChanged(chat.id);
    announceUsers(merged);
    if (ChatController *w = _c._window(chat.id))
        w->touch();
    return chat;
}

QCoro::Task<Chat> Directory::openPrivate(qint64 userId)
{
    const qint64 myId = _c._me ? _c._me->id : 0;
    // Both 0 and the own id mean the saved chat. For account 7, the ids 0 and 7 look for a "saved"
    // chat and send 7 if none is known, while 9 looks for the private chat whose peer is 9.
    const bool saved = userId == 0 || userId == myId;
    std::optional<Chat> found;
    for (qint64 id : _c._chats.keys()) {
        const Chat &c = *_c._chats.find(id);
        if (saved ? c.type == u"saved" : (c.type == u"private" && c.peerId == userId)) {
            found = c;
            break;
        }
    }
    if (found)
        co_return *found;
    QPointer<QClient> self(&_c);
    json::DocPtr reply = co_await endpoints::openPrivate(*_c._api, userId == 0 ? myId : userId);
    if (!self)
        throw CancelledException();
    co_return adoptChat(*reply);
}

bool Directory::updateUser(qint64 userId, const std::function<void(User &)> &change)
{
    User *known = _c._users.find(userId);
    if (!known)
        return false;
    // The change is made on a copy, so it can be compared with the record and dropped without a
    // write or a signal when nothing differs.
    User u = *known;
    change(u);
    u.id = userId; // the key of the record is not the caller's to change
    if (u == *known)
        return false;
    *known = u;
    if (_c._store)
        _c._store->saveUser(u);
    if (_c._me && _c._me->id == userId) {
        if (_c._store)
            _c._store->set(QStringLiteral("me"), QString::fromUtf8(u.toJsonText()));
        _c._setMe(u);
    }
    _c._dialogsVersion.raise();
    Q_EMIT _c.userChanged(userId);
    if (ChatController *w = _c._window(privateChatWith(userId)))
        w->touch();
    return true;
}

// Walks all chats and returns the first match, so its cost grows with the number of chats.
qint64 Directory::privateChatWith(qint64 userId) const
{
    for (qint64 id : _c._chats.keys()) {
        const Chat &c = *_c._chats.find(id);
        if (c.type == u"private" && c.peerId == userId)
            return c.id;
    }
    return 0;
}

void Directory::notifyAfterFetch(qint64 chatId, bool silent)
{
    // The first note for a chat stands until a fetch uses it or it is forgotten: after a silent
    // one, a second that is not silent changes nothing.
    if (!_notifyAfterFetch.contains(chatId))
        _notifyAfterFetch.insert(chatId, silent);
}

// Drops the waiting notes and the delayed refreshes. Fetches already under way are not stopped;
// their own account check discards the replies.
void Directory::reset()
{
    _notifyAfterFetch.clear();
    _refreshTimers.clear();
}

void Directory::forgetChat(qint64 chatId) { _notifyAfterFetch.remove(chatId); }

// Sends its own request instead of joining fetchDialog, and takes nothing but the count from the
// reply. Errors go to the caller.
QCoro::Task<> Directory::refreshOnlineCount(qint64 chatId)
{
    QPointer<QClient> self(&_c);
    const quint64 account = _c._account;
    json::DocPtr reply = co_await endpoints::chat(*_c._api, chatId);
    if (!self || self->_account != account)
        co_return;
    // Looked up only after the wait, as the chat may have been removed meanwhile.
    Chat *chat = self->_chats.find(chatId);
    if (!chat)
        co_return;
    const json::Value *obj = json::getObject(*reply, "chat");
    const qint64 count = obj ? json::getInt(*obj, "online_count") : 0;
    if (chat->onlineCount == count)
        co_return;
    // A count of the moment: shown, never stored.
    chat->onlineCount = count;
    self->_dialogsVersion.raise();
    Q_EMIT self->chatChanged(chatId);
}
