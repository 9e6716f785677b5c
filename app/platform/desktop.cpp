/*
 * Turns window events, tray clicks, toast clicks and requests from a second start into a few
 * operations that show, hide or end the program. WidgetWindow filters the widget's events and
 * passes them to Desktop as its listener; a close request then ends either in hiding to the tray
 * or in quit(). The flag _visible is shared by showing, hiding, focus checks and blur reports, so
 * it is set before the window itself changes. Toasts are stored per chat, which is how a clicked
 * identifier finds its way back to a chat. The window comes first, then the tray, then the
 * notifier, which is handed the tray icon.
 */
#include "desktop.h"

#include "core/app.h"
#include "core/format.h"
#include "native.h"
#include "windows_native.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <stdexcept>

namespace desktop {

namespace {

// These keys travel as QAction data and come back through onTrayMenuClick, so the click handling
// does not depend on the translated labels.
const QString kShowKey = QStringLiteral("show");
const QString kQuitKey = QStringLiteral("quit");

// How long a tray message stays up when the desktop leaves that to the application.
constexpr int kTrayMessageMs = 10000;

// Call it from inside a catch block: std::current_exception() is null elsewhere.
QString currentErrorText() { return app::errorText(std::current_exception()); }

} // namespace

QString defaultAssetDir()
{
    // Resolved against the executable's folder, not the working directory, so it does not matter
    // where the program is started from.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/brisken_assets"));
}

QString unreadTooltip(int count)
{
    const QString title = QString::fromUtf8(kTitle);
    if (count <= 0)
        return title;
    const QString n = QString::number(count);
    return title + QStringLiteral(" — ")
            + format::tr(QStringLiteral("непрочитанных чатов: ") + n, n + QStringLiteral(" unread"));
}

QString toastId(qint64 chatId) { return QStringLiteral("chat") + QString::number(chatId); }

bool devPortSet() { return qEnvironmentVariableIsSet("QUORVEL_DEV_PORT"); }

// ---- WidgetWindow ----

WidgetWindow::WidgetWindow(QWidget *widget) : _widget(widget)
{
    if (!widget)
        throw std::invalid_argument("the desktop window needs a widget");
    // Installing the filter does not take ownership; the widget is held through a QPointer, so its
    // deletion elsewhere turns _widget null.
    widget->installEventFilter(this);
}

WidgetWindow::~WidgetWindow()
{
    if (_widget)
        _widget->removeEventFilter(this);
}

QWidget *WidgetWindow::widget() const { return _widget.data(); }

void WidgetWindow::prepare(QSize size, QSize minimum, const QString &title)
{
    _widget->setMinimumSize(minimum);
    // expandedTo takes the larger value per dimension: 1120x740 with a minimum of 380x560 stays as
    // it is, while 300x800 would become 380x800.
    _widget->resize(size.expandedTo(minimum));
    _widget->setWindowTitle(title);
    QScreen *screen = _widget->screen() ? _widget->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // The rectangle is centred in the available geometry, which leaves out taskbars and docks,
        // and its top-left corner becomes the window's position. The size must be set before this,
        // since the position is computed from it.
        QRect frame(QPoint(), _widget->size());
        frame.moveCenter(screen->availableGeometry().center());
        _widget->move(frame.topLeft());
    }
}

void WidgetWindow::setPreventClose(bool on) { _preventClose = on; }

void WidgetWindow::setListener(WindowListener *listener) { _listener = listener; }

void WidgetWindow::show(bool activate)
{
    if (!_widget || _destroyed)
        return;
    // Qt reads this attribute when the widget is shown, so it has to be set first. It is written
    // on each call, because an earlier show may have left the opposite value.
    _widget->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    _widget->show();
}

bool WidgetWindow::isMinimized() const { return _widget && _widget->isMinimized(); }

void WidgetWindow::restore()
{
    if (!_widget || _destroyed)
        return;
    // Clears just the minimised bit, so a window that was maximised before it was minimised comes
    // back maximised.
    _widget->setWindowState(_widget->windowState() & ~Qt::WindowMinimized);
}

void WidgetWindow::focus()
{
    if (!_widget || _destroyed)
        return;
    _widget->raise();
    _widget->activateWindow();
}

void WidgetWindow::hide()
{
    if (_widget)
        _widget->hide();
}

void WidgetWindow::destroy()
{
    // Set before the hide below: from here on eventFilter passes events by, and show, restore and
    // focus do nothing, so the closing steps cannot call back into the listener.
    _destroyed = true;
    _preventClose = false;
    _listener = nullptr;
    WindowsNative::setMainWindow(nullptr);
    if (_widget) {
        _widget->removeEventFilter(this);
        // The widget belongs to the entry point, which frees it once the event loop has
        // ended; here it only leaves the screen.
        _widget->hide();
    }
}

bool WidgetWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _widget || _destroyed)
        return QObject::eventFilter(watched, event);
    try {
        switch (event->type()) {
        case QEvent::Close:
            // The close is refused here and the listener decides what happens instead. Returning
            // true keeps the event from the widget, whose own handler could accept it and close
            // the window.
            if (_preventClose) {
                event->ignore();
                if (_listener)
                    _listener->onWindowClose();
                return true;
            }
            break;
        case QEvent::ActivationChange:
            if (_listener) {
                // Qt sends the same event for gaining and losing activation, so the current state
                // tells which one it was.
                if (_widget->isActiveWindow())
                    _listener->onWindowFocus();
                else
                    _listener->onWindowBlur();
            }
            break;
        case QEvent::WindowStateChange: {
            const auto old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
            const auto now = _widget->windowState();
            if (_listener) {
                // Only a change of the minimised bit counts. Going from normal to maximised
                // changes the state too, but matches neither branch and reports nothing.
                if (!(old & Qt::WindowMinimized) && (now & Qt::WindowMinimized))
                    _listener->onWindowMinimize();
                else if ((old & Qt::WindowMinimized) && !(now & Qt::WindowMinimized))
                    _listener->onWindowRestore();
            }
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // No exception may unwind through Qt's event delivery.
        qWarning("desktop window event: %s", qPrintable(currentErrorText()));
    }
    // The base filter returns false, so the widget still handles events that were merely observed
    // here.
    return QObject::eventFilter(watched, event);
}

// ---- TrayNotifier ----

TrayNotifier::TrayNotifier(QObject *parent) : Notifier(parent) {}

void TrayNotifier::setTray(QSystemTrayIcon *tray)
{
    // Drops the old icon's connection, so that a late click on it cannot be taken for a click on a
    // message of the new one. The stored identifier is cleared for the same reason.
    if (_tray)
        _tray->disconnect(this);
    _tray = tray;
    _current.clear();
    if (tray) {
        connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
            // The message is gone once clicked.
            const QString id = std::exchange(_current, QString());
            if (!id.isEmpty())
                Q_EMIT clicked(id);
        });
    }
}

void TrayNotifier::setUp(const QString &appName, const QString &shortcutPolicy)
{
    // Tray messages need neither a registered application name nor a shortcut.
    if (!QSystemTrayIcon::supportsMessages())
        throw std::runtime_error("this desktop shows no tray messages");
}

QCoro::Task<> TrayNotifier::show(Toast toast)
{
    if (!_tray)
        throw std::runtime_error("there is no tray icon to carry the notification");
    // Qt's tray message has no silent form; the desktop decides about its sound.
    _tray->showMessage(toast.title, toast.body, _tray->icon(), kTrayMessageMs);
    // Remembered after the message is handed over; it replaces the identifier of an earlier
    // message, which can then no longer be clicked or closed through this class.
    _current = toast.id;
    // Makes the function a coroutine, so the exception above is kept in the task and reaches the
    // caller at its co_await.
    co_return;
}

QCoro::Task<> TrayNotifier::close(QString id)
{
    // If "chat5" was shown and then "chat7", closing "chat5" does nothing, as the message on
    // screen belongs to "chat7".
    if (_tray && !id.isEmpty() && id == _current) {
        // An empty message takes the one on screen down.
        _tray->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
        _current.clear();
    }
    co_return;
}

} // namespace desktop

// ---- Desktop ----

using namespace desktop;

Desktop &Desktop::instance()
{
    // Alive for the whole run; quit() takes the tray icon down before the process ends.
    static Desktop *const desktop = new Desktop();
    return *desktop;
}

Desktop::Desktop(QObject *parent) : Desktop(Services{}, parent) {}

Desktop::Desktop(Services services, QObject *parent) : QObject(parent), _services(std::move(services))
{
    // Each service is filled in only when the caller left it empty, so one can be replaced alone
    // and the rest of the class can call them without checking.
    if (!_services.isForeground)
        _services.isForeground = [] { return WindowsNative::isForeground(); };
    if (!_services.flashTaskbar)
        _services.flashTaskbar = [] { WindowsNative::flashTaskbar(); };
    if (!_services.trayAvailable)
        _services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!_services.log) {
        _services.log = [](const QString &tag, const QString &error) {
            qWarning("[%s] %s", qPrintable(tag), qPrintable(error));
            app::logError(tag, error);
        };
    }
    if (!_services.exit)
        _services.exit = [](int code) { QCoreApplication::exit(code); };
    connect(&_guard, &SingleInstance::showRequested, this, &Desktop::show);
}

Desktop::~Desktop() { destroyTray(); }

void Desktop::setWindow(std::unique_ptr<Window> window) { _window = std::move(window); }

void Desktop::setWindow(QWidget *widget)
{
    auto window = std::make_unique<WidgetWindow>(widget);
    // winId() creates the native window if there is none yet, so the handle exists before the
    // widget is first shown.
    WindowsNative::setMainWindow(reinterpret_cast<void *>(widget->winId()));
    setWindow(std::move(window));
}

void Desktop::setAssetDir(const QString &dir) { _assetDir = dir; }

void Desktop::setNotifier(std::unique_ptr<Notifier> notifier)
{
    // This only stores and connects the notifier. Its tray and setUp are supplied by initTray, so
    // a replacement has to be in place before that runs.
    _notifier = std::move(notifier);
    if (_notifier)
        connect(_notifier.get(), &Notifier::clicked, this, &Desktop::onToastClicked);
}

void Desktop::setCloseToTray(std::function<bool()> rule)
{
    // An empty rule becomes "always true", so onWindowClose can call it without a check.
    _closeToTray = rule ? std::move(rule) : [] { return true; };
}

void Desktop::setCloseToTray(bool on)
{
    setCloseToTray([on] { return on; });
}

void Desktop::setOnOpenChat(std::function<void(qint64)> hook) { _onOpenChat = std::move(hook); }

void Desktop::setOnActive(std::function<void(bool)> hook) { _onActive = std::move(hook); }

void Desktop::init(bool hidden)
{
    initWindow(hidden);
    initTray();
}

void Desktop::initWindow(bool hidden)
{
    if (!_window)
        throw std::logic_error("the desktop services have no window");
    // While the window sits in the tray, closing any other window must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);

    _window->prepare(kWindowSize, kMinimumSize, QString::fromUtf8(kTitle));
    if (hidden) {
        // _visible starts as true, so a hidden start must clear it; otherwise a blur would report
        // a shown window.
        _visible = false;
    } else {
        const bool dev = devPortSet();
        _window->show(!dev);
        if (!dev)
            _window->focus();
    }
    _window->setPreventClose(true);
    // Registered last, so events delivered while the window is being prepared and shown are not
    // reported as user activity.
    _window->setListener(this);
}

void Desktop::initTray()
{
    if (_traySetUp)
        return;
    // Set before the work rather than after it: a failed set-up is logged once and not tried again
    // by a later call.
    _traySetUp = true;
    // However the run ends, the icon leaves the tray (Windows keeps a dead icon there
    // until the pointer passes over it otherwise).
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Desktop::destroyTray, Qt::UniqueConnection);
    // Tray and notifier have separate try blocks, so a failing tray does not keep the notifier
    // from being set up.
    try {
        setUpTray();
    } catch (...) {
        logFailure(kTrayTag, currentErrorText());
    }

    try {
        if (!_notifier)
            setNotifier(systemNotifier());
        // Null when the icon file could not be read, but a real icon when setUpTray failed merely
        // because no system tray was available.
        _notifier->setTray(_tray);
        _notifier->setUp(QString::fromUtf8(kTitle), QStringLiteral("requireCreate"));
    } catch (...) {
        logFailure(kNotifierTag, currentErrorText());
    }
}

void Desktop::setUpTray()
{
    const QString dir = _assetDir.isEmpty() ? defaultAssetDir() : _assetDir;
    const QString path = QDir(dir).filePath(QString::fromUtf8(kTrayIconFile));
    // QIcon reports no error for a missing or unreadable file, so the file is checked first;
    // otherwise an empty icon would go into the tray unnoticed.
    if (!QImageReader(path).canRead())
        throw std::runtime_error("cannot read the tray icon " + QDir::toNativeSeparators(path).toStdString());

    auto *tray = new QSystemTrayIcon(QIcon(path), this);
    // Must be assigned before setMenu(), which attaches the menu through _tray.
    _tray = tray;
    tray->setToolTip(QString::fromUtf8(kTitle));
    setMenu();
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the left press; the context menu opens by itself on a right press.
        if (reason == QSystemTrayIcon::Trigger)
            onTrayLeftPress();
    });
    tray->show();
    // The icon stays: the desktop shows it as soon as a tray appears.
    if (!_services.trayAvailable())
        throw std::runtime_error("no system tray is available");
}

void Desktop::setMenu()
{
    // The labels follow the UI language at this moment; the menu is built once.
    _menu = std::make_unique<QMenu>();
    const auto add = [this](const QString &key, const QString &label) {
        QAction *action = _menu->addAction(label);
        action->setData(key);
    };
    add(kShowKey, format::tr(QStringLiteral("Открыть Quorvel"), QStringLiteral("Open Quorvel")));
    _menu->addSeparator();
    add(kQuitKey, format::tr(QStringLiteral("Выход"), QStringLiteral("Quit")));
    connect(_menu.get(), &QMenu::triggered, this,
            [this](QAction *action) { onTrayMenuClick(action->data().toString()); });
    // setContextMenu does not take ownership; _menu keeps the menu alive until destroyTray
    // detaches it.
    _tray->setContextMenu(_menu.get());
}

void Desktop::destroyTray()
{
    // Can run several times in one run: from quit(), from aboutToQuit and from the destructor.
    // Clearing _tray and releasing _menu makes the later calls find nothing left to take down.
    if (QSystemTrayIcon *tray = _tray.data()) {
        _tray.clear();
        tray->hide();
        tray->setContextMenu(nullptr);
        // A menu click may be what got here; both go once its signal has returned.
        tray->deleteLater();
    }
    if (_menu)
        _menu.release()->deleteLater();
    if (_notifier)
        _notifier->setTray(nullptr);
}

QCoro::Task<bool> Desktop::ensureSingleInstance(QString name)
{
    // However the run ends, the lock goes with it, not only through quit.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, &_guard, &SingleInstance::close, Qt::UniqueConnection);
    // Named, not a temporary of the co_await: GCC 12 can destroy such temporaries twice.
    QCoro::Task<bool> claiming = _guard.claim(std::move(name));
    co_return co_await claiming;
}

void Desktop::show()
{
    // Set even when there is no window yet, and before the window is touched, so events raised
    // while showing see the new state.
    _visible = true;
    if (_window) {
        const bool dev = devPortSet();
        _window->show(!dev);
        if (_window->isMinimized())
            _window->restore();
        if (!dev)
            _window->focus();
    }
    report(true);
}

void Desktop::quit()
{
    // Set first, so a close request arriving during the steps below is ignored by onWindowClose
    // instead of starting a second quit.
    _quitting = true;
    try {
        // An exception here is swallowed because the guard, the window and the exit call below
        // must still get their turn.
        destroyTray();
    } catch (...) {
    }
    _guard.close();
    if (_window)
        _window->destroy();
    _services.exit(0);
}

void Desktop::setUnread(int count)
{
    try {
        // Without a tray icon the count is dropped, not kept for later.
        if (_tray)
            _tray->setToolTip(unreadTooltip(count));
    } catch (...) {
    }
}

QCoro::Task<> Desktop::notify(QString body, qint64 chatId, bool silent, QString title)
{
    // This object may be destroyed while the coroutine is suspended, so self is checked after each
    // co_await before a member is used.
    QPointer<Desktop> self(this);
    try {
        if (!_notifier)
            throw std::runtime_error("notifications are not set up");
        // Only the toast stored when this call began is closed; a call that starts
        // meanwhile for the same chat keeps its own. A notifier that replaces a toast
        // by its identifier is left to do that. (Awaited tasks are named locals:
        // GCC 12 can destroy temporaries of a co_await operand twice.)
        if (auto previous = _toasts.find(chatId); previous != _toasts.end()) {
            // Copied and erased before the wait below: other code may change _toasts meanwhile,
            // which would leave the iterator dangling.
            const Toast old = *previous;
            _toasts.erase(previous);
            if (!_notifier->replacesInPlace()) {
                QCoro::Task<> closing = _notifier->close(old.id);
                co_await closing;
                if (!self)
                    co_return;
            }
        }
        Toast toast{toastId(chatId), std::move(title), std::move(body), silent};
        // Stored before the toast is shown, so a click that arrives while show() is still pending
        // already finds its chat.
        _toasts.insert(chatId, toast);
        // Checked a second time because the notifier may have been replaced or removed while the
        // old toast was closing.
        if (!_notifier)
            throw std::runtime_error("notifications are not set up");
        QCoro::Task<> showing = _notifier->show(std::move(toast));
        co_await showing;
        if (!self)
            co_return;
        // Reached only when show() completed without an exception; a toast that failed is logged
        // and does not flash the taskbar.
        _services.flashTaskbar();
    } catch (...) {
        // Logging goes through _services, which is gone once the object is.
        if (self)
            logFailure(kToastTag, currentErrorText());
    }
}

// A window hidden in the tray counts as unfocused without asking the system.
bool Desktop::focused() const { return _visible && _services.isForeground(); }

QCoro::Task<bool> Desktop::autostartEnabled()
{
    QCoro::Task<bool> asking = Native::autostartEnabled();
    co_return co_await asking;
}

QCoro::Task<> Desktop::setAutostart(bool on)
{
    QCoro::Task<> changing = Native::setAutostart(on);
    co_await changing;
}

QSystemTrayIcon *Desktop::trayIcon() const { return _tray.data(); }

QMenu *Desktop::trayMenu() const { return _menu.get(); }

std::optional<Toast> Desktop::toastOf(qint64 chatId) const
{
    const auto it = _toasts.constFind(chatId);
    if (it == _toasts.constEnd())
        return std::nullopt;
    // Answers a copy, which stays valid when the chat's entry is replaced later.
    return *it;
}

void Desktop::onWindowClose()
{
    if (_quitting)
        return;
    // Hiding into a tray that does not exist would leave no way back to the window.
    const bool trayUsable = _tray && _services.trayAvailable();
    // Both must hold: with the rule answering true but no usable tray, the close request ends the
    // program.
    if (_closeToTray() && trayUsable) {
        // Cleared before hiding, because hiding can raise a blur, and onWindowBlur reports the
        // value of _visible.
        _visible = false;
        if (_window)
            _window->hide();
        report(false);
        return;
    }
    quit();
}

void Desktop::onWindowFocus() { report(true); }

void Desktop::onWindowRestore() { report(true); }

void Desktop::onWindowMinimize() { report(false); }

// A shown window that merely lost the focus still reports true; one that went to the tray reports
// false.
void Desktop::onWindowBlur() { report(_visible); }

void Desktop::onTrayLeftPress() { show(); }

void Desktop::onTrayMenuClick(const QString &id)
{
    // There is no menu before the tray is set up or after destroyTray.
    if (!_menu)
        return;
    for (QAction *action : _menu->actions()) {
        if (action->isSeparator() || action->data().toString() != id)
            continue;
        if (id == kShowKey)
            show();
        else if (id == kQuitKey)
            quit();
        // Leaves the loop after the first match; quit() has released _menu by then.
        return;
    }
}

void Desktop::onToastClicked(const QString &id)
{
    for (auto it = _toasts.cbegin(); it != _toasts.cend(); ++it) {
        if (it->id != id)
            continue;
        // The key is copied out because show() and the hook may lead to changes in _toasts, after
        // which the iterator must not be used.
        const qint64 chatId = it.key();
        show();
        if (_onOpenChat)
            _onOpenChat(chatId);
        return;
    }
}

void Desktop::report(bool active)
{
    if (_onActive)
        _onActive(active);
}

// The tags are UTF-8 literals with Cyrillic text, hence fromUtf8.
void Desktop::logFailure(const char *tag, const QString &error) { _services.log(QString::fromUtf8(tag), error); }
