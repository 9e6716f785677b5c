// Users and chats on demand: single-flight fetches by id, the debounced chat refresh,
// replies adopted from the screens, and the private or saved chat with a user.
#include "core/directory.h"

#include "core/endpoints.h"
#include "core/marks.h"
#include "core/client_record.h"
#include "core/sync_engine.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/store.h"

#include <algorithm>

Directory::Directory(ClientParts &parts) : _c(parts.client), _r(parts.record), _p(parts) {}

// The fetches are owned by the client through this part: while `self` lives, so does
// `this`, and nothing here is touched after the client has gone.
QCoro::Task<> Directory::_runUserFetch(QPointer<QClient> self, qint64 userId,
                                       async::PromisePtr<std::optional<User>> result)
{
    const quint64 account = _p.account();
    std::optional<User> user;
    std::exception_ptr error;
    try {
        json::DocPtr reply = co_await endpoints::user(*_p.api(), userId);
        // A reply without a user is no answer: caching a blank record would show a
        // nameless user for the rest of the run.
        const json::Value *obj = self ? json::getObject(*reply, "user") : nullptr;
        if (self && _p.account() == account && obj) {
            User u = User::fromJson(*obj);
            const UserChanges changes = _r.storeUser(u).changes;
            _r.announceUser(u.id, changes);
            // The user may show in any window (a sender's name), not only their own chat.
            if (changes)
                for (const std::shared_ptr<ChatController> &w : _r.windows())
                    if (!w->disposed())
                        w->touch();
            user = std::move(u);
        }
    } catch (const ApiException &) {
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        auto it = _userFetches.find(userId);
        if (it != _userFetches.end() && it->second == result)
            _userFetches.erase(it);
    }
    if (error)
        result->fail(error);
    else
        result->set(std::move(user));
}

QCoro::Task<> Directory::_runDialogFetch(QPointer<QClient> self, qint64 chatId, async::PromisePtr<bool> result)
{
    const quint64 account = _p.account();
    std::exception_ptr error;
    try {
        json::DocPtr reply = co_await endpoints::chat(*_p.api(), chatId);
        if (self && _p.account() == account) {
            const json::Value &r = *reply;
            ChangedUsers merged;
            _p.store()->batch([&] { merged = upsertUsers(json::field(r, "users")); });
            const json::Value *obj = json::getObject(r, "chat");
            Chat chat = obj ? Chat::fromJson(*obj) : Chat{};
            if (obj && chat.id > 0 && chat.member) {
                if (const Chat *old = _r.chats().find(chat.id)) {
                    if (chat.invite.isEmpty())
                        chat.invite = old->invite;
                    // A message that arrived while the reply was on its way is newer than
                    // the reply: it stays the last one, with the unread count it brought.
                    const qint64 fetched = chat.lastMessage ? chat.lastMessage->id : 0;
                    if (old->lastMessage && old->lastMessage->id > fetched) {
                        chat.lastMessage = old->lastMessage;
                        chat.unread = std::max(chat.unread, old->unread);
                    }
                }
                const qint64 id = chat.id;
                _r.putChat(std::move(chat));
                announceUsers(merged);
                // The message that made us fetch this chat is its last one now.
                auto pendingNote = _notifyAfterFetch.find(chatId);
                if (pendingNote != _notifyAfterFetch.end()) {
                    const bool silent = pendingNote.value();
                    _notifyAfterFetch.erase(pendingNote);
                    const Chat *c = _r.chats().find(id);
                    const qint64 myId = _r.myId();
                    if (c && c->lastMessage && c->lastMessage->senderId != myId
                        && c->lastMessage->type != MessageType::service) {
                        const Message m = *c->lastMessage;
                        if (c->type == u"private")
                            _p.marks->ackDelivered(id, m.id);
                        _p.sync->notifyIncoming(*c, m, silent);
                    }
                }
            } else {
                _notifyAfterFetch.remove(chatId);
            }
        }
    } catch (const ApiException &e) {
        if (self && _p.account() == account && (e.status == 403 || e.status == 404)) {
            _notifyAfterFetch.remove(chatId);
            if (_r.chats().contains(chatId))
                _r.removeChat(chatId);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        auto it = _dialogFetches.find(chatId);
        if (it != _dialogFetches.end() && it->second == result)
            _dialogFetches.erase(it);
    }
    if (error)
        result->fail(error);
    else
        result->set(true);
}

QCoro::Task<std::optional<User>> Directory::ensureUser(qint64 userId)
{
    if (const User *known = _r.users().find(userId))
        co_return User(*known);
    async::PromisePtr<std::optional<User>> pending;
    if (auto it = _userFetches.find(userId); it != _userFetches.end()) {
        pending = it->second;
    } else {
        pending = async::makePromise<std::optional<User>>();
        _userFetches.emplace(userId, pending);
        app::spawn(QStringLiteral("async"), _runUserFetch(QPointer<QClient>(&_c), userId, pending));
    }
    co_return co_await async::wait(pending);
}

void Directory::refreshDialog(qint64 chatId, bool now)
{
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

Directory::ChangedUsers Directory::upsertUsers(const json::Value *list)
{
    ChangedUsers merged;
    if (!list || !list->IsArray())
        return merged;
    for (const json::Value &e : list->GetArray()) {
        if (!e.IsObject())
            continue;
        User u = User::fromJson(e);
        // An object without an id names nobody.
        if (u.id <= 0)
            continue;
        if (const UserChanges changes = _r.storeUser(u).changes)
            merged.append({u.id, changes});
    }
    return merged;
}

void Directory::announceUsers(const ChangedUsers &users)
{
    if (users.isEmpty())
        return;
    // One list: the dialogs counter once, after all of it.
    _r.beginChatBatch();
    for (const auto &[id, changes] : users)
        _r.announceUser(id, changes);
    _r.endChatBatch();
}

void Directory::adoptUsers(const json::Value &list)
{
    ChangedUsers merged;
    _p.store()->batch([&] { merged = upsertUsers(&list); });
    announceUsers(merged);
}

Chat Directory::adoptChat(const json::Value &reply)
{
    ChangedUsers merged;
    _p.store()->batch([&] { merged = upsertUsers(json::field(reply, "users")); });
    const json::Value *obj = json::getObject(reply, "chat");
    if (!obj)
        throw UpdateError("reply without a chat");
    Chat chat = Chat::fromJson(*obj);
    if (const Chat *old = _r.chats().find(chat.id); old && chat.invite.isEmpty())
        chat.invite = old->invite;
    // A copy: the listeners of the announcements below may change the record.
    const Chat kept = chat;
    _r.putChat(std::move(chat), true);
    announceUsers(merged);
    return kept;
}

std::optional<Chat> Directory::knownPrivate(qint64 userId) const
{
    const qint64 myId = _r.myId();
    const bool saved = userId == 0 || userId == myId;
    for (qint64 id : _r.chats().keys()) {
        const Chat &c = *_r.chats().find(id);
        if (saved ? c.type == u"saved" : (c.type == u"private" && c.peerId == userId))
            return c;
    }
    return std::nullopt;
}

bool Directory::updateUser(qint64 userId, const std::function<void(User &)> &change)
{
    return bool(_r.updateUser(userId, change));
}

qint64 Directory::privateChatWith(qint64 userId) const { return _r.privateChatWith(userId); }

void Directory::notifyAfterFetch(qint64 chatId, bool silent)
{
    if (!_notifyAfterFetch.contains(chatId))
        _notifyAfterFetch.insert(chatId, silent);
}

void Directory::reset()
{
    _notifyAfterFetch.clear();
    _refreshTimers.clear();
}

void Directory::forgetChat(qint64 chatId) { _notifyAfterFetch.remove(chatId); }

void Directory::adoptOnlineCount(qint64 chatId, qint64 count)
{
    // A count of the moment: shown, never stored.
    _r.updateChat(chatId, [count](Chat &chat) { chat.onlineCount = count; }, {.store = false, .touchWindow = false});
}
