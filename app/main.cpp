// Entry point of the application library: the host hands over its command line and the
// location of "data", and this runs the application until it quits.
#include "../host/host_api.h"
#include "platform/icu_data.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "platform/desktop.h"
#include "platform/native_services.h"
#include "platform/voice_encoder.h"
#include "platform/windows_native.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/screens/shell/root_view.h"
#include "ui/widgets/sounds.h"
#ifdef QUORVEL_AUTOMATION
#include "ui/automation/automation.h"
#endif

#include <QCoro/QCoroTask>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QString>
#include <QVBoxLayout>

#ifndef Q_OS_WIN
#include <csignal>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// A fatal Qt message (a missing platform plugin, say) ends the process with code 1 and
// shows nothing, as a failed start should. Critical messages are the toolkit's errors:
// they go to the log too.
void toolkitMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtCriticalMsg || type == QtFatalMsg)
        app::logError(QStringLiteral("brisken"), message);
    if (type == QtFatalMsg)
        std::_Exit(1);
}

// No exception may unwind through the event loop: one that leaves a handler is logged
// and the event counts as not handled.
class QuorvelApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            app::logError(QStringLiteral("brisken"), std::current_exception());
            fprintf(stderr, "%s\n", qPrintable(app::errorText(std::current_exception())));
        }
        return false;
    }
};

#ifndef Q_OS_WIN
// SIGTERM and SIGINT end the run through the event loop, so the window, tray and store
// close as on "Quit".
int g_signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &b, 1);
}
void quitOnSignals()
{
    if (::pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char b;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &b, 1);
        Desktop::instance().quit();
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
#endif

// How long a start without a chat list waits before it sets up the tray and notifier.
constexpr int kTrayFallbackMs = 1500;

#ifdef Q_OS_WIN
// The title bar follows the system's app theme: the host sets it once the window exists,
// and again when the colours or the light/dark setting change.
class TitleBarThemeFilter : public QAbstractNativeEventFilter {
public:
    TitleBarThemeFilter(void (*apply)(void *), QWidget *window) : _apply(apply), _window(window) {}
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const auto *msg = static_cast<const MSG *>(message);
        const bool colours = msg->message == WM_DWMCOLORIZATIONCOLORCHANGED;
        // lParam names the changed area only in a message without an SPI code (wParam 0);
        // with one it need not point at text in this process (wine sends such broadcasts).
        const bool setting = msg->message == WM_SETTINGCHANGE && msg->wParam == 0 && msg->lParam
                && wcscmp(reinterpret_cast<const wchar_t *>(msg->lParam), L"ImmersiveColorSet") == 0;
        if ((colours || setting) && _window)
            _apply(reinterpret_cast<void *>(_window->winId()));
        return false;
    }

private:
    void (*_apply)(void *);
    QPointer<QWidget> _window;
};
#endif

} // namespace

extern "C" Q_DECL_EXPORT int quorvel_app_main(const QuorvelHostInfo *info)
{
    if (!info || info->size < sizeof(QuorvelHostInfo) || info->argc < 0)
        return 1;
    // QApplication keeps references to argc and argv for its whole life, and removes its
    // own options from them; the host's list stays the application's arguments.
    static std::string program;
    static std::vector<char *> argv;
    static int argc = 0;
    program = info->exe_path ? info->exe_path : "Quorvel";
    argv.assign(1, program.data());
    QStringList args;
    for (int i = 0; i < info->argc; ++i) {
        argv.push_back(const_cast<char *>(info->argv[i] ? info->argv[i] : ""));
        args << QString::fromUtf8(info->argv[i] ? info->argv[i] : "");
    }
    argc = int(argv.size());
    argv.push_back(nullptr);
    const bool hidden = args.contains(QStringLiteral("--hidden"));

    const QString dataDir = QString::fromUtf8(info->data_dir ? info->data_dir : ".");
#ifdef Q_OS_WIN
    // Qt looks for plugins beside the executable, which is the host's folder.
    QCoreApplication::setLibraryPaths({dataDir + QStringLiteral("/plugins")});
#endif
    qInstallMessageHandler(toolkitMessages);
    voice::setEncoderModuleDir(dataDir);
    // Where no system ICU provides the data (the Windows layout), it ships beside the code.
    const QString icuData = dataDir + QStringLiteral("/icudtl.dat");
    if (QFile::exists(icuData)) {
        const QString error = icudata::use(icuData);
        if (!error.isEmpty())
            fprintf(stderr, "%s\n", qPrintable(error));
    }

    const qint64 probeLibraryMs = QDateTime::currentMSecsSinceEpoch();
    // 1: the toolkit.
    QuorvelApplication qapp(argc, argv.data());
    const qint64 probeApplicationMs = QDateTime::currentMSecsSinceEpoch();
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
#ifdef Q_OS_WIN
    // The toolkit's default face there need not name an installed family, and what the
    // matcher then finds may be a serif one.
    theme::useUiFamily(QString::fromStdString(WindowsNative::messageFontFamily()));
#endif
    const QString assetDir = QDir(dataDir).filePath(QStringLiteral("brisken_assets"));
    icons::setAssetDir(QDir(assetDir).filePath(QStringLiteral("assets")));

    std::unique_ptr<Prefs> prefs;
    std::unique_ptr<NativeServices> services;
    std::unique_ptr<QClient> client;
    std::unique_ptr<QWidget> window;
    Desktop &desktop = Desktop::instance();
    try {
        // 2-4: preferences, language (with the toolkit's own texts), date data.
        prefs = Prefs::load();
        app::setPrefs(prefs.get());
        shell::setQtTranslationsDir(dataDir + QStringLiteral("/translations"));
        shell::applyLanguage(prefs->language());
        format::formatSkeleton(QDateTime::currentDateTimeUtc(), u"Hm");
        // 5: the client; it reads nothing yet.
        services = std::make_unique<NativeServices>();
        client = std::make_unique<QClient>(prefs.get(), services.get());
        app::setClient(client.get());
        // 6: one instance per name; a later one hands over "show" and ends.
        if (!QCoro::waitFor(desktop.ensureSingleInstance(SingleInstance::nameFromEnvironment())))
            return 0;
        // 7-8: the close rule, then the window, tray and notifier.
        Prefs *p = prefs.get();
        desktop.setCloseToTray([p] { return p->closeToTray(); });
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Quorvel"));
        desktop.setWindow(window.get());
        desktop.setAssetDir(assetDir);
        if (info->apply_title_bar_theme)
            info->apply_title_bar_theme(reinterpret_cast<void *>(window->winId()));
        // The tray and the notifier wait for the first frame of a visible start (below).
        desktop.initWindow(hidden);
        if (hidden)
            desktop.initTray();
        // Started hidden, the program counts itself as not visible from the first step.
        if (hidden)
            client->setActive(false);
    } catch (...) {
        fprintf(stderr, "Quorvel: %s\n", qPrintable(app::errorText(std::current_exception())));
        return 1;
    }
#ifdef Q_OS_WIN
    TitleBarThemeFilter themeFilter(info->apply_title_bar_theme, window.get());
    if (info->apply_title_bar_theme)
        qapp.installNativeEventFilter(&themeFilter);
#else
    quitOnSignals();
#endif
    // 9: the error hooks are the notify override above, the message handler, and
    // app::spawn, which logs what an unawaited task leaves.
    QApplication::setQuitOnLastWindowClosed(false);

    // 10: the root view.
    Sounds sounds(assetDir);
    DesktopShell shellDesktop(desktop);
    ShellServices shellServices;
    shellServices.desktop = &shellDesktop;
    shellServices.incomingSound = [&sounds] { sounds.incoming(); };
    shellServices.sentSound = [&sounds] { sounds.sent(); };
    QClient *c = client.get();
    shellServices.cleanup = [c] { c->cleanOutgoing(); };
    auto *root = new QuorvelApp(c, prefs.get(), std::move(shellServices));
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    // Start-up measurement (bench_startup): the first painted frame of the chat layout is
    // announced on stdout; with the value "quit" the run then ends.
    const QByteArray probe = qgetenv("QUORVEL_STARTUP_PROBE");
    if (!probe.isEmpty()) {
        // The phases, as wall-clock milliseconds, so that the caller can set them against
        // its own start of the process.
        fprintf(stdout, "phase library %lld\nphase application %lld\nphase layout %lld\n", probeLibraryMs,
                probeApplicationMs, QDateTime::currentMSecsSinceEpoch());
        QObject::connect(
                c, &QClient::chatsReset, root,
                [] { fprintf(stdout, "phase cache %lld\n", QDateTime::currentMSecsSinceEpoch()); },
                Qt::SingleShotConnection);
    }
    if (!probe.isEmpty())
        QObject::connect(root->shell(), &Shell::chatLayoutPainted, root, [probe, &desktop, root] {
            int rows = 0;
            if (auto *list = root->findChild<QListView *>(); list && list->model()) {
                const QRect vp = list->viewport()->rect();
                for (int y = 0; y < vp.height();) {
                    const QModelIndex i = list->indexAt(QPoint(1, y));
                    if (!i.isValid())
                        break;
                    ++rows;
                    y = list->visualRect(i).bottom() + 1;
                }
            }
            fprintf(stdout, "phase first-frame %lld\npainted-rows %d\n", QDateTime::currentMSecsSinceEpoch(), rows);
            fprintf(stdout, "first-frame\n");
            fflush(stdout);
            if (probe == "quit")
                desktop.quit();
        });

    // The cached chat list is painted first; the tray and the notifier follow it, or a
    // moment after the start when no chat list comes (the start page, a slow store).
    QObject::connect(
            root->shell(), &Shell::chatLayoutPainted, &desktop, [&desktop] { desktop.initTray(); },
            Qt::QueuedConnection);
    QTimer::singleShot(kTrayFallbackMs, &desktop, [&desktop] { desktop.initTray(); });

#ifdef QUORVEL_AUTOMATION
    // Test builds can be driven through a local socket that the environment names.
    automation::Hooks driving;
    driving.client = c;
    driving.nav = root->nav();
    driving.window = window.get();
    driving.page = [root] {
        switch (root->shell()->page()) {
        case shell::Page::Welcome:
            return QStringLiteral("welcome");
        case shell::Page::Chats:
            return QStringLiteral("chats");
        case shell::Page::Startup:
            break;
        }
        return QStringLiteral("startup");
    };
    driving.trayMenu = [&desktop] { return desktop.trayMenu(); };
    automation::Automation driver(std::move(driving));
    driver.listen();
#endif

    // 11: the client start.
    app::spawn(QStringLiteral("init"), shell::startClient(c));
    const int rc = qapp.exec();
    delete root;
    // Routes closed by the teardown hand their results to the event loop; the pages and
    // dialogs awaiting them finish now, against widgets that are gone, instead of being
    // left suspended when the application goes.
    QCoreApplication::sendPostedEvents();
    return rc;
}
