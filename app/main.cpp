// Entry point of the application library.
#include "../host/host_api.h"

#include <QApplication>
#include <QLabel>
#include <QString>

#include <vector>

extern "C" __attribute__((visibility("default"))) int quorvel_app_run(const QuorvelHostInfo *info)
{
    if (!info || info->size < int(sizeof(QuorvelHostInfo)))
        return 1;
    // QApplication keeps references to argc and argv for its whole life.
    static std::vector<char *> argv;
    static int argc = 0;
    static std::string program = info->exe_path ? info->exe_path : "Quorvel";
    argv.assign(1, program.data());
    for (int i = 0; i < info->argc; ++i)
        argv.push_back(const_cast<char *>(info->argv[i]));
    argc = int(argv.size());
    argv.push_back(nullptr);

    QApplication app(argc, argv.data());
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QLabel window(QStringLiteral("Quorvel"));
    window.setMinimumSize(360, 480);
    window.show();
    return app.exec();
}
