// The portable side of WindowsNative: window state from Qt and the XDG autostart entry.
// (The Win32 side has its own tests under tests/win32, run under wine.)

#include "../task_wait.h"
#include "platform/native.h"
#include "platform/windows_native.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Returns the first line that begins with "Exec=", prefix included, so a caller compares the
// complete line as it stands in the file. A file that cannot be opened and one without such a line
// both give an empty string, which then fails the caller's comparison.
QString execLine(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const QString &l : lines)
        if (l.startsWith(QStringLiteral("Exec=")))
            return l;
    return {};
}

} // namespace

// One object runs all the tests, so _tmp and the files in it carry over from one test to the next.
// Qt Test calls the slots in declaration order with init() and cleanup() around each test and data
// row. autostartEntry() relies on that order: it expects no entry at its start, and execQuoting()
// leaves one behind.
class TestWindowsNative : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(_tmp.isValid());
        WindowsNative::setAutostartDir((_tmp.path() + QStringLiteral("/autostart")).toStdString());
    }
    void cleanup()
    {
        // WindowsNative keeps the directory and the window in static state, so both are reset
        // here. This runs after a failed test too, which keeps a half-finished test from leaking
        // into the next.
        WindowsNative::setAutostartDir({});
        WindowsNative::setMainWindow(nullptr);
    }

    void autostartEntry()
    {
        const QString file = _tmp.path() + QStringLiteral("/autostart/quorvel.desktop");
        QVERIFY(!WindowsNative::autostartEnabled());

        WindowsNative::setAutostart(true, "/opt/My Apps/Quorvel");
        QVERIFY(WindowsNative::autostartEnabled());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
        // The path has a blank, so it has to be quoted as one argument, while --hidden stays
        // outside the quotes as a second one.
        QCOMPARE(execLine(file), QStringLiteral("Exec=\"/opt/My Apps/Quorvel\" --hidden"));

        WindowsNative::setAutostart(false);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!WindowsNative::autostartEnabled());
        // Turning it off twice is harmless.
        WindowsNative::setAutostart(false);
        QVERIFY(!WindowsNative::autostartEnabled());
    }

    // The expected text has gone through two layers. Quoting puts one backslash before a quote,
    // dollar, backtick or backslash, and the string escaping of desktop files then doubles each
    // backslash. So a dollar gets two backslashes in front, and a single backslash in the path
    // becomes four in the file.
    void execQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("blanks") << "/home/a b/Quorvel"
                                << "Exec=\"/home/a b/Quorvel\" --hidden";
        QTest::newRow("quote and dollar") << "/tmp/a\"b$c"
                                          << "Exec=\"/tmp/a\\\\\"b\\\\$c\" --hidden";
        QTest::newRow("backtick") << "/tmp/t`x"
                                  << "Exec=\"/tmp/t\\\\`x\" --hidden";
        QTest::newRow("backslash") << "/tmp/back\\slash"
                                   << "Exec=\"/tmp/back\\\\\\\\slash\" --hidden";
        // A percent sign starts a field code in an Exec line, so a literal one is doubled: 100%f
        // becomes 100%%f.
        QTest::newRow("percent is no field code") << "/tmp/100%f/q"
                                                  << "Exec=\"/tmp/100%%f/q\" --hidden";
        QTest::newRow("Cyrillic") << "/home/ирина/Quorvel"
                                  << "Exec=\"/home/ирина/Quorvel\" --hidden";
    }
    void execQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        // Each row overwrites the entry of the row before it; nothing is removed in between.
        WindowsNative::setAutostart(true, path.toStdString());
        QCOMPARE(execLine(_tmp.path() + QStringLiteral("/autostart/quorvel.desktop")), exec);
    }

    void autostartDefaults()
    {
        // Without an injected directory: $XDG_CONFIG_HOME/autostart, and the running program.
        WindowsNative::setAutostartDir({});
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_tmp.path() + QStringLiteral("/xdg")));
        // The Native calls return tasks, and finish() waits for each one, so the file is written
        // before it is read below.
        testwait::finish(Native::setAutostart(true));
        const bool enabled = testwait::finish(Native::autostartEnabled());
        const QString file = _tmp.path() + QStringLiteral("/xdg/autostart/quorvel.desktop");
        const QString exec = execLine(file);
        testwait::finish(Native::setAutostart(false));
        const bool after = testwait::finish(Native::autostartEnabled());
        qputenv("XDG_CONFIG_HOME", old);
        // The checks wait until the environment variable has been put back. A failing QVERIFY
        // returns from the function at once and would otherwise leave the changed value to later
        // tests.
        QVERIFY(enabled);
        QCOMPARE(exec, QStringLiteral("Exec=\"%1\" --hidden").arg(QCoreApplication::applicationFilePath()));
        QVERIFY(!after);
        QVERIFY(!QFile::exists(file));
    }

    void autostartDataForWindows()
    {
        // Here the backslashes stay single, unlike in the desktop entry: the path is just wrapped
        // in quotes and --hidden follows.
        QCOMPARE(WindowsNative::autostartData("C:\\Program Files\\Quorvel\\Quorvel.exe"),
                 std::string("\"C:\\Program Files\\Quorvel\\Quorvel.exe\" --hidden"));
    }

    void windowsQuoting_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "query"
                               << "query";
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("registry key") << "HKCU\\Software\\Run"
                                      << "HKCU\\Software\\Run";
        // An argument that has quotes of its own gets an outer pair, and each inner quote a
        // backslash. The backslashes within the path do not precede a quote and stay as they are.
        QTest::newRow("value data") << "\"C:\\Program Files\\Q.exe\" --hidden"
                                    << "\"\\\"C:\\Program Files\\Q.exe\\\" --hidden\"";
        // The last backslash would escape the closing quote, so it is doubled.
        QTest::newRow("trailing backslash") << "C:\\a b\\"
                                            << "\"C:\\a b\\\\\"";
        // Two backslashes before a quote become four, and a fifth escapes the quote itself.
        QTest::newRow("backslashes before a quote") << "a\\\\\"b"
                                                    << "\"a\\\\\\\\\\\"b\"";
    }
    void windowsQuoting()
    {
        QFETCH(QString, arg);
        QFETCH(QString, quoted);
        QCOMPARE(QString::fromStdString(WindowsNative::quoteArgument(arg.toStdString())), quoted);
    }

    void windowState()
    {
        // No window handed over yet: never in the foreground, and the flash does nothing.
        QVERIFY(!WindowsNative::window());
        QVERIFY(!WindowsNative::isForeground());
        WindowsNative::flashTaskbar();

        // Held by pointer so that the window can be destroyed in the middle of the test.
        auto main = std::make_unique<QWidget>();
        main->setWindowTitle(QStringLiteral("main"));
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        WindowsNative::setMainWindow(reinterpret_cast<void *>(main->winId()));
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        QCOMPARE(WindowsNative::window(), reinterpret_cast<void *>(main->winId()));
        QVERIFY(WindowsNative::isForeground());
        WindowsNative::flashTaskbar();

        // A second window of the same program takes the activation. The foreground test must then
        // fail for the main window, although the application as a whole is still active.
        QWidget other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!WindowsNative::isForeground());
        WindowsNative::flashTaskbar();

        // A window that is gone is never touched again.
        main.reset();
        // setMainWindow(nullptr) has not been called at this point, so the destruction of the
        // widget alone has to clear the stored window.
        QVERIFY(!WindowsNative::window());
        QVERIFY(!WindowsNative::isForeground());
        WindowsNative::flashTaskbar();
    }

private:
    QTemporaryDir _tmp;
};

QTEST_MAIN(TestWindowsNative)
#include "tst_windows_native.moc"
