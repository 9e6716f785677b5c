#pragma once
// The application module: the globals that live for the whole run, the error log and
// the one way to start a coroutine that nobody awaits.

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

class Prefs;
class QClient;

namespace app {

// The preferences of the run. Set once by the entry point; reading before it is set,
// or setting it twice, is a programming error and aborts.
Prefs &prefs();
void setPrefs(Prefs *prefs);

// The one client object, with the same once-only rule as the preferences.
QClient &client();
void setClient(QClient *client);

// Where logError appends. Empty until the client has created its data directory;
// entries written before that are dropped.
QString logPath();
void setLogPath(const QString &path);

// The log file's name inside the data directory.
inline constexpr const char *kLogFileName = "quorvel.log";
// A file above this size is emptied before the next entry is appended.
inline constexpr qint64 kLogMaxBytes = 524288;
// At most this many lines of a stack are kept per entry.
inline constexpr int kLogStackLines = 12;

// Appends one entry to the log: local time, " [tag] ", the error text and a line
// feed, then the first lines of the stack (when one is given) and a line feed.
// Never throws; does nothing while the log path is unset. The error text is
// written as given, so callers never pass request headers, URLs or tokens.
void logError(const QString &tag, const QString &error, const std::optional<QString> &stack = std::nullopt) noexcept;
void logError(const QString &tag, const std::exception &error,
              const std::optional<QString> &stack = std::nullopt) noexcept;
void logError(const QString &tag, std::exception_ptr error,
              const std::optional<QString> &stack = std::nullopt) noexcept;

// The text form of an error: what() of a std::exception as UTF-8, else a fixed text.
QString errorText(std::exception_ptr error) noexcept;

// The entry logError would write at `now`; exposed so that the format can be checked
// without a clock.
QString formatLogEntry(const QString &timestamp, const QString &tag, const QString &error,
                       const std::optional<QString> &stack);

namespace detail {
QCoro::Task<> guarded(QString tag, QCoro::Task<> task);
template<typename T>
QCoro::Task<> guardedValue(QString tag, QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logError(tag, std::current_exception());
    }
}
} // namespace detail

// Runs a task that nobody awaits. QCoro keeps a discarded task's exception to itself,
// so without this an error would vanish; here it is logged under `tag`.
// The task has already started (QCoro tasks run eagerly up to their first wait).
inline void spawn(const QString &tag, QCoro::Task<> &&task) { detail::guarded(tag, std::move(task)); }
template<typename T>
void spawn(const QString &tag, QCoro::Task<T> &&task)
{
    detail::guardedValue<T>(tag, std::move(task));
}

} // namespace app
