// Start-up time of the program: from process start to the first painted frame of the chat
// layout, for an account cached with 1,000 chats, on the platform this benchmark runs on
// (offscreen when none is named). Against a bare Qt Widgets
// program that shows a window with a 1,000-item two-line QListView (this executable with
// --bare; both sides paint text), alternating in the same run, the order flipping from
// pair to pair. The medians of the runs and the median of the per-pair ratios, with its
// spread, are printed, and the program's phases (library loaded, application object,
// cache loaded, layout built, first frame) with the count of rows it painted.
//
// The account is made once against the local test server: the first run logs the device
// in (the server gives the new account its name and 1,000 chats) and fills the cache; the
// timed runs then start from that cache.

#include "../tests/build_paths.h"

#include "testserver.h"

#include <QApplication>
#include <QDateTime>
#include <QListView>
#include <QStandardItemModel>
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
#include <map>
#include <cstdio>
#include <vector>

namespace {

constexpr int kChats = 1000;
constexpr int kRounds = 10;
constexpr int kRunTimeoutMs = 60000;

// The bare side: a window with a list of 1,000 two-line items, and the line once the
// list has been painted.
class BareList : public QListView {
protected:
    void paintEvent(QPaintEvent *e) override
    {
        QListView::paintEvent(e);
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
    QStandardItemModel model;
    for (int i = 0; i < kChats; ++i)
        model.appendRow(
                new QStandardItem(QStringLiteral("Group %1\nOlga Peers: Message number %1 in this group").arg(i)));
    BareList w;
    w.setModel(&model);
    w.resize(1120, 740);
    w.show();
    return app.exec();
}

// Runs one program to its "first-frame" line; the milliseconds from its start, or -1.
// `phases` gets the program's "phase <name> <wall-clock ms>" lines as milliseconds from
// its start, and "painted-rows" as a count.
double timeRun(const QString &program, const QStringList &args, const QProcessEnvironment &env,
               std::map<QByteArray, double> *phases = nullptr)
{
    const qint64 wallStart = QDateTime::currentMSecsSinceEpoch();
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
    if (phases) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> f = line.trimmed().split(' ');
            if (f.size() == 3 && f[0] == "phase")
                (*phases)[f[1]] = double(f[2].toLongLong() - wallStart);
            else if (f.size() == 2 && f[0] == "painted-rows")
                (*phases)["painted-rows"] = f[1].toDouble();
        }
    }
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
    // Both programs start on the platform this one was started on (under Xvfb, a real
    // X connection and window for each); offscreen when none is named.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcessEnvironment appEnv = env;
    appEnv.insert(QStringLiteral("QUORVEL_SERVER"), server.baseUrlText());
    appEnv.insert(QStringLiteral("QUORVEL_DATA"), dir.filePath(QStringLiteral("data")));
    appEnv.insert(QStringLiteral("QUORVEL_DEVICE_ID"), QStringLiteral("bench-startup-device"));
    appEnv.insert(QStringLiteral("QUORVEL_STARTUP_PROBE"), QStringLiteral("quit"));
    const QString program = QString::fromUtf8(buildpaths::hostNative);
    const QString self = QCoreApplication::applicationFilePath();

    // The account and its cache.
    if (timeRun(program, {}, appEnv) < 0) {
        std::fprintf(stderr, "bench_startup: the first run never showed the chat layout\n");
        return 1;
    }
    bool failed = false;
    int round = 0;
    std::map<QByteArray, std::vector<double>> phaseRuns;
    auto appSide = [&] {
        std::map<QByteArray, double> phases;
        const double ms = timeRun(program, {}, appEnv, &phases);
        for (const auto &[name, v] : phases)
            phaseRuns[name].push_back(v);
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
    for (const char *name : {"library", "application", "cache", "layout", "first-frame"})
        if (phaseRuns.count(name))
            std::printf("phase %-12s %7.1f ms from the process start (median)\n", name, bench::median(phaseRuns[name]));
    bench::printRatio("startup_ratio", pairs);
    if (phaseRuns.count("painted-rows"))
        std::printf("metric startup_painted_rows %.0f rows\n", bench::median(phaseRuns["painted-rows"]));
    for (const char *name : {"library", "application", "cache", "layout", "first-frame"})
        if (phaseRuns.count(name))
            std::printf("metric startup_phase_%s_ms %.1f ms\n", QByteArray(name).replace('-', '_').constData(),
                        bench::median(phaseRuns[name]));
    std::printf("metric startup_ms %.1f ms\n", pairs.medianA());
    std::printf("metric startup_bare_ms %.1f ms\n", pairs.medianB());
    // Both programs again at scale 2: the child's environment reaches theirs.
    return bench::alsoAtScale2(0);
}
