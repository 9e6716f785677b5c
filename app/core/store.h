#pragma once
// The local cache: known users, the chat list, recent messages per chat, the outbox of
// unsent messages and a small key-value table of account state, in one SQLite file.
// Rows hold the records' JSON text; the store never looks inside it. All calls are
// synchronous and run on the UI thread; errors are thrown as sqlite::Error.

#include "core/models.h"
#include "core/sqlite.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class WalCheckpointer;

class LocalStore {
public:
    // The file's name inside the data directory.
    static constexpr const char *kFileName = "quorvel.db";
    static constexpr int kSchemaVersion = 1;

    // Opens (creating when missing) the database file and brings it to the schema.
    // A file that is not a database, belongs to another program, or cannot be
    // written fails here with an error naming the cause, before anything is changed.
    static std::unique_ptr<LocalStore> open(const QString &path);

    ~LocalStore();
    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    // Runs `action` in one transaction; a batch inside a batch joins the outer one.
    // The action must be synchronous: nothing may wait on the event loop inside it.
    template<typename F>
    void batch(F &&action)
    {
        _db.transaction(std::forward<F>(action));
    }
    int batchDepth() const { return _db.depth(); }

    // Key-value table.
    std::optional<QString> get(const QString &key);
    void set(const QString &key, const QString &value);
    // The value as a decimal integer; a missing row or a text that is not one gives
    // the fallback.
    qint64 getInt(const QString &key, qint64 fallback);

    // Users and chats.
    void saveUser(const User &user);
    void saveChat(const Chat &chat);
    void replaceChats(const QList<Chat> &chats);
    QList<User> loadUsers();
    QList<Chat> loadChats();
    // The chat row with its cached messages and its outbox rows, all or none.
    void deleteChat(qint64 chatId);

    // Messages: server messages only, in the plain form. A pending message (id 0) is
    // never stored here; the outbox holds it.
    void saveMessage(const Message &message);
    void saveMessages(const QList<Message> &messages);
    void saveMessages(const QList<MessagePtr> &messages);
    // At most `limit` messages of the chat, oldest first: the newest ones, or with
    // `before` above 0 the newest ones below it.
    QList<Message> loadMessages(qint64 chatId, int limit, qint64 before = 0);
    std::optional<Message> loadMessage(qint64 chatId, qint64 id);
    void deleteMessages(qint64 chatId, const QList<qint64> &ids);
    void deleteMessagesUpTo(qint64 chatId, qint64 maxId);
    void clearChatMessages(qint64 chatId);
    void clearAllMessages();
    // The chats that have cached messages.
    QSet<qint64> cachedChats();

    // Outbox: pending messages in the local form, under their client id. The first
    // save fixes the row's chat and queue position; later saves replace only the data.
    void saveOutbox(const Message &pending);
    void deleteOutbox(const QString &clientId);
    // Oldest first, in the order the messages were first queued.
    QList<Message> loadOutbox();

    // Empties every table; the schema and its version stay. Outside a batch nothing of the
    // old rows is left on disk afterwards: the file is rebuilt and its log cut to nothing.
    void wipe();

    sqlite::Database &database() { return _db; }

private:
    explicit LocalStore(sqlite::Database db);
    static std::unique_ptr<LocalStore> openChecked(const QString &path);
    void checkSchema(bool fresh);

    sqlite::Database _db;
    // After _db: it goes first, so that the store's own connection closes last.
    std::unique_ptr<WalCheckpointer> _checkpointer;
};
