#pragma once
// A small RAII layer over the sqlite3 C API: a database handle, prepared statements
// with positional binding, and transactions that nest. Every failure is thrown as
// sqlite::Error; nothing here logs.
//
// Values are always bound to "?" parameters; SQL text is never built from values.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// A failed database call. `code` is the primary SQLite result code (SQLITE_FULL,
// SQLITE_NOTADB…), `message` a readable text naming what failed.
class Error : public std::runtime_error {
public:
    Error(int code, int extendedCode, const QString &message);
    int code() const { return _code; }
    int extendedCode() const { return _extended; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    int _code;
    int _extended;
};

class Database;

// One prepared statement. Parameters are numbered from 1 as in SQLite; columns from 0.
class Statement {
public:
    Statement() = default;
    Statement(Statement &&other) noexcept : _db(other._db), _stmt(std::exchange(other._stmt, nullptr)) {}
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value) { return bind(index, qint64(value)); }
    Statement &bind(int index, double value);
    // Texts are copied by SQLite, so temporaries are safe to pass.
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, QByteArrayView utf8);
    Statement &bind(int index, const QByteArray &utf8) { return bind(index, QByteArrayView(utf8)); }
    Statement &bind(int index, const char *utf8) { return bind(index, QByteArrayView(utf8)); }
    Statement &bindNull(int index);

    // Binds the arguments to parameters 1, 2, … in order.
    template<typename... Args>
    Statement &bindAll(const Args &...args)
    {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Advances to the next row: true when a row is there, false when done.
    bool step();
    // Runs a statement that returns no rows (or whose rows are not wanted) to its end.
    void run();
    // Makes the statement ready to run again and drops its bindings.
    void reset() noexcept;

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column's bytes, valid until the next step or reset.
    QByteArrayView bytes(int column) const;

    sqlite3_stmt *handle() const { return _stmt; }
    explicit operator bool() const { return _stmt != nullptr; }

private:
    friend class Database;
    Statement(sqlite3 *db, sqlite3_stmt *stmt) : _db(db), _stmt(stmt) {}
    [[noreturn]] void fail(int rc) const;

    sqlite3 *_db = nullptr;
    sqlite3_stmt *_stmt = nullptr;
};

// A cached statement lent out for one use: it is reset and its bindings dropped when
// the Query goes away, so a read that stops after its first row ends its read
// transaction and the next user starts clean.
class Query {
public:
    explicit Query(Statement &s) : _s(&s) {}
    Query(Query &&other) noexcept : _s(std::exchange(other._s, nullptr)) {}
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    ~Query()
    {
        if (_s)
            _s->reset();
    }
    Statement *operator->() const { return _s; }
    Statement &operator*() const { return *_s; }

private:
    Statement *_s;
};

class Database {
public:
    enum class Mode { readWriteCreate, readWrite, readOnly };

    // Opens the file (UTF-8 path). Throws Error when it cannot be opened; the handle
    // is released in every case.
    static Database open(const QString &path, Mode mode = Mode::readWriteCreate);

    Database() = default;
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    // Runs a script of one or more statements with no parameters.
    void exec(const char *sql);
    // A fresh statement owned by the caller.
    Statement prepare(std::string_view sql);
    // The statement for `sql`, prepared on first use and kept for the life of the
    // database. Not re-entrant: one use of a given text at a time.
    Query query(const char *sql);

    // Runs `action` in a transaction and returns its result. The outermost level is
    // BEGIN … COMMIT; an inner level joins it through a savepoint, so an inner failure
    // that the caller catches leaves none of the inner writes behind, and a failure
    // that travels out rolls back everything of the outer level too. On any error
    // the level is rolled back and the error is thrown on; when the rollback itself
    // fails, its error replaces the action's.
    template<typename F>
    auto transaction(F &&action) -> std::invoke_result_t<F &>
    {
        Level level(*this);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F &>>) {
                action();
                level.commit();
            } else {
                auto result = action();
                level.commit();
                return result;
            }
        } catch (...) {
            level.rollback();
            throw;
        }
    }

    // Open transaction levels of transaction(); 0 outside any.
    int depth() const { return _depth; }
    // SQLite's own view: a transaction is open on the connection.
    bool inTransaction() const;
    bool isReadOnly() const;
    qint64 changes() const;
    QString path() const { return _path; }
    sqlite3 *handle() const { return _db; }

    [[noreturn]] void fail(int rc, const char *what) const;

private:
    class Level {
    public:
        explicit Level(Database &db);
        ~Level();
        void commit();
        void rollback();

    private:
        Database &_db;
        bool _outer;
    };

    sqlite3 *_db = nullptr;
    QString _path;
    int _depth = 0;
    struct Cached {
        std::string sql;
        Statement statement;
    };
    // Keyed by a view into the entry's own copy of the text, so a lookup allocates nothing.
    std::unordered_map<std::string_view, std::unique_ptr<Cached>> _cache;
};

} // namespace sqlite
