#pragma once
// The record of a QClient and its one writer: the account, its settings, the connection
// state, the users and chats, the counters the views follow, the sequence number, the
// set of chats with a cached history and the message windows.
//
// Every change goes through a writer here: it takes the change as a function that edits
// a copy of the record, finds what changed by comparing the two, stores what is kept,
// raises the counters and emits the client's signal with the flags of what changed, once,
// and tells the chat's window once. A writer that leaves a field as it was names nothing.
// The client reads through it; its parts (outbox, marks, directory, sync engine) hold it
// with the wire (ClientParts) instead of the client's internals.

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

// How the record keeps and tells a chat's change.
struct ChatWrite {
    bool store = true;       // false: of the moment, shown and never stored
    bool announce = true;    // false: stored only (the drafts kept on quit)
    bool touchWindow = true; // false: the window already said what changed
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
    bool setConn(ConnState state); // connChanged only

    // ---- users ----------------------------------------------------------------------------
    // The user's record replaces the known one and is stored (the own user's copy too, with
    // meChanged); announced apart through announceUser, so that a list of users is
    // announced after all of it is in. Gives what changed against the record known before
    // (everything for a user not known before) and whether it is the own user.
    struct StoredUser {
        UserChanges changes;
        bool own = false;
    };
    StoredUser storeUser(const User &user);
    // Changes a known user's record through `change`; gives what changed, and nothing
    // happens when the user is unknown or the record is left as it was. Stored when
    // `store`, then announced.
    UserChanges updateUser(qint64 userId, const std::function<void(User &)> &change, bool store = true);
    // Without a connection nobody is known to be online: every user marked offline, not
    // stored, and those who were online announced.
    void markAllOffline();
    // The user's rows follow: the dialogs counter, userChanged, the private chat's window.
    // Nothing when `changes` is empty. Inside a catch-up page held to its end, once per
    // user with the union of the flags.
    void announceUser(qint64 userId, UserChanges changes);
    // The user's record in memory only, unannounced: the account a login or check brings,
    // which the caller stores and announces with the rest of the account.
    void keepUser(const User &user) { _users.set(user.id, user); }

    // ---- chats -------------------------------------------------------------------------
    // Changes a known chat through `change` and gives what changed; nothing happens when
    // the chat is unknown or the record is left as it was. What changed is stored and
    // announced as `how` says.
    ChatChanges updateChat(qint64 chatId, const std::function<void(Chat &)> &change, ChatWrite how = {});
    // Stores and announces what an earlier updateChat without announcing changed (a chat
    // that takes a message before its window does, whose listeners read the chat); the
    // record as it is now is stored. Nothing when the chat is gone or nothing changed.
    void settleChat(qint64 chatId, ChatChanges changes, ChatWrite how = {});
    // The chat's record replaces the known one (or is added); stored (a member's only when
    // `memberOnly`) and announced; gives what changed, every flag for a chat not known
    // before.
    ChatChanges putChat(Chat chat, bool memberOnly = false);
    // Tells what changed that no writer told: the chat's pending messages, a draft shown
    // again, or what a writer kept without announcing (ChatWrite::announce false) so that
    // it goes out once with the rest. The dialogs counter (unless `dialogs` is false:
    // nothing the lists count changed) and chatChanged, nothing stored.
    void announceChat(qint64 chatId, ChatChanges changes, bool dialogs = true);
    // A catch-up page applies many updates: between begin and end each chat is stored
    // and announced once, with the union of its changes, and the dialogs counter raised
    // once, when the page ends.
    void beginChatBatch() { ++_chatBatch; }
    void storeChatBatch(); // inside the page's transaction
    void endChatBatch();   // after it: the signals
    // The dialogs counter, held back to the batch's end inside one.
    void dialogsChanged();
    // The full reload: the member chats given replace every chat, the cached-history set
    // empties and every window reloads; announced as a reset through announceReset.
    void replaceChats(const QList<Chat> &chats);
    // Every chat and user may have changed: the dialogs counter and chatsReset.
    void announceReset();
    // The chat is gone: from the maps, the store, the parts and its window.
    void removeChat(qint64 chatId);

    // ---- typing, the sequence number, the cached-history set, the windows -----------------
    // Who types in the chat changed: the typing counter and chatChanged with `typing`.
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
    // Stores (unless `how` says not) and announces what changed in the chat.
    void _changed(const Chat &chat, ChatChanges changes, ChatWrite how);
    void _emitChat(qint64 chatId, ChatChanges changes, bool touchWindow);
    void _batch(qint64 chatId, ChatChanges changes, bool store, bool touchWindow);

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
    // In the order of their first change, each with the union of its changes, whether
    // it is to be stored and whether its window is to be told.
    struct Batched {
        qint64 id = 0;
        ChatChanges changes;
        bool store = false;
        bool touchWindow = false;
    };
    QList<Batched> _batchedChats;
    QHash<qint64, qsizetype> _batchedAt;
    QList<std::pair<qint64, UserChanges>> _batchedUsers;
    QHash<qint64, qsizetype> _batchedUserAt;
    bool _batchedDialogs = false;
};
