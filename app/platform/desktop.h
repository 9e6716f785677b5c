#pragma once
// The application's side of the desktop: the main window's size, close and show rules,
// the tray icon with its tooltip and menu, desktop notifications (one per chat, with the
// taskbar flash that goes with them), the window-activity reports and the
// single-instance guard. It knows nothing of chats or of the client: the entry point and
// the shell connect it through the hooks below.
//
// The entry point, in this order: ensureSingleInstance(SingleInstance::nameFromEnvironment())
// and end with exit code 0 when it answers false; setCloseToTray with the preference;
// setWindow with the main window and setAssetDir with "<data>/brisken_assets"; init with
// whether "--hidden" is among the arguments. The shell sets the two other hooks.
// (QCoro 0.8's waitFor never returns from a task that throws; nothing here throws from
// a task.)

#include "single_instance.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace desktop {

// Window options at start.
inline constexpr QSize kWindowSize{1120, 740};
inline constexpr QSize kMinimumSize{380, 560};
inline const char *const kTitle = "Quorvel";

// Log tags of the desktop services.
inline const char *const kTrayTag = "значок в трее";
inline const char *const kNotifierTag = "уведомления Windows";
inline const char *const kToastTag = "уведомление Windows";

// The tray icon file inside the asset directory.
inline const char *const kTrayIconFile = "assets/app_icon.ico";
// The asset directory of the installed program: "data/brisken_assets" beside the executable.
QString defaultAssetDir();

// The tray tooltip for a number of unread chats: "Quorvel" for 0 or less, else
// "Quorvel — 3 unread" (Russian: "Quorvel — непрочитанных чатов: 3").
QString unreadTooltip(int count);
// The toast identifier of a chat: "chat" and the id in decimal.
QString toastId(qint64 chatId);
// Whether QUORVEL_DEV_PORT is set (any value, also empty): the window is then shown
// without activating it and is never focused.
bool devPortSet();

// Receives the window's events; the desktop services register themselves.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowClose() = 0;
    virtual void onWindowFocus() = 0;
    virtual void onWindowRestore() = 0;
    virtual void onWindowMinimize() = 0;
    virtual void onWindowBlur() = 0;
};

// Window control as the desktop services use it.
class Window {
public:
    virtual ~Window() = default;
    // Size, minimum size, centred on its screen, title.
    virtual void prepare(QSize size, QSize minimum, const QString &title) = 0;
    // While on, a close request reaches the listener instead of closing the window.
    virtual void setPreventClose(bool on) = 0;
    virtual void setListener(WindowListener *listener) = 0;
    virtual void show(bool activate) = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void focus() = 0;
    virtual void hide() = 0;
    // Takes the window off the screen for good; the run ends right after.
    virtual void destroy() = 0;
};

// The Qt window: a top-level widget that someone else owns. Close requests, activation
// and minimise/restore changes are read with an event filter, so any widget will do.
class WidgetWindow : public QObject, public Window {
    Q_OBJECT
public:
    explicit WidgetWindow(QWidget *widget);
    ~WidgetWindow() override;

    QWidget *widget() const;

    void prepare(QSize size, QSize minimum, const QString &title) override;
    void setPreventClose(bool on) override;
    void setListener(WindowListener *listener) override;
    void show(bool activate) override;
    bool isMinimized() const override;
    void restore() override;
    void focus() override;
    void hide() override;
    void destroy() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _widget;
    WindowListener *_listener = nullptr;
    bool _preventClose = false;
    bool _destroyed = false;
};

// A desktop notification.
struct Toast {
    QString id;
    QString title;
    QString body;
    bool silent = false;
};

// Shows and closes toasts. Failures are exceptions.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Prepares the notifier for an application name and a shortcut policy.
    virtual void setUp(const QString &appName, const QString &shortcutPolicy) = 0;
    // Completes once the system has taken the toast.
    virtual QCoro::Task<> show(Toast toast) = 0;
    virtual QCoro::Task<> close(QString id) = 0;
    // Whether showing a toast replaces the one on screen with the same identifier by
    // itself; the previous toast then is not closed first (which would flicker).
    virtual bool replacesInPlace() const { return false; }
    // The tray icon, for notifiers that show toasts on it; none once it has gone.
    virtual void setTray(QSystemTrayIcon *tray) {}

Q_SIGNALS:
    // The user clicked the toast with this identifier.
    void clicked(const QString &id);
};

// Toasts as tray messages (QSystemTrayIcon::showMessage): the fallback of the Windows
// notification centre and of the notification service elsewhere. A tray message carries
// no identifier, so a click belongs to the message shown last, and closing means taking
// the message down when it is the one shown.
class TrayNotifier : public Notifier {
    Q_OBJECT
public:
    explicit TrayNotifier(QObject *parent = nullptr);
    // The tray icon that carries the messages; none means no toast can be shown.
    void setTray(QSystemTrayIcon *tray) override;

    void setUp(const QString &appName, const QString &shortcutPolicy) override;
    QCoro::Task<> show(Toast toast) override;
    QCoro::Task<> close(QString id) override;

    // The identifier of the message on screen, empty when none.
    QString current() const { return _current; }

private:
    QPointer<QSystemTrayIcon> _tray;
    QString _current;
};

// The notifier of this desktop, which the desktop services use unless given another.
// The build picks its definition: on Windows the notification centre's toasts
// (ToastNotifier), elsewhere the desktop's notification service on the session bus; both
// with the tray as the fallback.
std::unique_ptr<Notifier> systemNotifier();

} // namespace desktop

class Desktop : public QObject, public desktop::WindowListener {
    Q_OBJECT
public:
    // What the desktop services call outside themselves; each has a working default.
    struct Services {
        // The main window is the foreground window (WindowsNative::isForeground).
        std::function<bool()> isForeground;
        // Flash the taskbar button (WindowsNative::flashTaskbar).
        std::function<void()> flashTaskbar;
        // A system tray exists to hold the icon (QSystemTrayIcon::isSystemTrayAvailable).
        std::function<bool()> trayAvailable;
        // Logs a failure under a tag (app::logError, and a warning on stderr, because
        // failures during start-up come before the log file is known).
        std::function<void(const QString &tag, const QString &error)> log;
        // Ends the run with an exit code (QCoreApplication::exit).
        std::function<void(int)> exit;
    };

    // The one object of the run, created on first use and never freed.
    static Desktop &instance();

    explicit Desktop(QObject *parent = nullptr);
    Desktop(Services services, QObject *parent = nullptr);
    ~Desktop() override;

    // Collaborators, set before init.
    void setWindow(std::unique_ptr<desktop::Window> window);
    // Convenience: the Qt window of a widget, which also becomes WindowsNative's main window.
    void setWindow(QWidget *widget);
    // The directory holding "assets/app_icon.ico"; defaultAssetDir() unless set.
    void setAssetDir(const QString &dir);
    // The notifier; systemNotifier() unless set.
    void setNotifier(std::unique_ptr<desktop::Notifier> notifier);

    // Hooks. The close rule is asked at every close request (default: always true).
    void setCloseToTray(std::function<bool()> rule);
    void setCloseToTray(bool on);
    // Called after a toast click, with the toast's chat, once the window is shown.
    void setOnOpenChat(std::function<void(qint64 chatId)> hook);
    // Window-activity reports: true for focus, restore and show; false for minimise
    // and hiding; a blur reports whether the window is still shown.
    void setOnActive(std::function<void(bool active)> hook);

    // Prepares and (unless hidden) shows the window, then sets up the tray and the
    // notifier. A failing window step throws; tray and notifier failures are logged
    // and the run goes on without them.
    void init(bool hidden);
    // The two halves of init: the window first, so that the program can paint before the
    // tray and the notifier (a D-Bus round trip) are set up; then those two, once.
    void initWindow(bool hidden);
    void initTray();
    // Claims the single instance for a name: true when this process may go on starting;
    // false when a live instance of this user holds the name's lock ("show" was handed
    // over, or could not be), and the caller ends with exit code 0.
    QCoro::Task<bool> ensureSingleInstance(QString name);

    void show();
    void quit();
    void setUnread(int count);
    // One toast per chat: the chat's previous toast is closed before the new one shows,
    // and the taskbar flashes once the new one is shown. Failures are logged, never thrown.
    QCoro::Task<> notify(QString body, qint64 chatId, bool silent, QString title);
    // The window is shown and is the foreground window.
    bool focused() const;
    // Start with the system (the Run entry on Windows, an autostart entry elsewhere),
    // which starts the program with "--hidden". Run off the UI thread.
    static QCoro::Task<bool> autostartEnabled();
    static QCoro::Task<> setAutostart(bool on);

    bool visible() const { return _visible; }
    bool quitting() const { return _quitting; }
    SingleInstance &instanceGuard() { return _guard; }
    desktop::Notifier *notifier() const { return _notifier.get(); }
    QSystemTrayIcon *trayIcon() const;
    QMenu *trayMenu() const;
    // The toast currently stored for a chat.
    std::optional<desktop::Toast> toastOf(qint64 chatId) const;

    // Window events.
    void onWindowClose() override;
    void onWindowFocus() override;
    void onWindowRestore() override;
    void onWindowMinimize() override;
    void onWindowBlur() override;

    // Tray events: a left press shows the window, a menu click runs the item's action;
    // an id that names no item does nothing. (A right press opens the context menu,
    // which Qt does by itself.)
    void onTrayLeftPress();
    void onTrayMenuClick(const QString &id);

private:
    void setUpTray();
    void setMenu();
    void destroyTray();
    void report(bool active);
    void onToastClicked(const QString &id);
    void logFailure(const char *tag, const QString &error);

    Services _services;
    std::unique_ptr<desktop::Window> _window;
    std::unique_ptr<desktop::Notifier> _notifier;
    QString _assetDir;
    std::function<bool()> _closeToTray = [] { return true; };
    std::function<void(qint64)> _onOpenChat;
    std::function<void(bool)> _onActive;
    SingleInstance _guard;
    QPointer<QSystemTrayIcon> _tray;
    std::unique_ptr<QMenu> _menu;
    QHash<qint64, desktop::Toast> _toasts;
    bool _visible = true;
    bool _traySetUp = false;
    bool _quitting = false;
};
