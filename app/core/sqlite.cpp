#include "sqlite.h"

#include <sqlite3.h>

namespace sqlite {

namespace {

constexpr int kBusyTimeoutMs = 5000;

QString describe(sqlite3 *db, int rc, const char *what)
{
    QString text = QString::fromUtf8(what) + QStringLiteral(": ");
    // The connection's message names the cause in detail ("no such table: kv");
    // without a connection only the code's generic text is there.
    if (db && sqlite3_extended_errcode(db) == rc)
        text += QString::fromUtf8(sqlite3_errmsg(db));
    else
        text += QString::fromUtf8(sqlite3_errstr(rc));
    return text;
}

} // namespace

Error::Error(int code, int extendedCode, const QString &message)
    : std::runtime_error(message.toStdString()), _code(code), _extended(extendedCode)
{}

// --- Statement ---

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        if (_stmt)
            sqlite3_finalize(_stmt);
        _db = other._db;
        _stmt = std::exchange(other._stmt, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    if (_stmt)
        sqlite3_finalize(_stmt);
}

void Statement::fail(int rc) const
{
    const char *sql = _stmt ? sqlite3_sql(_stmt) : nullptr;
    QString what = QStringLiteral("SQL statement failed");
    if (sql) {
        // The statement text names the table; it holds "?" markers, never values.
        what = QString::fromUtf8(sql).left(120);
    }
    throw Error(rc & 0xff, rc, describe(_db, rc, what.toUtf8().constData()));
}

Statement &Statement::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(_stmt, index, value);
    if (rc != SQLITE_OK)
        fail(rc);
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    const int rc = sqlite3_bind_double(_stmt, index, value);
    if (rc != SQLITE_OK)
        fail(rc);
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    return bind(index, QByteArrayView(utf8));
}

Statement &Statement::bind(int index, QByteArrayView utf8)
{
    // An empty view may carry a null pointer, which SQLite would store as NULL;
    // the columns are NOT NULL texts, so an empty text is bound as "".
    const char *data = utf8.data() ? utf8.data() : "";
    const int rc = sqlite3_bind_text64(_stmt, index, data, sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        fail(rc);
    return *this;
}

Statement &Statement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(_stmt, index);
    if (rc != SQLITE_OK)
        fail(rc);
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(rc);
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset() noexcept
{
    if (_stmt) {
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }

qint64 Statement::int64(int column) const { return sqlite3_column_int64(_stmt, column); }

double Statement::real(int column) const { return sqlite3_column_double(_stmt, column); }

QString Statement::text(int column) const
{
    const QByteArrayView b = bytes(column);
    return QString::fromUtf8(b.data(), b.size());
}

QByteArrayView Statement::bytes(int column) const
{
    // The text pointer first, then its length: asking for the length first could
    // convert the value once more.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    const int n = sqlite3_column_bytes(_stmt, column);
    if (!p)
        return {};
    return QByteArrayView(p, n);
}

// --- Database ---

Database Database::open(const QString &path, Mode mode)
{
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    switch (mode) {
    case Mode::readWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::readWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::readOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    sqlite3 *handle = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = describe(handle, rc, ("cannot open " + file).constData());
        sqlite3_close_v2(handle);
        throw Error(rc & 0xff, rc, message);
    }
    // Another connection to the file (the background checkpointer, a second process)
    // may hold a lock for a moment; waiting for it beats failing the write.
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    Database db;
    db._db = handle;
    db._path = path;
    return db;
}

Database::Database(Database &&other) noexcept
    : _db(std::exchange(other._db, nullptr)),
      _path(std::move(other._path)),
      _depth(std::exchange(other._depth, 0)),
      _cache(std::move(other._cache))
{}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        _cache.clear();
        if (_db)
            sqlite3_close_v2(_db);
        _db = std::exchange(other._db, nullptr);
        _path = std::move(other._path);
        _depth = std::exchange(other._depth, 0);
        _cache = std::move(other._cache);
    }
    return *this;
}

Database::~Database()
{
    // Statements first: the handle closes for good only once none is left.
    _cache.clear();
    if (_db)
        sqlite3_close_v2(_db);
}

void Database::fail(int rc, const char *what) const { throw Error(rc & 0xff, rc, describe(_db, rc, what)); }

void Database::exec(const char *sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        QString message = QString::fromUtf8(sql).left(120) + QStringLiteral(": ");
        message += err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        throw Error(rc & 0xff, sqlite3_extended_errcode(_db), message);
    }
}

Statement Database::prepare(std::string_view sql)
{
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(_db, sql.data(), int(sql.size()), 0, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(rc, std::string(sql.substr(0, 120)).c_str());
    }
    return Statement(_db, stmt);
}

Query Database::query(const char *sql)
{
    const std::string_view key(sql);
    auto it = _cache.find(key);
    if (it == _cache.end()) {
        auto entry = std::make_unique<Cached>();
        entry->sql.assign(key);
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v3(_db, entry->sql.data(), int(entry->sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            fail(rc, entry->sql.substr(0, 120).c_str());
        }
        entry->statement = Statement(_db, stmt);
        const std::string_view stored(entry->sql);
        it = _cache.emplace(stored, std::move(entry)).first;
    }
    Statement &s = it->second->statement;
    s.reset();
    return Query(s);
}

bool Database::inTransaction() const { return _db && !sqlite3_get_autocommit(_db); }

bool Database::isReadOnly() const { return _db && sqlite3_db_readonly(_db, "main") == 1; }

qint64 Database::changes() const { return _db ? sqlite3_changes64(_db) : 0; }

// --- transaction levels ---

Database::Level::Level(Database &db) : _db(db), _outer(db._depth == 0)
{
    _db.exec(_outer ? "BEGIN" : "SAVEPOINT nested");
    ++_db._depth;
}

Database::Level::~Level() { --_db._depth; }

void Database::Level::commit() { _db.exec(_outer ? "COMMIT" : "RELEASE nested"); }

void Database::Level::rollback()
{
    // Some errors (a full disk, an I/O error) make SQLite roll the whole transaction
    // back by itself; a ROLLBACK then would fail with "no transaction is active" and
    // hide the real cause, so the action's error is kept.
    if (!_db.inTransaction())
        return;
    if (_outer) {
        _db.exec("ROLLBACK");
    } else {
        _db.exec("ROLLBACK TO nested");
        _db.exec("RELEASE nested");
    }
}

} // namespace sqlite
