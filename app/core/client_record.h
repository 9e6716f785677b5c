#pragma once
// The record of a QClient and its one writer: the account, its settings, the connection
// state, the users and chats, the counters the views follow, the sequence number, the
// set of chats with a cached history and the message windows.
//
// Every change goes through a writer here, which stores what is kept, raises the
// counters and emits the client's typed signal naming what changed, once, and tells the
// chat's window once. The client reads through it; its parts (outbox, marks, directory,
// sync engine) hold it with the wire (ClientParts) instead of the client's internals.

#include "core/client.h"

#include <functional>

class ClientRecord;

// What each part of a QClient works with besides the client's public face: the record's
// writer, the wire of the running start, the account generation, and the other parts.
struct ClientParts {
    QClient &client;
    ClientRecord &record;
    Outbox *outbox = nullptr;
    Marks *marks = nullptr;
    Directory *directory = nullptr;
    SyncEngine *sync = nullptr;

    // Null until the start has made them.
    Api *api() const;
    LocalStore *store() const;
    WsConnection *ws() const;
    DeviceServices *services() const;
    // Raised by every local reset: work started for an older account drops its result.
    quint64 account() const;
};

class ClientRecord {
public:
    explicit ClientRecord(QClient &owner) : _owner(owner) {}
    // The parts the record's removal of a chat and its writes reach; set once, before use.
    void attach(ClientParts &parts) { _parts = &parts; }
    ClientRecord(const ClientRecord &) = delete;
    ClientRecord &operator=(const ClientRecord &) = delete;

    // ---- reads --------------------------------------------------------------------------
    const std::optional<User> &me() const { return _me; }
    qint64 myId() const { return _me ? _me->id : 0; }
    const AccountSettings &settings() const { return _settings; }
    ConnState conn() const { return _conn; }
    const OrderedMap<qint64, User> &users() const { return _users; }
    const OrderedMap<qint64, Chat> &chats() const { return _chats; }
    const VersionCounter &dialogsVersion() const { return _dialogsVersion; }
    const VersionCounter &typingVersion() const { return _typingVersion; }
    qint64 pts() const { return _pts; }
    bool isCached(qint64 chatId) const { return _cachedChats.contains(chatId); }
    std::optional<qint64> openChatId() const { return _openChatId; }
    // The private chat with that user, or 0.
    qint64 privateChatWith(qint64 userId) const;
    // The message window of a chat, or null.
    ChatController *window(qint64 chatId) const;
    std::weak_ptr<ChatController> windowRef(qint64 chatId) const;
    // Every window, in creation order.
    std::vector<std::shared_ptr<ChatController>> windows() const;

    // ---- the account, its settings, the connection: stored by the caller, announced here
    // once when the value differs; each gives whether it did.
    bool setMe(std::optional<User> me);
    bool setSettings(const AccountSettings &settings);
    bool setConn(ConnState state); // changed() too

    // ---- users ----------------------------------------------------------------------------
    // The user's record replaces the known one and is stored (the own user's copy too, with
    // meChanged); announced apart through announceUser, so that a list of users is
    // announced after all of it is in. True when it is the own user.
    bool storeUser(const User &user);
    // Changes a known user's record through `change`; false, and nothing happens, when
    // the user is unknown or the record is left as it was. Stored when `store`, then
    // announced.
    bool updateUser(qint64 userId, const std::function<void(User &)> &change, bool store = true);
    // Without a connection nobody is known to be online: every user marked offline, not
    // stored; gives those who were online, for the caller to announce.
    QList<qint64> markAllOffline();
    // The user's rows follow: the dialogs counter, userChanged, the private chat's window.
    void announceUser(qint64 userId);
    // The user's record in memory only, unannounced: the account a login or check brings,
    // which the caller stores and announces with the rest of the account.
    void keepUser(const User &user) { _users.set(user.id, user); }

    // ---- chats -------------------------------------------------------------------------
    // The chat's record, to change in place; the caller then announces it through
    // saveChat (stored) or announceChat (not stored).
    Chat *editChat(qint64 chatId) { return _chats.find(chatId); }
    // Changes a known chat through `change`, then stores and announces it; false when
    // the chat is unknown.
    bool updateChat(qint64 chatId, const std::function<void(Chat &)> &change);
    // The chat's record replaces the known one; stored (a member's only when
    // `memberOnly`) and announced.
    const Chat &putChat(Chat chat, bool memberOnly = false);
    // The chat's record changed: stored, announced, its window told (unless `touchWindow`
    // is false: the window already said what changed, as for a message it took).
    void saveChat(const Chat &chat, bool touchWindow = true);
    // What the chat's row shows changed without its record (its pending messages, its
    // place in the lists): the dialogs counter and chatChanged, nothing stored.
    void announceChat(qint64 chatId);
    // A catch-up page applies many updates: between begin and end each chat is stored
    // and announced once, and the dialogs counter raised once, when the page ends.
    void beginChatBatch() { ++_chatBatch; }
    void storeChatBatch(); // inside the page's transaction
    void endChatBatch();   // after it: the signals
    // The dialogs counter, held back to the batch's end inside one.
    void dialogsChanged();
    // The full reload: the member chats given replace every chat, the cached-history set
    // empties and every window reloads; announced as a reset by the caller.
    void replaceChats(const QList<Chat> &chats);
    // The chat is gone: from the maps, the store, the parts and its window.
    void removeChat(qint64 chatId);

    // ---- typing, the sequence number, the cached-history set, the windows -----------------
    // Who types in the chat changed.
    void typingChanged(qint64 chatId);
    // Every typist went: the counter once, then each chat that had one.
    void typingChanged(const QList<qint64> &chatIds);
    void setPts(qint64 pts) { _pts = pts; }
    void markCached(qint64 chatId) { _cachedChats.insert(chatId); }
    void dropCached(qint64 chatId) { _cachedChats.remove(chatId); }
    // The chat's message window, created when missing; at most six exist.
    std::shared_ptr<ChatController> controller(qint64 chatId);
    // Gives whether it changed.
    bool setOpenChat(std::optional<qint64> chatId);
    // The stored record read at the start; announced as a reset by the caller.
    void loadCache(QList<User> users, QList<Chat> chats, QSet<qint64> cached, qint64 pts);
    // The local reset: every window is disposed, and every user and chat goes, with the
    // cached-history set; the sequence number becomes unknown.
    void clear();

private:
    friend class QClientTestAccess;

    void _touch(qint64 chatId) const;

    QClient &_owner;
    ClientParts *_parts = nullptr;
    std::optional<User> _me;
    AccountSettings _settings;
    ConnState _conn = ConnState::offline;
    OrderedMap<qint64, User> _users;
    OrderedMap<qint64, Chat> _chats;
    VersionCounter _dialogsVersion;
    VersionCounter _typingVersion;
    qint64 _pts = 0;
    QSet<qint64> _cachedChats;
    OrderedMap<qint64, std::shared_ptr<ChatController>> _controllers;
    std::optional<qint64> _openChatId;
    int _chatBatch = 0;
    QList<qint64> _batchedChats; // in the order of their first change
    QSet<qint64> _batchedSet;
    bool _batchedDialogs = false;
};
