/*
 * Keeps the in-memory state of one client and turns each edit into a comparison, a store write, a
 * counter raise and a signal. Chat edits meet in _changed and user edits in announceUser; both
 * either act at once or, while a batch is open, merge into lists that endChatBatch sends out. The
 * store is reached through the attached parts, so attach must come before the writers that use it,
 * and most of them work in memory alone while there is no store. Signals run their listeners
 * synchronously, which is why state is written before it is announced.
 */
#include "core/client_record.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/directory.h"
#include "core/outbox.h"
#include "core/client_wire.h"
#include "core/store.h"

namespace {

// At most this many message windows exist after each creation.
constexpr int kMaxWindows = 6;

} // namespace

// ---- what the parts share ----------------------------------------------------------------

Api *ClientParts::api() const { return client_wire::api(client); }
LocalStore *ClientParts::store() const { return client_wire::store(client); }
WsConnection *ClientParts::ws() const { return client_wire::ws(client); }
DeviceServices *ClientParts::services() const { return client_wire::services(client); }
quint64 ClientParts::account() const { return client_wire::account(client); }

// ---- reads -------------------------------------------------------------------------------

qint64 ClientRecord::privateChatWith(qint64 userId) const
{
    // forEach runs through the whole map, so the test on `found` keeps the first match from being
    // replaced by a later one.
    qint64 found = 0;
    _chats.forEach([&](qint64 id, const Chat &c) {
        if (!found && c.type == u"private" && c.peerId == userId)
            found = id;
    });
    return found;
}

ChatController *ClientRecord::window(qint64 chatId) const
{
    if (chatId == 0)
        return nullptr;
    const std::shared_ptr<ChatController> *w = _controllers.find(chatId);
    return w && *w ? w->get() : nullptr;
}

// For holders that outlive the current call: the reference does not keep an evicted or removed
// window alive, and locking it shows whether the window still exists.
std::weak_ptr<ChatController> ClientRecord::windowRef(qint64 chatId) const
{
    if (const std::shared_ptr<ChatController> *w = _controllers.find(chatId))
        return *w;
    return {};
}

std::vector<std::shared_ptr<ChatController>> ClientRecord::windows() const
{
    // The copies hold the windows alive, so a caller can dispose or touch them while the map
    // changes.
    std::vector<std::shared_ptr<ChatController>> out;
    _controllers.forEach([&](qint64, const std::shared_ptr<ChatController> &c) {
        if (c)
            out.push_back(c);
    });
    return out;
}

void ClientRecord::_touch(qint64 chatId) const
{
    if (ChatController *w = window(chatId))
        w->touch();
}

// ---- the account, its settings, the connection --------------------------------------------

bool ClientRecord::setMe(std::optional<User> me)
{
    // An equal value ends here, so callers may set the account freely without causing repeated
    // signals. The new value is assigned before the signal, because listeners read it back through
    // the record.
    if (me == _me)
        return false;
    _me = std::move(me);
    Q_EMIT _owner.meChanged();
    return true;
}

bool ClientRecord::setSettings(const AccountSettings &settings)
{
    if (settings == _settings)
        return false;
    _settings = settings;
    Q_EMIT _owner.settingsChanged();
    return true;
}

bool ClientRecord::setConn(ConnState state)
{
    if (state == _conn)
        return false;
    _conn = state;
    Q_EMIT _owner.connChanged(state);
    return true;
}

// ---- users -------------------------------------------------------------------------------

ClientRecord::StoredUser ClientRecord::storeUser(const User &user)
{
    StoredUser out;
    const User *old = _users.find(user.id);
    // Worked out before the set, which overwrites the record `old` points to.
    out.changes = old ? userChanges(*old, user) : allUserChanges;
    _users.set(user.id, user);
    LocalStore *store = _parts->store();
    if (store)
        store->saveUser(user);
    if (!_me || user.id != _me->id)
        return out;
    if (store)
        store->set(QStringLiteral("me"), QString::fromUtf8(user.toJsonText()));
    // setMe compares again, so meChanged goes out only when the own record really differs.
    setMe(user);
    out.own = true;
    return out;
}

UserChanges ClientRecord::updateUser(qint64 userId, const std::function<void(User &)> &change, bool store)
{
    User *known = _users.find(userId);
    if (!known)
        return {};
    // The edit runs on a copy, which leaves the old record available for the comparison and
    // untouched when nothing changed.
    User u = *known;
    change(u);
    u.id = userId; // the key of the record is not the caller's to change
    const UserChanges changes = userChanges(*known, u);
    if (!changes)
        return {};
    if (store)
        storeUser(u);
    else
        *known = u;
    announceUser(userId, changes);
    return changes;
}

void ClientRecord::markAllOffline()
{
    // The ids are gathered first and announced after the loop, so no listener runs while the map
    // is being walked, and each one finds all users offline.
    QList<qint64> wentOffline;
    _users.forEach([&](qint64 id, User &u) {
        if (u.online)
            wentOffline.append(id);
        u.online = false;
    });
    // The batch makes one raise of the dialogs counter serve all these users. Called inside an
    // outer batch, it only adds to that one.
    beginChatBatch();
    for (qint64 id : std::as_const(wentOffline))
        announceUser(id, UserChange::presence);
    endChatBatch();
}

void ClientRecord::announceUser(qint64 userId, UserChanges changes)
{
    if (!changes)
        return;
    if (_chatBatch > 0) {
        // A user already in the batch gains flags instead of a second entry: two updates to user 7
        // end as one signal with both sets of flags.
        if (const auto at = _batchedUserAt.constFind(userId); at != _batchedUserAt.constEnd()) {
            _batchedUsers[*at].second |= changes;
        } else {
            _batchedUserAt.insert(userId, _batchedUsers.size());
            _batchedUsers.append({userId, changes});
        }
        _batchedDialogs = true;
        return;
    }
    _dialogsVersion.raise();
    Q_EMIT _owner.userChanged(userId, changes);
    // Without a private chat the id is 0, for which window gives null, so nothing is touched.
    _touch(privateChatWith(userId));
}

// ---- chats -----------------------------------------------------------------------------------

ChatChanges ClientRecord::updateChat(qint64 chatId, const std::function<void(Chat &)> &change, ChatWrite how)
{
    Chat *chat = _chats.find(chatId);
    if (!chat)
        return {};
    Chat edited = *chat;
    change(edited);
    edited.id = chatId; // the key of the record is not the caller's to change
    // Compared while the map still holds the old record; after the move below there would be
    // nothing to compare with.
    const ChatChanges changes = chatChanges(*chat, edited);
    if (!changes)
        return {};
    *chat = std::move(edited);
    _changed(*chat, changes, how);
    return changes;
}

void ClientRecord::settleChat(qint64 chatId, ChatChanges changes, ChatWrite how)
{
    if (!changes)
        return;
    // Looked up again because the chat may have been removed since the change was made.
    if (const Chat *chat = _chats.find(chatId))
        _changed(*chat, changes, how);
}

ChatChanges ClientRecord::putChat(Chat chat, bool memberOnly)
{
    const qint64 id = chat.id;
    const Chat *old = _chats.find(id);
    // Taken before the set below replaces the old record in the map.
    const ChatChanges changes = old ? chatChanges(*old, chat) : allChatChanges;
    const Chat &kept = _chats.set(id, std::move(chat));
    if (memberOnly && !kept.member) {
        // Known, not kept: the row and the window follow all the same.
        _changed(kept, changes, {.store = false});
        return changes;
    }
    // A record the same as the known one is still stored: the caller brings it from the
    // server, and the stored copy may be older.
    if (!changes) {
        // Only the store flag is passed on: with no changes the batch entry causes a write but no
        // signal and no raise of the dialogs counter.
        if (_chatBatch > 0)
            _batch(id, {}, true, false);
        else if (LocalStore *store = _parts->store())
            store->saveChat(kept);
        return changes;
    }
    _changed(kept, changes, {});
    return changes;
}

// Merging only ever adds. If one update asks for no store and a later one does, the chat is
// stored; the same holds for telling the window.
void ClientRecord::_batch(qint64 chatId, ChatChanges changes, bool store, bool touchWindow)
{
    if (const auto at = _batchedAt.constFind(chatId); at != _batchedAt.constEnd()) {
        Batched &b = _batchedChats[*at];
        b.changes |= changes;
        b.store = b.store || store;
        b.touchWindow = b.touchWindow || touchWindow;
    } else {
        // The size before the append is the index of the new entry: the first chat gets 0, the
        // second 1. An index stays valid when the list grows, which a pointer into it would not.
        _batchedAt.insert(chatId, _batchedChats.size());
        _batchedChats.append({chatId, changes, store, touchWindow});
    }
    if (changes)
        _batchedDialogs = true;
}

void ClientRecord::_changed(const Chat &chat, ChatChanges changes, ChatWrite how)
{
    if (_chatBatch > 0) {
        // A change that is not to be announced enters with empty flags, so it can still be stored
        // at the page's end without a signal of its own.
        _batch(chat.id, how.announce ? changes : ChatChanges(), how.store, how.announce && how.touchWindow);
        return;
    }
    if (how.store)
        if (LocalStore *store = _parts->store())
            store->saveChat(chat);
    if (!how.announce)
        return;
    _dialogsVersion.raise();
    _emitChat(chat.id, changes, how.touchWindow);
}

void ClientRecord::_emitChat(qint64 chatId, ChatChanges changes, bool touchWindow)
{
    Q_EMIT _owner.chatChanged(chatId, changes);
    if (touchWindow)
        _touch(chatId);
}

// The chat's window is not touched here, in a batch or outside one; a caller whose window must
// follow uses a writer that touches it.
void ClientRecord::announceChat(qint64 chatId, ChatChanges changes, bool dialogs)
{
    if (!changes)
        return;
    if (_chatBatch > 0) {
        _batch(chatId, changes, false, false);
        return;
    }
    if (dialogs)
        _dialogsVersion.raise();
    Q_EMIT _owner.chatChanged(chatId, changes);
}

// Must run before endChatBatch, which empties the list that says what to store. It writes each
// record as it stands now, so several updates to one chat cost one write, and a chat removed
// meanwhile is skipped.
void ClientRecord::storeChatBatch()
{
    LocalStore *store = _parts->store();
    if (!store)
        return;
    for (const Batched &b : std::as_const(_batchedChats))
        if (b.store)
            if (const Chat *c = _chats.find(b.id))
                store->saveChat(*c);
}

void ClientRecord::endChatBatch()
{
    // Batches nest, and only the outermost end sends: after two begins the first end takes the
    // count from 2 to 1 and returns, the second reaches 0 and goes on. An end without a begin does
    // nothing, so the count cannot fall below 0.
    if (_chatBatch == 0 || --_chatBatch > 0)
        return;
    // The lists are emptied before any signal goes out, so a listener that opens a batch of its
    // own starts with clean ones and does not change those walked here.
    const QList<Batched> chats = std::exchange(_batchedChats, {});
    _batchedAt.clear();
    const QList<std::pair<qint64, UserChanges>> users = std::exchange(_batchedUsers, {});
    _batchedUserAt.clear();
    const bool dialogs = std::exchange(_batchedDialogs, false);
    // The users first: a chat's row that names them reads them fresh. Listeners run
    // synchronously and may remove chats: each is looked up afresh.
    for (const auto &[id, changes] : users) {
        Q_EMIT _owner.userChanged(id, changes);
        _touch(privateChatWith(id));
    }
    for (const Batched &b : chats) {
        // Empty flags mark a chat that was only to be stored, which storeChatBatch handles.
        if (!b.changes || !_chats.find(b.id))
            continue;
        _emitChat(b.id, b.changes, b.touchWindow);
    }
    if (dialogs)
        _dialogsVersion.raise();
}

void ClientRecord::dialogsChanged()
{
    if (_chatBatch > 0)
        _batchedDialogs = true;
    else
        _dialogsVersion.raise();
}

// Changes memory only: no signal and no store write. The users stay, and views learn of the new
// list when the caller follows with announceReset.
void ClientRecord::replaceChats(const QList<Chat> &chats)
{
    _chats.clear();
    for (const Chat &c : chats)
        _chats.set(c.id, c);
    _cachedChats.clear();
}

void ClientRecord::announceReset()
{
    dialogsChanged();
    Q_EMIT _owner.chatsReset();
}

void ClientRecord::removeChat(qint64 chatId)
{
    // Its senders stop before anything else goes: a sender still delivering here
    // would write its outbox row back. Typing, marks and their timers stay: their own
    // expiry and the account check end them.
    _parts->outbox->forgetChat(chatId);
    _chats.erase(chatId);
    _cachedChats.remove(chatId);
    _parts->directory->forgetChat(chatId);
    if (LocalStore *store = _parts->store())
        store->deleteChat(chatId);
    if (std::shared_ptr<ChatController> *w = _controllers.find(chatId)) {
        // Moved out and erased from the map before the dispose, so a lookup made during it no
        // longer finds the window.
        std::shared_ptr<ChatController> window = std::move(*w);
        _controllers.erase(chatId);
        if (window)
            window->dispose();
    }
    _dialogsVersion.raise();
    Q_EMIT _owner.chatRemoved(chatId);
    _owner.emitEvent(ChatRemoved{chatId});
    if (DeviceServices *services = _parts->services())
        app::spawn(QStringLiteral("async"), services->setOpenChat(chatId));
}

// ---- typing, windows, the whole record ---------------------------------------------------------

void ClientRecord::typingChanged(qint64 chatId)
{
    // Typing has its own counter, so the dialogs counter is not raised, and the signal goes out at
    // once even inside a batch.
    _typingVersion.raise();
    Q_EMIT _owner.chatChanged(chatId, ChatChange::typing);
}

void ClientRecord::typingChanged(const QList<qint64> &chatIds)
{
    _typingVersion.raise();
    for (qint64 id : chatIds)
        Q_EMIT _owner.chatChanged(id, ChatChange::typing);
}

std::shared_ptr<ChatController> ClientRecord::controller(qint64 chatId)
{
    if (std::shared_ptr<ChatController> *found = _controllers.find(chatId); found && *found)
        return *found;
    auto window = std::make_shared<ChatController>(&_owner, chatId);
    _controllers.set(chatId, window);
    // Checked after the insert, so the seventh window triggers it. The first key that is neither
    // the new chat nor the open one goes: with windows 1 to 6 created in that order and chat 1
    // open, asking for 7 evicts 2.
    if (_controllers.size() > size_t(kMaxWindows)) {
        qint64 victim = 0;
        bool any = false;
        for (qint64 id : _controllers.keys())
            if (id != chatId && !(_openChatId && *_openChatId == id)) {
                victim = id;
                any = true;
                break;
            }
        if (any) {
            // Whoever still holds the evicted window keeps a disposed, silent object.
            std::shared_ptr<ChatController> old = *_controllers.find(victim);
            _controllers.erase(victim);
            if (old)
                old->dispose();
        }
    }
    return window;
}

bool ClientRecord::setOpenChat(std::optional<qint64> chatId)
{
    if (_openChatId == chatId)
        return false;
    _openChatId = chatId;
    return true;
}

// Fills memory from what was read, with no write back and no signal. Entries are set over those
// present, so it does not empty the maps first.
void ClientRecord::loadCache(QList<User> users, QList<Chat> chats, QSet<qint64> cached, qint64 pts)
{
    _pts = pts;
    for (User &u : users)
        _users.set(u.id, std::move(u));
    for (Chat &c : chats)
        _chats.set(c.id, std::move(c));
    _cachedChats = std::move(cached);
}

void ClientRecord::clear()
{
    std::vector<std::shared_ptr<ChatController>> windows;
    // The windows leave the map before they are disposed, so none can be looked up half closed,
    // and the users and chats go only afterwards, so a window can still read them while it closes.
    _controllers.forEach([&](qint64, std::shared_ptr<ChatController> &c) { windows.push_back(std::move(c)); });
    _controllers.clear();
    for (auto &w : windows)
        if (w)
            w->dispose();
    _users.clear();
    _chats.clear();
    _cachedChats.clear();
    // Unknown is -1, apart from 0, which is the value a new record starts with. The own user, the
    // settings, the connection state and the open chat are not reset here.
    _pts = -1;
}
