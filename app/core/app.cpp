/*
 * Keeps the run's global objects and log path in file-level variables, and turns errors into
 * entries of a log file. The logError overloads meet in the one that takes text: the exception
 * forms convert first, and that one formats the entry before it looks at the path. Coroutine
 * failures arrive through guarded, which passes the caught exception on. The setters must run
 * before the matching getters, while the log path may stay empty.
 */
#include "app.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

Prefs *g_prefs = nullptr;
QClient *g_client = nullptr;
QString g_logPath;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "quorvel: %s\n", what);
    std::abort();
}

} // namespace

Prefs &prefs()
{
    if (!g_prefs)
        fail("app::prefs() read before it was set");
    return *g_prefs;
}

// Stores the bare pointer without taking ownership, and nothing here clears it again, so the
// object must outlive every later prefs() call.
void setPrefs(Prefs *prefs)
{
    if (g_prefs || !prefs)
        fail("app::setPrefs() called twice or with null");
    g_prefs = prefs;
}

QClient &client()
{
    if (!g_client)
        fail("app::client() read before it was set");
    return *g_client;
}

void setClient(QClient *client)
{
    if (g_client || !client)
        fail("app::setClient() called twice or with null");
    g_client = client;
}

QString logPath() { return g_logPath; }

void setLogPath(const QString &path) { g_logPath = path; }

QString formatLogEntry(const QString &timestamp, const QString &tag, const QString &error,
                       const std::optional<QString> &stack)
{
    QString entry = timestamp + QStringLiteral(" [") + tag + QStringLiteral("] ") + error + QLatin1Char('\n');
    if (stack) {
        // A stack of 20 lines is cut to its first 12. An empty but present stack splits into one
        // empty line, so the entry then ends with a blank line.
        QStringList lines = stack->split(QLatin1Char('\n'));
        if (lines.size() > kLogStackLines)
            lines.resize(kLogStackLines);
        entry += lines.join(QLatin1Char('\n'));
        entry += QLatin1Char('\n');
    }
    return entry;
}

void logError(const QString &tag, const QString &error, const std::optional<QString> &stack) noexcept
{
    try {
        // Qt keeps milliseconds only, so the optional microseconds never appear;
        // local time in ISO form carries no zone designator.
        const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        const QString entry = formatLogEntry(stamp, tag, error, stack);
        const QString path = g_logPath;
        if (path.isEmpty())
            return;
        QFile file(path);
        // The size is tested before the append, so an entry may push the file past the limit: at
        // 524288 bytes it still grows, at 524289 it is emptied first.
        if (file.exists() && file.size() > kLogMaxBytes) {
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.close();
        }
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(entry.toUtf8());
        file.close();
    } catch (...) {
        // The log is the last resort; a failure here has nowhere to go.
    }
}

void logError(const QString &tag, const std::exception &error, const std::optional<QString> &stack) noexcept
{
    try {
        logError(tag, QString::fromUtf8(error.what()), stack);
    } catch (...) {
    }
}

QString errorText(std::exception_ptr error) noexcept
{
    // The outer try covers the handlers below, whose string building may itself throw; the result
    // is then an empty string.
    try {
        if (!error)
            return QStringLiteral("unknown error");
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("unknown error");
        }
    } catch (...) {
        return {};
    }
}

void logError(const QString &tag, std::exception_ptr error, const std::optional<QString> &stack) noexcept
{
    try {
        logError(tag, errorText(error), stack);
    } catch (...) {
    }
}

namespace detail {

// Both parameters are taken by value, so the coroutine owns them after spawn has returned.
QCoro::Task<> guarded(QString tag, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logError(tag, std::current_exception());
    }
}

} // namespace detail

} // namespace app
