#pragma once
// Toasts of the Windows notification centre (Windows.UI.Notifications), the notifier of
// the Windows build. Each toast carries its identifier as its tag in one group for the
// chats, so closing a chat's toast takes exactly that one off the screen and out of the
// centre. A desktop program's toasts need an application user model id, which is set on
// the process and, for the notification centre to accept the toasts, on a Start-menu
// shortcut to the program ("requireCreate" makes it when it is missing).
//
// When the toast notifier cannot be set up (no such runtime class, as under wine; an
// old Windows; the shortcut cannot be written) the reason is logged and the toasts go to
// the tray as balloon messages instead. setUp prints which of the two it took, once, on
// stderr ("notifications: toast (Quorvel.Desktop)" or "notifications: tray balloon
// (<reason>)"), where the Windows stage looks for it.
//
// Windows only; desktop::systemNotifier() makes this notifier there.

#include "desktop.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <functional>
#include <memory>

namespace desktop {

// The application user model id of the program's toasts and of its Start-menu shortcut.
inline constexpr wchar_t kAppUserModelId[] = L"Quorvel.Desktop";
// The group of the chats' toasts.
inline constexpr wchar_t kChatToastGroup[] = L"chats";

// The toast document: title and body as the two texts of the generic template, escaped;
// a silent toast has a silent audio element.
QString toastXml(const Toast &toast);

class ToastNotifier : public Notifier {
    Q_OBJECT
public:
    // Hands out a runtime class's activation factory, as RoGetActivationFactory does.
    using ActivationFactory = std::function<HRESULT(const wchar_t *classId, REFIID iid, void **factory)>;

    struct Services {
        // Default: RoGetActivationFactory (with the calling thread in a single-threaded
        // apartment, which Qt's Windows platform has already set up on the UI thread).
        ActivationFactory activationFactory;
        // The Start-menu shortcut; default defaultShortcutPath() of the application name.
        QString shortcutPath;
        // Writes a shortcut to the running program carrying the application id; throws
        // when it cannot. Default: IShellLinkW with the id in its property store.
        std::function<void(const QString &path, const QString &appId)> createShortcut;
        // Sets the process's application id; default SetCurrentProcessExplicitAppUserModelID.
        std::function<HRESULT(const wchar_t *appId)> setProcessAppId;
        // Logs a failure under a tag; default app::logError and a warning on stderr.
        std::function<void(const QString &tag, const QString &error)> log;
    };

    explicit ToastNotifier(QObject *parent = nullptr);
    explicit ToastNotifier(Services services, QObject *parent = nullptr);
    ~ToastNotifier() override;

    // "%APPDATA%\Microsoft\Windows\Start Menu\Programs\<appName>.lnk".
    static QString defaultShortcutPath(const QString &appName);

    void setUp(const QString &appName, const QString &shortcutPolicy) override;
    QCoro::Task<> show(Toast toast) override;
    QCoro::Task<> close(QString id) override;
    // The tray that carries the toasts when the notification centre cannot.
    void setTray(QSystemTrayIcon *tray) override;

    // Whether toasts go to the notification centre (set up without failure).
    bool usesToasts() const;
    // The path setUp took: "toast (Quorvel.Desktop)" or "tray balloon (<reason>)";
    // empty before setUp.
    QString path() const { return _path; }
    // The identifiers whose toast is on screen or in the notification centre.
    QStringList shownToasts() const;

private:
    struct Runtime;
    void setUpToasts(const QString &appName, const QString &shortcutPolicy);

    Services _services;
    std::unique_ptr<Runtime> _runtime;
    TrayNotifier _tray;
    QString _path;
};

} // namespace desktop
