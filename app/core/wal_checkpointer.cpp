#include "wal_checkpointer.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QThread>

#include <cstdlib>

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(const QString &path, sqlite3 *writer)
{
    sqlite3 *own = nullptr;
    const QByteArray file = path.toUtf8();
    // A connection learns that the file is in WAL mode from its first read; until then
    // a checkpoint on it does nothing.
    bool wal = false;
    auto isWal = [](void *out, int, char **values, char **) {
        *static_cast<bool *>(out) = values[0] && qstricmp(values[0], "wal") == 0;
        return 0;
    };
    if (sqlite3_open_v2(file.constData(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
        || sqlite3_exec(own, "PRAGMA journal_mode", isWal, &wal, nullptr) != SQLITE_OK || !wal) {
        sqlite3_close_v2(own);
        return nullptr;
    }
    return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(writer, own));
}

WalCheckpointer::WalCheckpointer(sqlite3 *writer, sqlite3 *own) : _writer(writer), _own(own)
{
    _thread.reset(QThread::create([this] { run(); }));
    _thread->start();
    // The hook takes the place of SQLite's automatic checkpoint on this connection.
    sqlite3_wal_hook(_writer, &WalCheckpointer::onCommit, this);
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_autocheckpoint(_writer, kPages);
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_one();
    _thread->wait();
    // Closed before the writer, so that the writer's close is the last one and takes the
    // final checkpoint and removes the log, as it would alone.
    sqlite3_close_v2(_own);
}

int WalCheckpointer::onCommit(void *self, sqlite3 *db, const char *name, int pages)
{
    auto *c = static_cast<WalCheckpointer *>(self);
    if (pages >= kHardPages) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= kPages) {
        {
            std::lock_guard lock(c->_mutex);
            c->_due = true;
        }
        c->_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _due || _stop; });
        if (_stop)
            return;
        _due = false;
        lock.unlock();
        // A failure (the file gone, a full disk) leaves the log as it is; the writer's
        // next commit asks again, and past the hard limit checkpoints itself.
        int logPages = 0, copied = 0;
        if (sqlite3_wal_checkpoint_v2(_own, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied) == SQLITE_OK
            && logPages > 0 && copied == logPages)
            restartLog();
        lock.lock();
    }
}

// The first commit after a complete checkpoint starts the log over, and that commit
// syncs the log's new header to disk: on the writer, a stall of one disk sync in the
// middle of the event loop (the longest during a catch-up). A tiny commit here takes
// that turn on this thread. If the writer holds the lock just then, it is left to the
// writer as before. The synced header keeps what a power cut may cost as it was.
void WalCheckpointer::restartLog()
{
    if (sqlite3_exec(_own, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    int version = -1;
    auto read = [](void *out, int, char **values, char **) {
        *static_cast<int *>(out) = values[0] ? atoi(values[0]) : -1;
        return 0;
    };
    bool ok = sqlite3_exec(_own, "PRAGMA user_version", read, &version, nullptr) == SQLITE_OK && version >= 0;
    if (ok) {
        // Writing the same value still writes the header page: one frame, nothing changed.
        const QByteArray same = "PRAGMA user_version = " + QByteArray::number(version);
        ok = sqlite3_exec(_own, same.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_exec(_own, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
}
