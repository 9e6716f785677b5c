// Start-up time of the program: from process start to the first painted frame of the chat
// layout, for an account cached with 1,000 chats, offscreen. Against a bare Qt Widgets
// program that shows one empty window (this executable with --bare), alternating in the
// same run, the order flipping from pair to pair. The medians of the runs and the median
// of the per-pair ratios, with its spread, are printed.
//
// The account is made once against the local test server: the first run logs the device
// in (the server gives the new account its name and 1,000 chats) and fills the cache; the
// timed runs then start from that cache.

#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "bench_pairs.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kChats = 1000;
constexpr int kRounds = 9;
constexpr int kRunTimeoutMs = 60000;

// The bare side: one empty window, and the line once it has been painted.
class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        if (_told)
            return;
        _told = true;
        QTimer::singleShot(0, qApp, [] {
            std::printf("first-frame\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

private:
    bool _told = false;
};

int runBare(int argc, char **argv)
{
    QApplication app(argc, argv);
    BareWindow w;
    w.resize(1120, 740);
    w.show();
    return app.exec();
}

// Runs one program to its "first-frame" line; the milliseconds from its start, or -1.
double timeRun(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop loop;
    double ms = -1;
    QElapsedTimer clock;
    QByteArray out;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &loop, [&] {
        out += p.readAllStandardOutput();
        if (ms < 0 && out.contains("first-frame")) {
            ms = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kRunTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    p.start(program, args);
    loop.exec();
    // The run ends by itself after the frame; the server keeps answering meanwhile.
    if (p.state() != QProcess::NotRunning) {
        QEventLoop end;
        QObject::connect(&p, &QProcess::finished, &end, &QEventLoop::quit);
        QTimer::singleShot(10000, &end, &QEventLoop::quit);
        if (p.state() != QProcess::NotRunning)
            end.exec();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);

    QCoreApplication app(argc, argv);
    testserver::TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_startup: the test server cannot listen\n");
        return 1;
    }
    const qint64 other = server.createUser(QStringLiteral("Olga Peers")).userId;
    server.setNewAccountHook([&server, other](qint64 userId) {
        server.updateProfile(userId, QJsonObject{{QStringLiteral("name"), QStringLiteral("Bench User")}});
        for (int i = 0; i < kChats; ++i) {
            const qint64 chat = server.createGroup(other, QStringLiteral("Group %1").arg(i), {userId});
            server.sendMessage(other, chat, QStringLiteral("Message number %1 in this group").arg(i));
        }
    });

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcessEnvironment appEnv = env;
    appEnv.insert(QStringLiteral("QUORVEL_SERVER"), server.baseUrlText());
    appEnv.insert(QStringLiteral("QUORVEL_DATA"), dir.filePath(QStringLiteral("data")));
    appEnv.insert(QStringLiteral("QUORVEL_DEVICE_ID"), QStringLiteral("bench-startup-device"));
    appEnv.insert(QStringLiteral("QUORVEL_STARTUP_PROBE"), QStringLiteral("quit"));
    const QString program = QStringLiteral(HOST_NATIVE);
    const QString self = QCoreApplication::applicationFilePath();

    // The account and its cache.
    if (timeRun(program, {}, appEnv) < 0) {
        std::fprintf(stderr, "bench_startup: the first run never showed the chat layout\n");
        return 1;
    }
    bool failed = false;
    int round = 0;
    auto appSide = [&] {
        const double ms = timeRun(program, {}, appEnv);
        failed = failed || ms < 0;
        std::printf("round %d: app %.1f ms\n", ++round, ms);
        return ms;
    };
    auto bareSide = [&] {
        const double ms = timeRun(self, {QStringLiteral("--bare")}, env);
        failed = failed || ms < 0;
        return ms;
    };
    const bench::Pairs pairs = bench::alternate(kRounds, appSide, bareSide);
    if (failed) {
        std::fprintf(stderr, "bench_startup: a run never painted\n");
        return 1;
    }
    bench::printRatio("startup_ratio", pairs);
    std::printf("metric startup_ms %.1f ms\n", pairs.medianA());
    std::printf("metric startup_bare_ms %.1f ms\n", pairs.medianB());
    return 0;
}
