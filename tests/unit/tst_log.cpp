/*
 * Checks the error log: how an entry is laid out, how it reaches the file, when the file is
 * emptied and what happens when it cannot be written. Layout is tested on the returned string
 * alone, while the other tests call app::logError or app::spawn and read the file back. The log
 * path is global state in app, so init points it at a fresh file in a temporary directory before
 * each test and each data row, and cleanup clears it afterwards.
 */
#include "core/app.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Joins "frame 1" to "frame n" with line feeds. A trailing feed matters because splitting the text
// again then gives one more, empty, line.
QString numberedLines(int n, bool trailingFeed)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << QStringLiteral("frame %1").arg(i);
    return lines.join(QLatin1Char('\n')) + (trailingFeed ? QStringLiteral("\n") : QString());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Taking the text by value keeps a copy in the coroutine frame, which has to outlive the 5 ms
// suspension.
QCoro::Task<> failLater(QString what)
{
    QTimer t;
    t.setSingleShot(true);
    t.start(5ms);
    co_await t;
    throw std::runtime_error(what.toStdString());
}

QCoro::Task<int> failAtOnce()
{
    throw std::runtime_error("failed before any wait");
    // Never reached, but the co_return is what makes the function a coroutine. Without it the
    // exception would leave the call itself instead of being stored in the task.
    co_return 1;
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString logFile() const { return _dir.filePath(QStringLiteral("quorvel.log")); }

private Q_SLOTS:
    // Runs before every data row too, so no test sees entries left by an earlier one.
    void init()
    {
        QFile::remove(logFile());
        app::setLogPath(logFile());
    }
    void cleanup() { app::setLogPath(QString()); }

    // An entry is a head line and, if a stack is given, at most twelve lines of it followed by a
    // line feed. An absent stack and an empty one differ: the empty one still adds its closing
    // feed.
    void entryFormat_data()
    {
        QTest::addColumn<bool>("hasStack");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("expectedTail");
        const QString head = QStringLiteral("T [init] boom\n");
        QTest::newRow("no stack") << false << QString() << head;
        QTest::newRow("empty stack") << true << QString() << head + "\n";
        // The closing feed is added after the stack, so three lines and a feed split into four
        // lines, the last one empty, and the entry ends in two feeds. Twelve lines and a feed
        // split into thirteen, and the cut drops the empty one.
        QTest::newRow("three lines") << true << numberedLines(3, false) << head + numberedLines(3, false) + "\n";
        QTest::newRow("short stack ending in a feed")
                << true << numberedLines(3, true) << head + numberedLines(3, false) + "\n\n";
        QTest::newRow("exactly twelve") << true << numberedLines(12, false) << head + numberedLines(12, false) + "\n";
        QTest::newRow("thirty cut to twelve")
                << true << numberedLines(30, false) << head + numberedLines(12, false) + "\n";
        QTest::newRow("twelve lines and a feed, cut before the empty line")
                << true << numberedLines(12, true) << head + numberedLines(12, false) + "\n";
    }
    void entryFormat()
    {
        QFETCH(bool, hasStack);
        QFETCH(QString, stack);
        QFETCH(QString, expectedTail);
        const std::optional<QString> s = hasStack ? std::optional<QString>(stack) : std::nullopt;
        QCOMPARE(app::formatLogEntry(QStringLiteral("T"), QStringLiteral("init"), QStringLiteral("boom"), s),
                 expectedTail);
    }

    // The written line: local time with milliseconds and no zone, the tag in brackets,
    // UTF-8 text (the desktop tags are Russian), one entry appended after another.
    void writtenEntries()
    {
        app::logError(QStringLiteral("значок в трее"), QStringLiteral("нет иконки"));
        app::logError(QStringLiteral("login"), std::runtime_error("second"), numberedLines(2, false));
        const QString text = QString::fromUtf8(readAll(logFile()));
        static const QRegularExpression re(QStringLiteral(
                "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[значок в трее\\] нет иконки\n"
                "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[login\\] second\nframe 1\nframe 2\n$"));
        QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
    }

    void sizeRule_data()
    {
        QTest::addColumn<qint64>("existing");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("at the limit, appended") << qint64(524288) << false;
        QTest::newRow("one byte over, emptied") << qint64(524289) << true;
    }
    // The size is checked before the new entry is added. A file of exactly 524288 bytes still
    // grows past that number, and one byte more empties it first.
    void sizeRule()
    {
        QFETCH(qint64, existing);
        QFETCH(bool, emptied);
        {
            QFile f(logFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(existing, 'x'));
        }
        app::logError(QStringLiteral("async"), QStringLiteral("entry"));
        const QByteArray content = readAll(logFile());
        QVERIFY(content.endsWith(" [async] entry\n"));
        if (emptied) {
            // The filler letter x occurs nowhere in the new entry, so its absence shows that the
            // old content is gone.
            QVERIFY(!content.contains('x'));
            QCOMPARE(content.count('\n'), 1);
        } else {
            QVERIFY(content.startsWith(QByteArray(existing, 'x')));
            QVERIFY(content.size() > existing);
        }
    }

    // Before the data directory is known, and when the file cannot be written, the entry
    // vanishes and the caller never sees an error.
    void nothingWrittenOrThrown()
    {
        app::setLogPath(QString());
        app::logError(QStringLiteral("init"), QStringLiteral("early"));
        QVERIFY(!QFile::exists(logFile()));

        app::setLogPath(_dir.filePath(QStringLiteral("missing/dir/quorvel.log")));
        app::logError(QStringLiteral("init"), QStringLiteral("nowhere"));
        QVERIFY(!QFile::exists(_dir.filePath(QStringLiteral("missing"))));

        QVERIFY(QDir(_dir.path()).mkdir(QStringLiteral("adir")));
        app::setLogPath(_dir.filePath(QStringLiteral("adir")));
        // The exception holds a plain int, so this also covers an error that has no what() text.
        app::logError(QStringLiteral("init"), std::make_exception_ptr(42));
        QVERIFY(QFileInfo(_dir.filePath(QStringLiteral("adir"))).isDir());
    }

    // A task nobody awaits still reports its failure, whether it fails at once or
    // after a wait.
    void spawnLogsUnderTag()
    {
        // This task is still waiting on its timer when spawn returns, so its entry can appear only
        // once the event loop runs, which QTRY_VERIFY does while it polls.
        app::spawn(QStringLiteral("async"), failLater(QStringLiteral("late failure")));
        app::spawn(QStringLiteral("sync"), failAtOnce());
        // The failure without a wait must already be in the file when spawn returns, so it is read
        // without running the event loop.
        QVERIFY(readAll(logFile()).contains("[sync] failed before any wait\n"));
        QTRY_VERIFY(readAll(logFile()).contains("[async] late failure\n"));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
