// Entry point of the application library: the host hands over its command line and the
// location of "data", and this runs the application until it quits.
#include "../host/host_api.h"
#include "platform/icu_data.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A fatal Qt message (a missing platform plugin, say) ends the process with code 1 and
// shows nothing, as a failed start should.
void fatalToExit(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::_Exit(1);
}

#ifdef Q_OS_WIN
// The title bar follows the system's app theme: the host sets it once the window exists,
// and again when the colours or the light/dark setting change.
class TitleBarThemeFilter : public QAbstractNativeEventFilter {
public:
    TitleBarThemeFilter(void (*apply)(void *), QWidget *window) : apply_(apply), window_(window) {}
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const auto *msg = static_cast<const MSG *>(message);
        const bool colours = msg->message == WM_DWMCOLORIZATIONCOLORCHANGED;
        const bool setting = msg->message == WM_SETTINGCHANGE && msg->lParam &&
                             QString::fromWCharArray(reinterpret_cast<const wchar_t *>(msg->lParam)) ==
                                 QLatin1String("ImmersiveColorSet");
        if ((colours || setting) && window_)
            apply_(reinterpret_cast<void *>(window_->winId()));
        return false;
    }

private:
    void (*apply_)(void *);
    QPointer<QWidget> window_;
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
    for (int i = 0; i < info->argc; ++i)
        argv.push_back(const_cast<char *>(info->argv[i] ? info->argv[i] : ""));
    argc = int(argv.size());
    argv.push_back(nullptr);

    const QString dataDir = QString::fromUtf8(info->data_dir ? info->data_dir : ".");
#ifdef Q_OS_WIN
    // Qt looks for plugins beside the executable, which is the host's folder.
    QCoreApplication::setLibraryPaths({dataDir + QStringLiteral("/plugins")});
#endif
    qInstallMessageHandler(fatalToExit);
    // Where no system ICU provides the data (the Windows layout), it ships beside the code.
    const QString icuData = dataDir + QStringLiteral("/icudtl.dat");
    if (QFile::exists(icuData)) {
        const QString error = icudata::use(icuData);
        if (!error.isEmpty())
            fprintf(stderr, "%s\n", qPrintable(error));
    }

    QApplication app(argc, argv.data());
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QLabel window(QStringLiteral("Quorvel"));
    window.setWindowTitle(QStringLiteral("Quorvel"));
    window.setMinimumSize(380, 560);
    window.setAlignment(Qt::AlignCenter);
    if (info->apply_title_bar_theme)
        info->apply_title_bar_theme(reinterpret_cast<void *>(window.winId()));
#ifdef Q_OS_WIN
    TitleBarThemeFilter themeFilter(info->apply_title_bar_theme, &window);
    if (info->apply_title_bar_theme)
        app.installNativeEventFilter(&themeFilter);
#endif
    if (!QApplication::arguments().contains(QStringLiteral("--hidden")))
        window.show();
    return app.exec();
}
