#pragma once
// The bare sqlite3 C API with the store's schema and settings, the floor that store
// figures are measured against. The store checkpoints in the background; a bare side
// does the same with WalCheckpointer::start.

#include <sqlite3.h>

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3 *bareOpen(const QString &path)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(path.toUtf8().constData(), &db,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          db);
    check(sqlite3_exec(
                  db,
                  "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                  "CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v TEXT NOT NULL) WITHOUT ROWID;"
                  "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, data TEXT NOT NULL);"
                  "CREATE TABLE IF NOT EXISTS chats (id INTEGER PRIMARY KEY, data TEXT NOT NULL);"
                  "CREATE TABLE IF NOT EXISTS messages (chat_id INTEGER NOT NULL, id INTEGER NOT NULL, data TEXT "
                  "NOT NULL, PRIMARY KEY (chat_id, id)) WITHOUT ROWID;"
                  "CREATE TABLE IF NOT EXISTS outbox (local_id TEXT PRIMARY KEY, chat_id INTEGER NOT NULL, created "
                  "INTEGER NOT NULL, data TEXT NOT NULL) WITHOUT ROWID;"
                  "PRAGMA user_version = 1;",
                  nullptr, nullptr, nullptr),
          db);
    // The store's connections wait this long for a lock the checkpointer holds; the bare
    // side waits alike, or it would fail where the store waits.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

sqlite3_stmt *prep(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr), db);
    return s;
}

} // namespace
