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

std::weak_ptr<ChatController> ClientRecord::windowRef(qint64 chatId) const
{
    if (const std::shared_ptr<ChatController> *w = _controllers.find(chatId))
        return *w;
    return {};
}

std::vector<std::shared_ptr<ChatController>> ClientRecord::windows() const
{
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
    Q_EMIT _owner.changed();
    return true;
}

// ---- users -------------------------------------------------------------------------------

bool ClientRecord::storeUser(const User &user)
{
    _users.set(user.id, user);
    LocalStore *store = _parts->store();
    if (store)
        store->saveUser(user);
    if (!_me || user.id != _me->id)
        return false;
    if (store)
        store->set(QStringLiteral("me"), QString::fromUtf8(user.toJsonText()));
    setMe(user);
    return true;
}

bool ClientRecord::updateUser(qint64 userId, const std::function<void(User &)> &change, bool store)
{
    User *known = _users.find(userId);
    if (!known)
        return false;
    User u = *known;
    change(u);
    u.id = userId; // the key of the record is not the caller's to change
    if (u == *known)
        return false;
    if (store)
        storeUser(u);
    else
        *known = u;
    announceUser(userId);
    return true;
}

QList<qint64> ClientRecord::markAllOffline()
{
    QList<qint64> wentOffline;
    _users.forEach([&](qint64 id, User &u) {
        if (u.online)
            wentOffline.append(id);
        u.online = false;
    });
    return wentOffline;
}

void ClientRecord::announceUser(qint64 userId)
{
    dialogsChanged();
    Q_EMIT _owner.userChanged(userId, allUserChanges);
    _touch(privateChatWith(userId));
}

// ---- chats -----------------------------------------------------------------------------------

bool ClientRecord::updateChat(qint64 chatId, const std::function<void(Chat &)> &change)
{
    Chat *chat = _chats.find(chatId);
    if (!chat)
        return false;
    change(*chat);
    chat->id = chatId;
    saveChat(*chat);
    return true;
}

const Chat &ClientRecord::putChat(Chat chat, bool memberOnly)
{
    const qint64 id = chat.id;
    const Chat &kept = _chats.set(id, std::move(chat));
    if (memberOnly && !kept.member) {
        // Known, not kept: the row and the window follow all the same.
        announceChat(id);
        _touch(id);
        return kept;
    }
    saveChat(kept);
    return kept;
}

void ClientRecord::saveChat(const Chat &chat, bool touchWindow)
{
    if (_chatBatch > 0) {
        if (!_batchedSet.contains(chat.id)) {
            _batchedSet.insert(chat.id);
            _batchedChats.append(chat.id);
        }
        _batchedDialogs = true;
        return;
    }
    if (LocalStore *store = _parts->store())
        store->saveChat(chat);
    _dialogsVersion.raise();
    Q_EMIT _owner.chatChanged(chat.id, allChatChanges);
    if (touchWindow)
        _touch(chat.id);
}

void ClientRecord::announceChat(qint64 chatId)
{
    _dialogsVersion.raise();
    Q_EMIT _owner.chatChanged(chatId, allChatChanges);
}

void ClientRecord::storeChatBatch()
{
    LocalStore *store = _parts->store();
    if (!store)
        return;
    for (qint64 id : std::as_const(_batchedChats))
        if (const Chat *c = _chats.find(id))
            store->saveChat(*c);
}

void ClientRecord::endChatBatch()
{
    if (_chatBatch == 0 || --_chatBatch > 0)
        return;
    const QList<qint64> ids = std::exchange(_batchedChats, {});
    _batchedSet.clear();
    const bool dialogs = std::exchange(_batchedDialogs, false);
    // Listeners run synchronously and may remove chats: each is looked up afresh.
    for (qint64 id : ids) {
        if (!_chats.find(id))
            continue;
        Q_EMIT _owner.chatChanged(id, allChatChanges);
        _touch(id);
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

void ClientRecord::replaceChats(const QList<Chat> &chats)
{
    _chats.clear();
    for (const Chat &c : chats)
        _chats.set(c.id, c);
    _cachedChats.clear();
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
    _typingVersion.raise();
    Q_EMIT _owner.typingChanged(chatId);
}

void ClientRecord::typingChanged(const QList<qint64> &chatIds)
{
    _typingVersion.raise();
    for (qint64 id : chatIds)
        Q_EMIT _owner.typingChanged(id);
}

std::shared_ptr<ChatController> ClientRecord::controller(qint64 chatId)
{
    if (std::shared_ptr<ChatController> *found = _controllers.find(chatId); found && *found)
        return *found;
    auto window = std::make_shared<ChatController>(&_owner, chatId);
    _controllers.set(chatId, window);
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
    _controllers.forEach([&](qint64, std::shared_ptr<ChatController> &c) { windows.push_back(std::move(c)); });
    _controllers.clear();
    for (auto &w : windows)
        if (w)
            w->dispose();
    _users.clear();
    _chats.clear();
    _cachedChats.clear();
    _pts = -1;
}
