#pragma once
// Moves a database's WAL checkpoints off the thread that writes. A checkpoint copies the
// log back into the file and syncs both to disk, which on a busy disk takes tens of
// milliseconds; run from a commit, as SQLite does by default, it stalls whatever step of
// the event loop made that commit. Here the writer's commits only note how long the log
// has grown, and a thread of its own, with a connection of its own, checkpoints without
// blocking the writer (a passive checkpoint). A log that grows past a hard limit all the
// same (a writer that never pauses) is checkpointed from the commit as before. After a
// checkpoint that copied the whole log, the thread also starts the log over itself, so
// that the disk sync this takes is not the writer's.

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;
struct sqlite3;

class WalCheckpointer {
public:
    // Log length, in pages, at which the thread checkpoints, and past which the commit
    // does it itself.
    static constexpr int kPages = 1000;
    static constexpr int kHardPages = 16 * kPages;

    // Starts the thread for `writer`, a connection in WAL mode on the file at `path`;
    // null when a second connection cannot be opened, and the writer keeps SQLite's own
    // checkpoints. The writer must outlive the checkpointer.
    static std::unique_ptr<WalCheckpointer> start(const QString &path, sqlite3 *writer);
    ~WalCheckpointer();

    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

private:
    WalCheckpointer(sqlite3 *writer, sqlite3 *own);
    static int onCommit(void *self, sqlite3 *db, const char *name, int pages);
    void run();
    void restartLog();

    sqlite3 *const _writer;
    sqlite3 *const _own; // used by the thread only, after start
    std::unique_ptr<QThread> _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _due = false;
    bool _stop = false;
};
