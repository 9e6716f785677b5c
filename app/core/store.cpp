#include "store.h"

#include "private_files.h"
#include "wal_checkpointer.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>

namespace {

// Schema version 1. Each table is created only when missing, so a half-built file
// from an interrupted first start is completed rather than refused.
constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS chats (id INTEGER PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS messages (chat_id INTEGER NOT NULL, id INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY (chat_id, id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS outbox (local_id TEXT PRIMARY KEY, chat_id INTEGER NOT NULL, created INTEGER NOT NULL, data TEXT NOT NULL) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

struct TableShape {
    const char *name;
    std::array<const char *, 4> columns; // null-terminated when shorter
};

constexpr std::array<TableShape, 5> kTables{{
        {"kv", {"k", "v", nullptr, nullptr}},
        {"users", {"id", "data", nullptr, nullptr}},
        {"chats", {"id", "data", nullptr, nullptr}},
        {"messages", {"chat_id", "id", "data", nullptr}},
        {"outbox", {"local_id", "chat_id", "created", "data"}},
}};

const TableShape *shapeOf(const QString &table)
{
    for (const TableShape &t : kTables)
        if (table == QLatin1String(t.name))
            return &t;
    return nullptr;
}

[[noreturn]] void foreign(const QString &path, const QString &why)
{
    throw sqlite::Error(SQLITE_NOTADB, SQLITE_NOTADB,
                        QStringLiteral("%1 is not a Quorvel store: %2").arg(QFileInfo(path).fileName(), why));
}

template<typename List>
void saveMessageList(LocalStore &store, const List &messages)
{
    store.batch([&] {
        for (const auto &m : messages) {
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, MessagePtr>) {
                if (m)
                    store.saveMessage(*m);
            } else {
                store.saveMessage(m);
            }
        }
    });
}

} // namespace

LocalStore::LocalStore(sqlite::Database db) : _db(std::move(db)) {}

LocalStore::~LocalStore() = default;

std::unique_ptr<LocalStore> LocalStore::open(const QString &path)
{
    try {
        return openChecked(path);
    } catch (const sqlite::Error &e) {
        // Named after the file, so the start's error says which file is at fault.
        const QString name = QFileInfo(path).fileName();
        if (e.message().startsWith(name))
            throw;
        throw sqlite::Error(e.code(), e.extendedCode(), name + QStringLiteral(": ") + e.message());
    }
}

std::unique_ptr<LocalStore> LocalStore::openChecked(const QString &path)
{
    // The database creates its log files with the mode of the main file, so the main
    // file is made owner-only before the first open; files an earlier version left
    // readable are tightened.
    privatefs::createFile(path);
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        privatefs::restrictFile(path + QLatin1String(suffix));
    sqlite::Database db = sqlite::Database::open(path);
    std::unique_ptr<LocalStore> store(new LocalStore(std::move(db)));
    sqlite::Database &d = store->_db;

    // The first read of the file: a file that is not a database fails here
    // ("file is not a database") before anything is written to it.
    qint64 version = 0;
    {
        sqlite::Query q = d.query("PRAGMA user_version");
        if (q->step())
            version = q->int64(0);
    }
    // A file the process may not write (or one in a directory where the journal
    // cannot be created) would otherwise fail only at the first write, far from here.
    if (d.isReadOnly())
        throw sqlite::Error(SQLITE_READONLY, SQLITE_READONLY,
                            QStringLiteral("%1 is read-only").arg(QFileInfo(path).fileName()));

    store->checkSchema(version < kSchemaVersion);

    {
        sqlite::Statement wal = d.prepare("PRAGMA journal_mode = WAL");
        wal.run();
    }
    d.exec("PRAGMA synchronous = NORMAL");
    // Takes the write lock once, so that a directory where the journal cannot be
    // created is reported now rather than at the first write.
    d.exec("BEGIN IMMEDIATE");
    d.exec("ROLLBACK");

    if (version < kSchemaVersion)
        d.transaction([&] { d.exec(kSchema); });
    store->_checkpointer = WalCheckpointer::start(path, d.handle());
    return store;
}

// Refuses a file that another program uses: every table of ours that is present must
// have our columns, and a file not yet at our version may hold no other tables, so
// that the schema script never writes into someone else's database.
void LocalStore::checkSchema(bool fresh)
{
    QStringList present;
    {
        sqlite::Query q = _db.query(
                "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        while (q->step())
            present << q->text(0);
    }
    for (const QString &name : present) {
        const TableShape *shape = shapeOf(name);
        if (!shape) {
            if (fresh)
                foreign(_db.path(), QStringLiteral("unexpected table \"%1\"").arg(name));
            continue;
        }
        QStringList columns;
        {
            sqlite::Query q = _db.query("SELECT name FROM pragma_table_info(?)");
            q->bind(1, name);
            while (q->step())
                columns << q->text(0);
        }
        for (const char *c : shape->columns) {
            if (c && !columns.contains(QLatin1String(c)))
                foreign(_db.path(), QStringLiteral("table \"%1\" has no column \"%2\"").arg(name, QLatin1String(c)));
        }
    }
    if (!fresh) {
        for (const TableShape &t : kTables)
            if (!present.contains(QLatin1String(t.name)))
                foreign(_db.path(), QStringLiteral("table \"%1\" is missing").arg(QLatin1String(t.name)));
    }
}

// --- key-value table ---

std::optional<QString> LocalStore::get(const QString &key)
{
    sqlite::Query q = _db.query("SELECT v FROM kv WHERE k = ?");
    q->bind(1, key);
    if (!q->step())
        return std::nullopt;
    return q->text(0);
}

void LocalStore::set(const QString &key, const QString &value)
{
    sqlite::Query q = _db.query("INSERT INTO kv(k, v) VALUES (?, ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v");
    q->bindAll(key, value).run();
}

qint64 LocalStore::getInt(const QString &key, qint64 fallback)
{
    const std::optional<QString> v = get(key);
    if (!v)
        return fallback;
    // The same integer-text rule as the JSON readers: optional sign, decimal digits,
    // white space around; anything else (fractions, overflow) is not an integer.
    const QByteArray utf8 = v->toUtf8();
    const json::Value text(utf8.constData(), rapidjson::SizeType(utf8.size()));
    return json::toInt(&text, fallback);
}

// --- users and chats ---

void LocalStore::saveUser(const User &user)
{
    sqlite::Query q
            = _db.query("INSERT INTO users(id, data) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET data = excluded.data");
    q->bindAll(user.id, user.toJsonText()).run();
}

void LocalStore::saveChat(const Chat &chat)
{
    sqlite::Query q
            = _db.query("INSERT INTO chats(id, data) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET data = excluded.data");
    q->bindAll(chat.id, chat.toJsonText()).run();
}

void LocalStore::replaceChats(const QList<Chat> &chats)
{
    batch([&] {
        _db.query("DELETE FROM chats")->run();
        for (const Chat &c : chats)
            saveChat(c);
    });
}

QList<User> LocalStore::loadUsers()
{
    QList<User> users;
    sqlite::Query q = _db.query("SELECT data FROM users");
    while (q->step())
        users.append(User::fromJsonText(q->bytes(0)));
    return users;
}

QList<Chat> LocalStore::loadChats()
{
    QList<Chat> chats;
    sqlite::Query q = _db.query("SELECT data FROM chats");
    while (q->step())
        chats.append(Chat::fromJsonText(q->bytes(0)));
    return chats;
}

void LocalStore::deleteChat(qint64 chatId)
{
    // One transaction: a failure half-way must not leave outbox rows of a chat that
    // is gone, which the next start would try to send.
    batch([&] {
        _db.query("DELETE FROM chats WHERE id = ?")->bind(1, chatId).run();
        _db.query("DELETE FROM messages WHERE chat_id = ?")->bind(1, chatId).run();
        _db.query("DELETE FROM outbox WHERE chat_id = ?")->bind(1, chatId).run();
    });
}

// --- messages ---

void LocalStore::saveMessage(const Message &message)
{
    if (message.id == 0)
        return;
    sqlite::Query q = _db.query("INSERT INTO messages(chat_id, id, data) VALUES (?, ?, ?) "
                                "ON CONFLICT(chat_id, id) DO UPDATE SET data = excluded.data");
    q->bindAll(message.chatId, message.id, message.toJsonText(models::Form::plain)).run();
}

void LocalStore::saveMessages(const QList<Message> &messages) { saveMessageList(*this, messages); }

void LocalStore::saveMessages(const QList<MessagePtr> &messages) { saveMessageList(*this, messages); }

QList<Message> LocalStore::loadMessages(qint64 chatId, int limit, qint64 before)
{
    QList<Message> out;
    // SQLite reads a negative LIMIT as "no limit"; no caller means that.
    if (limit <= 0)
        return out;
    out.reserve(limit);
    auto collect = [&](sqlite::Query &q) {
        while (q->step())
            out.append(Message::fromJsonText(q->bytes(0)));
    };
    if (before <= 0) {
        sqlite::Query q = _db.query("SELECT data FROM messages WHERE chat_id = ? ORDER BY id DESC LIMIT ?");
        q->bindAll(chatId, qint64(limit));
        collect(q);
    } else {
        sqlite::Query q = _db.query("SELECT data FROM messages WHERE chat_id = ? AND id < ? ORDER BY id DESC LIMIT ?");
        q->bindAll(chatId, before, qint64(limit));
        collect(q);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<Message> LocalStore::loadMessage(qint64 chatId, qint64 id)
{
    sqlite::Query q = _db.query("SELECT data FROM messages WHERE chat_id = ? AND id = ?");
    q->bindAll(chatId, id);
    if (!q->step())
        return std::nullopt;
    return Message::fromJsonText(q->bytes(0));
}

void LocalStore::deleteMessages(qint64 chatId, const QList<qint64> &ids)
{
    batch([&] {
        for (qint64 id : ids)
            _db.query("DELETE FROM messages WHERE chat_id = ? AND id = ?")->bindAll(chatId, id).run();
    });
}

void LocalStore::deleteMessagesUpTo(qint64 chatId, qint64 maxId)
{
    _db.query("DELETE FROM messages WHERE chat_id = ? AND id <= ?")->bindAll(chatId, maxId).run();
}

void LocalStore::clearChatMessages(qint64 chatId)
{
    _db.query("DELETE FROM messages WHERE chat_id = ?")->bind(1, chatId).run();
}

void LocalStore::clearAllMessages() { _db.query("DELETE FROM messages")->run(); }

QSet<qint64> LocalStore::cachedChats()
{
    QSet<qint64> ids;
    // One probe of the key per chat instead of a walk over every stored message: each
    // step seeks the first key past the previous chat.
    sqlite::Query q = _db.query("WITH RECURSIVE c(id) AS (SELECT (SELECT min(chat_id) FROM messages) "
                                "UNION ALL SELECT (SELECT min(chat_id) FROM messages WHERE chat_id > c.id) "
                                "FROM c WHERE c.id IS NOT NULL) SELECT id FROM c WHERE id IS NOT NULL");
    while (q->step())
        ids.insert(q->int64(0));
    return ids;
}

// --- outbox ---

void LocalStore::saveOutbox(const Message &pending)
{
    // The queue is ordered by "created". Messages queued within one millisecond (a
    // forward of several, an album split into sends) or after the clock was set back
    // would tie or swap, so a new row's value is its date raised, when needed, to one
    // above every row already queued. The message's own date stays in its data.
    sqlite::Query q = _db.query("INSERT INTO outbox(local_id, chat_id, created, data) "
                                "VALUES (?, ?, max(?, (SELECT coalesce(max(created), 0) + 1 FROM outbox)), ?) "
                                "ON CONFLICT(local_id) DO UPDATE SET data = excluded.data");
    q->bindAll(pending.clientId, pending.chatId, pending.date, pending.toJsonText(models::Form::local)).run();
}

void LocalStore::deleteOutbox(const QString &clientId)
{
    _db.query("DELETE FROM outbox WHERE local_id = ?")->bind(1, clientId).run();
}

QList<Message> LocalStore::loadOutbox()
{
    QList<Message> out;
    sqlite::Query q = _db.query("SELECT data FROM outbox ORDER BY created");
    while (q->step())
        out.append(Message::fromLocalJsonText(q->bytes(0)));
    return out;
}

// --- reset ---

void LocalStore::wipe()
{
    batch([&] {
        _db.query("DELETE FROM kv")->run();
        _db.query("DELETE FROM users")->run();
        _db.query("DELETE FROM chats")->run();
        _db.query("DELETE FROM messages")->run();
        _db.query("DELETE FROM outbox")->run();
    });
    if (_db.depth() > 0)
        return;
    // Deleted rows stay readable on disk: in the freed pages and cells of the file, and in
    // the log's earlier frames until it starts over. The file is rebuilt from what is left
    // and the log copied back and cut to nothing, so the data directory holds the empty
    // store alone before anyone writes the next account into it.
    _db.exec("VACUUM");
    sqlite::Statement checkpoint = _db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    // One row: whether a reader kept the log from being cut, then the log's length.
    if (checkpoint.step() && checkpoint.int64(0) != 0)
        throw sqlite::Error(
                SQLITE_BUSY, SQLITE_BUSY,
                QStringLiteral("%1: the log of the wiped store is still in use")
                        .arg(QFileInfo(QString::fromUtf8(sqlite3_db_filename(_db.handle(), "main"))).fileName()));
}
