#pragma once
// The one way tests and benchmarks reach QClient's private record, its parts and its
// steps: to build a world without a server, to drive frames and pages, and to look at
// what a step left behind. Screens use the public face; nothing here is for them.
//
//     inside(client).chats().set(7, chat);
//     inside(client).apply(update, true);
//     inside(client).pending()[7];          // the outbox's queue of chat 7
//     const auto writes = inside(client).storeWrites();   // ... writes.count()

#include "core/api.h"
#include "core/chat_controller.h"
#include "core/client.h"
#include "core/directory.h"
#include "core/marks.h"
#include "core/outbox.h"
#include "core/client_record.h"
#include "core/sync_engine.h"
#include "core/files.h"
#include "core/store.h"
#include "core/ws.h"

#include <sqlite3.h>

#include <memory>
#include <utility>

class QClientTestAccess {
public:
    explicit QClientTestAccess(QClient *client) : _c(client) {}

    // The store's committed writes while the counter lives; a batch is one.
    class StoreWrites {
    public:
        explicit StoreWrites(sqlite3 *db) : _db(db) { sqlite3_commit_hook(_db, &StoreWrites::committed, _count.get()); }
        ~StoreWrites() { sqlite3_commit_hook(_db, nullptr, nullptr); }
        StoreWrites(const StoreWrites &) = delete;
        StoreWrites &operator=(const StoreWrites &) = delete;
        int count() const { return *_count; }
        void reset() const { *_count = 0; }

    private:
        static int committed(void *count)
        {
            ++*static_cast<int *>(count);
            return 0; // 0 lets the commit go on
        }
        sqlite3 *_db;
        std::unique_ptr<int> _count = std::make_unique<int>(0);
    };

    // ---- the record ------------------------------------------------------------------------
    std::unique_ptr<Api> &api() { return _c->_api; }
    std::unique_ptr<LocalStore> &store() { return _c->_store; }
    std::unique_ptr<FileManager> &files() { return _c->_files; }
    DeviceIdentity &identity() { return _c->_identity; }
    QString &dataDir() { return _c->_dataDir; }
    std::unique_ptr<WsConnection> &ws() { return _c->_ws; }
    std::optional<User> &me() { return _c->_record->_me; }
    AccountSettings &settings() { return _c->_record->_settings; }
    std::optional<DeviceInfo> &device() { return _c->_device; }
    json::DocPtr &config() { return _c->_config; }
    ConnState &conn() { return _c->_record->_conn; }
    bool &loggedIn() { return _c->_loggedIn; }
    std::optional<QString> &startError() { return _c->_startError; }
    OrderedMap<qint64, User> &users() { return _c->_record->_users; }
    OrderedMap<qint64, Chat> &chats() { return _c->_record->_chats; }
    VersionCounter &dialogsVersion() { return _c->_record->_dialogsVersion; }
    VersionCounter &typingVersion() { return _c->_record->_typingVersion; }
    qint64 &pts() { return _c->_record->_pts; }
    QSet<qint64> &cachedChats() { return _c->_record->_cachedChats; }
    OrderedMap<qint64, std::shared_ptr<ChatController>> &controllers() { return _c->_record->_controllers; }
    std::optional<qint64> &openChatId() { return _c->_record->_openChatId; }

    // ---- the parts ---------------------------------------------------------------------------
    Outbox &outbox() { return *_c->_outbox; }
    Marks &marks() { return *_c->_marks; }
    Directory &directory() { return *_c->_directory; }
    SyncEngine &syncEngine() { return *_c->_sync; }

    // The sync engine: the catch-up flag, the pts save, the retry, what was notified.
    bool &syncing() { return syncEngine()._syncing; }
    QTimer &ptsTimer() { return syncEngine()._ptsTimer; }
    QTimer &syncRetry() { return syncEngine()._syncRetry; }
    QHash<qint64, qint64> &notifiedMax() { return syncEngine()._notifiedMax; }

    // The outbox: queues, cancel handles, running senders, the restart of all senders.
    std::map<qint64, QList<MessagePtr>> &pending() { return outbox()._pending; }
    QHash<QString, CancelTokenPtr> &cancelTokens() { return outbox()._cancelTokens; }
    QSet<qint64> &pumping() { return outbox()._pumping; }
    QTimer &retryTimer() { return outbox()._retryTimer; }

    // The marks: read, delivery, draft timers and what they post; typing.
    TimerMap &readTimers() { return marks()._readTimers; }
    QHash<qint64, qint64> &readMax() { return marks()._readMax; }
    QHash<qint64, quint64> &readPosts() { return marks()._readPosts; }
    QHash<qint64, qint64> &readPosted() { return marks()._readPosted; }
    TimerMap &ackTimers() { return marks()._ackTimers; }
    QHash<qint64, qint64> &ackMax() { return marks()._ackMax; }
    TimerMap &draftTimers() { return marks()._draftTimers; }
    std::map<qint64, std::map<qint64, TypingEntry>> &typing() { return marks()._typing; }
    QHash<qint64, qint64> &typingSent() { return marks()._typingSent; }

    // The directory: fetches in flight, refresh timers, chats that owe a notice.
    std::map<qint64, async::PromisePtr<std::optional<User>>> &userFetches() { return directory()._userFetches; }
    std::map<qint64, async::PromisePtr<bool>> &dialogFetches() { return directory()._dialogFetches; }
    TimerMap &refreshTimers() { return directory()._refreshTimers; }
    QHash<qint64, bool> &notifyAfterFetch() { return directory()._notifyAfterFetch; }

    // Counts from now on; one counter at a time per store.
    StoreWrites storeWrites() { return StoreWrites(_c->_store->database().handle()); }

    // ---- steps -------------------------------------------------------------------------------
    void apply(const json::Value &update, bool live) { syncEngine().apply(update, live); }
    qint64 applyPage(const json::Value &page) { return syncEngine().applyPage(page); }
    void onFrame(const json::Value &frame) { syncEngine().onFrame(frame); }
    void setPts(qint64 value) { syncEngine().setPts(value); }
    void startRealtime() { syncEngine().startRealtime(); }
    void resetLocal() { _c->_resetLocal(); }
    void removeChat(qint64 chatId) { _c->_record->removeChat(chatId); }
    ChatChanges putChat(const Chat &chat) { return _c->_record->putChat(chat); }
    ChatChanges updateChat(qint64 chatId, const std::function<void(Chat &)> &change)
    {
        return _c->_record->updateChat(chatId, change);
    }
    UserChanges updateUser(qint64 userId, const std::function<void(User &)> &change)
    {
        return _c->_record->updateUser(userId, change, false);
    }
    void beginChatBatch() { _c->_record->beginChatBatch(); }
    void endChatBatch() { _c->_record->endChatBatch(); }
    QCoro::Task<> fetchDialog(qint64 chatId) { return directory().fetchDialog(chatId); }
    QCoro::Task<> fullReload() { return syncEngine().fullReload(); }
    QCoro::Task<> applyAuth(json::DocPtr reply) { return _c->_applyAuth(std::move(reply)); }
    QCoro::Task<Api::Relogin> relogin() { return _c->_relogin(); }
    qint64 privateChatWith(qint64 userId) const { return _c->_directory->privateChatWith(userId); }
    QList<Chat> sorted(QList<Chat> list) const { return _c->_sorted(std::move(list)); }
    QString chooseServer() const { return _c->_chooseServer(); }
    static QString cleanUrl(const QString &text) { return QClient::_cleanUrl(text); }
    static QString snippet(const Message &message) { return Outbox::snippet(message); }

private:
    QClient *_c;
};

inline QClientTestAccess inside(QClient *client) { return QClientTestAccess(client); }
template<typename Owner>
QClientTestAccess inside(const std::unique_ptr<Owner> &client)
{
    return QClientTestAccess(client.get());
}
inline QClientTestAccess inside(QClient &client) { return QClientTestAccess(&client); }

// The same for one message window: its record, to set up a window without loading it.
//
//     inside(ctl).messages().append(m);
class ChatControllerTestAccess {
public:
    explicit ChatControllerTestAccess(ChatController *window) : _w(window) {}

    QList<MessagePtr> &messages() { return _w->_messages; }
    bool &opened() { return _w->_opened; }
    bool &hasNewer() { return _w->_hasNewer; }
    QSet<qint64> &selected() { return _w->_selected; }
    std::optional<qint64> &unreadAnchor() { return _w->_unreadAnchor; }
    // The number of messages before the trailing pending ones.
    int confirmedCount() const { return _w->_confirmedCount(); }

private:
    ChatController *_w;
};

inline ChatControllerTestAccess inside(ChatController &window) { return ChatControllerTestAccess(&window); }
inline ChatControllerTestAccess inside(const std::shared_ptr<ChatController> &window)
{
    return ChatControllerTestAccess(window.get());
}
