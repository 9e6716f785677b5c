#pragma once
// QClient: the one client object. It owns the connection to the server, the local
// store and all shared messaging state, and every screen reads it.
//
// Screens read its state through the accessors below and follow it through the change
// signals; they change it only through its operations. The record (the account, the
// maps of users and chats, the counters, the message windows) lives in ClientRecord
// (client_record.h), its one writer; the client runs the start and session (client.cpp)
// and reads the chat lists (client_chats.cpp) itself, and its behaviour beside those
// lives in parts it owns, which hold the record's writer and the wire (ClientParts), never
// the client's internals:
//   Outbox     (outbox.h)      queues, senders, cancel handles, the retry timer;
//   Marks      (marks.h)       read marks, delivery, typing, drafts, their timers;
//   Directory  (directory.h)   users and chats on demand;
//   SyncEngine (sync_engine.h) frames, catch-up, update application.
// The wire stays off this face: the API client, the local store and the adoption of
// server replies are reached only through client_wire (client_wire.h), which the core's
// operations (the modules of core/ops/, the message window) include and the include rules keep
// out of ui/. A screen holding the client can read and operate, never send a request or
// write the store behind the record's back.
// Tests reach the record and the parts through QClientTestAccess
// (tests/client_access.h).
//
// Everything runs on the UI thread. Work that waits (a coroutine) re-checks after every
// wait that the client still serves the same account: the local reset bumps
// `_account`, and work started for an older account drops its result.

#include "core/changes.h"
#include "core/device.h"
#include "core/models.h"
#include "core/observable.h"
#include "core/ordered_map.h"
#include "core/update_error.h"
#include "core/net_timings.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

class Api;
class WsConnection;
class Prefs;
namespace endpoints {
struct Device;
}
class LocalStore;
class FileManager;
class ChatController;
class Outbox;
class Marks;
class Directory;
class SyncEngine;
class ClientRecord;
struct ClientParts;

// ---- events --------------------------------------------------------------------------

// A short text for the user (the shell shows it as a toast).
struct Notice {
    QString text;
};
// The device now belongs to another account: the local data was reset and reloaded.
struct AccountReset {};
// Another device of the account changed ("linked", "removed", …).
struct DeviceChanged {
    QString event; // empty when the server sent none
    DeviceInfo device;
};
// A chat is gone (deleted, left, or no longer given by the server).
struct ChatRemoved {
    qint64 chatId = 0;
};
// Another user's message arrived; silent when it came through the catch-up.
struct IncomingMessage {
    Chat chat;
    Message message;
    bool silent = false;
};

using AppEvent = std::variant<Notice, AccountReset, DeviceChanged, ChatRemoved, IncomingMessage>;

Q_DECLARE_METATYPE(AppEvent)

// Every wait of the client, with the product's values; tests shorten them.
struct ClientTimings {
    int ptsSaveMs = 400;         // save of the sequence number after its first change
    int syncRetryMs = 5000;      // another catch-up after a failed one
    int ackMs = 250;             // delivery acknowledgement in private chats
    int refreshMs = 600;         // debounced chat refresh
    int readMs = 350;            // read-mark post
    int draftMs = 800;           // draft upload
    int typingExpiryMs = 6000;   // another user's typing entry
    int typingThrottleMs = 3000; // own "typing" frames at most this often
    int outboxRetryMs = 4000;    // restart of all senders after a connection failure
    int forwardSettleMs = 10000; // longest wait for the copies of a forward whose answer was lost
    WsTimings ws;
    ApiTiming api;
};

// What the start would otherwise take from the environment, so that several clients
// run side by side in one process.
struct ClientOptions {
    // Data directory; empty: QUORVEL_DATA when set and not empty, else the per-user
    // application-support directory.
    QString dataDir;
    // Server base URL (cleaned like any other); empty: QUORVEL_SERVER, the preference
    // "server", the built-in default, in that order.
    QString server;
    ClientTimings timings;
};

// ---- the client ------------------------------------------------------------------------

class QClient : public QObject {
    Q_OBJECT
public:
    // Sets the defaults; opens nothing. `prefs` and `services` outlive the client.
    QClient(Prefs *prefs, DeviceServices *services, ClientOptions options = {}, QObject *parent = nullptr);
    ~QClient() override;

    // ---- the record, read-only ------------------------------------------------------
    Prefs *prefs() const { return _prefs; }
    FileManager *files() const { return _files.get(); } // set by init
    const DeviceIdentity &identity() const { return _identity; }
    const QString &dataDir() const { return _dataDir; }
    const std::optional<User> &me() const;
    const AccountSettings &settings() const;
    const std::optional<DeviceInfo> &device() const { return _device; }
    const json::DocPtr &config() const { return _config; } // always an object
    ConnState conn() const;
    bool loggedIn() const { return _loggedIn; }
    const std::optional<QString> &startError() const { return _startError; }
    const OrderedMap<qint64, User> &users() const;
    const OrderedMap<qint64, Chat> &chats() const;
    const VersionCounter &dialogsVersion() const;
    const VersionCounter &typingVersion() const;
    qint64 pts() const;
    bool visible() const { return _visible; }
    std::optional<qint64> openChatId() const;
    const ClientTimings &timings() const { return _options.timings; }

    // ---- start and session (client.cpp) -----------------------------------------------
    // The start. Errors of the directory, store and identity steps leave it.
    QCoro::Task<> init();
    void failStart();
    // Device login; never fails (the error goes to startError).
    QCoro::Task<> login();
    // A sign-out or deletion (ops::account) runs, until the fresh account's login has ended.
    bool leavingAccount() const { return _leaving; }
    // Adds an event to the stream; listeners get it from the event loop, after the
    // current step.
    void emitEvent(AppEvent event);
    void notice(const QString &text);
    void setActive(bool active);
    void notificationPrefsChanged();
    // The privacy settings the server answered with replace the account's (ops::account).
    void adoptSettings(const AccountSettings &settings);
    bool needsName() const;
    QString server() const;
    QString publicUrl() const;
    qint64 maxFileSize() const;
    qint64 editWindow() const;

    // ---- live connection and catch-up (the sync engine) -------------------------------
    // The catch-up; a call while one runs asks for one more pass. Never fails: after
    // any error it is tried again later while a socket is open.
    QCoro::Task<> sync();

    // ---- users and chats on demand (the directory) -----------------------------------
    // A known user is given at once; one request per unknown id however many ask.
    QCoro::Task<std::optional<User>> ensureUser(qint64 userId);
    void refreshDialog(qint64 chatId, bool now = false);
    // The one way to change a known user's record here (contact, contact name, blocked):
    // stored, `dialogsVersion` raised and userChanged emitted, so that every view that
    // shows the user (the conversation's block panel too) follows. False, and nothing
    // changes, when the user is unknown or `change` leaves the record as it was.
    bool updateUser(qint64 userId, const std::function<void(User &)> &change);

    // ---- chat lists and windows (client_chats.cpp); read marks, typing, drafts (the marks)
    // Member chats not archived / archived, in chat-list order: pinned first (higher pin
    // value first), then by latest activity (last message, or creation, or a newer draft).
    QList<Chat> mainChats() const;
    QList<Chat> archivedChats() const;
    // Member chats, not archived, not muted, with unread messages or the unread mark.
    int unreadChats() const;
    // Display names; the fallbacks are Russian in both UI languages.
    QString userName(qint64 userId) const;
    // As userName, but the signed-in user is "You" in the UI language.
    QString actorName(qint64 userId) const;
    QString chatTitle(const Chat &chat) const;
    std::optional<User> peerOf(const Chat &chat) const;
    // The known user of that id.
    std::optional<User> user(qint64 userId) const;
    // The private chat with that user, or 0.
    qint64 privateChatWith(qint64 userId) const;
    // The chat's message window, created (unopened) when missing; at most six exist.
    std::shared_ptr<ChatController> controller(qint64 chatId);
    void setOpenChat(std::optional<qint64> chatId);
    bool isCached(qint64 chatId) const;
    void markCached(qint64 chatId);
    // Forgets that the chat's history is cached and deletes its stored messages.
    void dropCache(qint64 chatId);
    // The user has read the chat up to `maxId`: applied and posted (once per burst) when it can change anything.
    void markRead(qint64 chatId, qint64 maxId);
    // The composer's text changed: kept at once, uploaded after a pause.
    // The text is held here and reaches the record, the store and the server after a
    // pause in typing, or at once through flushDraft (focus lost, chat left, quit).
    void saveDraft(qint64 chatId, const QString &text, qint64 replyTo = 0);
    void flushDraft(qint64 chatId);
    // "typing" (at most once per throttle window), "voice" or "cancel".
    void sendTyping(qint64 chatId, const QString &action = QStringLiteral("typing"));
    // Who types what in the chat now.
    QHash<qint64, QString> typingIn(qint64 chatId) const;
    // The users typing in the chat, the one who started first first.
    QList<qint64> typersIn(qint64 chatId) const;

    // ---- sending (the outbox) ----------------------------------------------------------------
    // What the composer hands to send(); the caller checks that it holds a text or an
    // attachment.
    struct Outgoing {
        QString text;
        QList<Entity> entities;
        QList<OutgoingMedia> media;
    };
    // Queues a message: its outbox row is written first (a store failure throws and
    // queues nothing), then it shows in the chat's window and the chat's sender starts.
    MessagePtr send(qint64 chatId, const MessagePtr &replyTo, Outgoing content = {});
    // Sends a failed message again, in its place in the queue.
    void retrySend(const MessagePtr &message);
    // Stops a message being delivered, or drops a queued or failed one.
    void cancelSend(const MessagePtr &message);
    // The chat's pending messages (sending and failed) in queue order. A copy of the list
    // that holds the very objects the sender updates.
    QList<MessagePtr> pendingIn(qint64 chatId) const;
    // 24 lower-case hex digits from the secure random source.
    static QString newClientId();
    // Local files that queued messages still have to upload.
    QSet<QString> outboxFiles() const;
    // Removes old temporary files of "outgoing" except outboxFiles(). Before the outbox
    // is loaded it only takes note, and runs when the senders first start.
    void cleanOutgoing();

Q_SIGNALS:
    // The listener list, notified at the client's fixed points: the steps of the start
    // and the session (after the connection state they leave), the server's updates of the
    // own user and of the settings, and the settings a privacy change brings. It is the
    // one signal of `loggedIn` and `startError`, which only those steps change, and of
    // `device` and `config`. A user list that holds the own user (a reply's users, the
    // profile save) replaces `me` without it: meChanged is the one that follows every
    // change of the account.
    void changed();
    // The event stream (`QClient.events`); delivered from the event loop.
    void appEvent(const AppEvent &event);

    // What changed, beside the counters: a list model updates the one row named and
    // resets only on chatsReset; a view refreshes only the parts the flags name (who types
    // in a chat is its `typing`, with `typingVersion` raised). Emitted
    // synchronously, once per applied update, after the state has changed, and only by
    // the record's writers.
    void chatChanged(qint64 chatId, ChatChanges changes);
    // The chat is gone from `chats`.
    void chatRemoved(qint64 chatId);
    // A user's record; rows that show the user follow.
    void userChanged(qint64 userId, UserChanges changes);
    // Every chat and user may have changed (the cache loaded at the start, the full
    // reload, the local reset): the only moments a list model resets.
    void chatsReset();
    // The account's own record (`me`: name, username, photo, bio…), or the account
    // itself appearing or going (the cache read at the start, a login, the sign-out).
    void meChanged();
    // The account's settings (`settings`).
    void settingsChanged();
    // The connection state (`conn`), once per change; the one signal of it.
    void connChanged(ConnState state);

private:
    friend class QClientTestAccess;
    friend struct ClientWire;

    // ---- the record, in declaration order ------------------------------------------
    Prefs *_prefs;
    std::unique_ptr<Api> _api;           // set by init
    std::unique_ptr<LocalStore> _store;  // set by init
    std::unique_ptr<FileManager> _files; // set by init
    DeviceIdentity _identity;            // set by init
    QString _dataDir;                    // set by init
    std::unique_ptr<WsConnection> _ws;   // set by init
    std::optional<DeviceInfo> _device;
    json::DocPtr _config; // always an object
    bool _loggedIn = false;
    std::optional<QString> _startError;
    bool _visible = true;
    // Ahead of the record and its parts, which read them as they are built.
    DeviceServices *_services;
    ClientOptions _options;
    // The account, its settings, the connection, users, chats, counters, the sequence
    // number, the cached-history set and the windows, with their one writer
    // (client_record.h). The rest of the record lives in the parts below: the catch-up
    // flags, the pts save and what was notified in the sync engine; the fetches and
    // refresh timers in the directory; read, delivery and draft timers and typing in the
    // marks; the pending queues, cancel tokens, senders and retry timer in the outbox.
    std::unique_ptr<ClientRecord> _record;
    std::unique_ptr<ClientParts> _parts;

    // ---- implementation state (not part of the record above) -------------------------
    // Raised by every local reset; work started for an older account drops its results.
    quint64 _account = 0;
    // Set while the re-login runs its own requests, so that a 401 met there fails
    // instead of waiting for the re-login that is waiting for it.
    bool _inRelogin = false;
    // Raised by every device login; a login that is no longer the latest drops its
    // result, so a late failure cannot cover a later success.
    quint64 _loginGeneration = 0;
    // A sign-out or deletion runs.
    bool _leaving = false;

    // ---- the parts (declared after the record, so destroyed before it) ---------
    std::unique_ptr<Outbox> _outbox;
    std::unique_ptr<Marks> _marks;
    std::unique_ptr<Directory> _directory;
    std::unique_ptr<SyncEngine> _sync;

    // A start or login step (its error or its clearing) with the state it leaves: changed()
    // once, whether or not the state moved.
    void _announceStep(ConnState state);

    // ---- start and session (client.cpp) -----------------------------------------------
    // The API client's 401 hook.
    QCoro::Task<ApiRelogin> _relogin();
    QCoro::Task<> _applyAuth(json::DocPtr reply);
    void _saveAccount();
    // This device as the login and the link describe it.
    endpoints::Device _deviceDescription() const;
    void _configureBackground();
    void _resetLocal();
    // The link's reply (ops::account::linkWithCode) makes this device the linked account's.
    QCoro::Task<> _adoptLink(json::DocPtr reply);
    // A sign-out or deletion runs one at a time: false while one runs already.
    bool _startLeaving();
    void _leavingDone() { _leaving = false; }
    QCoro::Task<> _endSession();
    QCoro::Task<> _verifyAccount();
    void _loadCache();
    static QString _cleanUrl(const QString &text);
    // The base URL the start would choose from the options, environment and preferences.
    QString _chooseServer() const;

    // ---- chat lists (client_chats.cpp) ------------------------------------------------
    QList<Chat> _sorted(QList<Chat> list) const;
    // The sorted lists, kept until a chat signal or a reset drops them.
    mutable std::optional<QList<Chat>> _mainSorted;
    mutable std::optional<QList<Chat>> _archivedSorted;
};
