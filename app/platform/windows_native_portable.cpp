// WindowsNative on the other desktops: the window state comes from Qt, the taskbar
// flash is Qt's alert, and start with the system is an XDG autostart entry.
// The device credential lives in the secure store on these systems (see native.cpp),
// so the credential calls here report that there is none to be had.
//
// The platform glob picks up every source; on Windows windows_native_win32.cpp is the
// implementation and this file compiles to nothing.

#include "platform/windows_native.h"

#ifndef _WIN32

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

namespace {

quintptr g_mainWindow = 0;
QString g_autostartDir;

constexpr std::uint32_t kUnsupported = 50; // the Win32 code for "not supported"

QWindow *mainWindow()
{
    if (!g_mainWindow || !qGuiApp)
        return nullptr;
    // Looked up by id on every call, so a window that has gone away is never touched.
    const auto windows = QGuiApplication::allWindows();
    for (QWindow *w : windows)
        if (w->handle() && w->winId() == WId(g_mainWindow))
            return w;
    return nullptr;
}

QString autostartFile()
{
    QString dir = g_autostartDir;
    if (dir.isEmpty()) {
        // XDG_CONFIG_HOME, else ~/.config.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (config.isEmpty())
            return {};
        dir = config + QStringLiteral("/autostart");
    }
    return dir + QStringLiteral("/quorvel.desktop");
}

// One argument of an Exec line: quoted, with the characters that the quoting rules
// reserve escaped, "%" doubled (it starts a field code), and then the string escapes
// of the desktop entry format applied to the whole.
QString execArgument(const QString &arg)
{
    QString quoted = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    QString out;
    for (QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

WindowsNative::CredentialRead WindowsNative::readCredential(std::string_view)
{
    return {Status::Failed, {}, kUnsupported};
}

bool WindowsNative::writeCredential(std::string_view, std::string_view) { return false; }

WindowsNative::Status WindowsNative::deleteCredential(std::string_view) { return Status::Failed; }

void WindowsNative::setMainWindow(void *handle) { g_mainWindow = reinterpret_cast<quintptr>(handle); }

void *WindowsNative::window() { return mainWindow() ? reinterpret_cast<void *>(g_mainWindow) : nullptr; }

bool WindowsNative::isForeground()
{
    QWindow *w = mainWindow();
    return w && (w->isActive() || QGuiApplication::focusWindow() == w);
}

void WindowsNative::flashTaskbar()
{
    QWindow *w = mainWindow();
    if (!w)
        return;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            if (widget->windowHandle() == w) {
                QApplication::alert(widget, 0);
                return;
            }
        }
    }
    w->alert(0);
}

bool WindowsNative::autostartEnabled()
{
    const QString file = autostartFile();
    return !file.isEmpty() && QFileInfo(file).isFile();
}

void WindowsNative::setAutostart(bool on, const std::string &exePath)
{
    const QString file = autostartFile();
    if (file.isEmpty())
        return;
    if (!on) {
        QFile::remove(file);
        return;
    }
    const QString program = exePath.empty() ? QCoreApplication::applicationFilePath() : QString::fromStdString(exePath);
    if (program.isEmpty())
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Quorvel\nExec=")
            + execArgument(program) + u' ' + QString::fromUtf8(kHiddenSwitch.data(), kHiddenSwitch.size())
            + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(text.toUtf8());
    out.commit();
}

std::string WindowsNative::userId() { return std::to_string(::getuid()); }

std::string WindowsNative::messageFontFamily() { return {}; }

void WindowsNative::setAutostartDir(const std::string &dir) { g_autostartDir = QString::fromStdString(dir); }

#endif // _WIN32
