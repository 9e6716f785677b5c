#pragma once
// What every benchmark shares for honest figures on a machine that other work loads.
//
// A ratio comes from pairs: each pair runs both sides back to back, the order flipping
// from pair to pair (A B, B A, A B, ...), so that a burst of other load slows both sides
// of one pair alike; the printed ratio is the median of the per-pair ratios, and its
// spread is the range of the middle half of them.
//
// A maximum is printed beside the idle floor: the same measure taken over the same time
// with no work, which is what the machine alone adds.
//
// A program that paints runs itself again at scale 2 once its figures are printed
// (alsoAtScale2).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

inline double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

inline double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// Seconds that `f` takes.
template<typename F>
double seconds(F &&f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Pairs {
    std::vector<double> a, b;   // each side's cost per pair, as the sides returned it
    std::vector<double> ratios; // a / b per pair

    double ratio() const { return median(ratios); }
    double low() const { return percentile(ratios, 0.25); }
    double high() const { return percentile(ratios, 0.75); }
    double medianA() const { return median(a); }
    double medianB() const { return median(b); }
};

// Runs `pairs` pairs of `a` and `b`, alternating which goes first. Each side returns its
// cost (seconds, or anything where less is better and the two are alike).
template<typename A, typename B>
Pairs alternate(int pairs, A &&a, B &&b)
{
    Pairs p;
    for (int i = 0; i < pairs; ++i) {
        double ca, cb;
        if (i % 2 == 0) {
            ca = a();
            cb = b();
        } else {
            cb = b();
            ca = a();
        }
        p.a.push_back(ca);
        p.b.push_back(cb);
        p.ratios.push_back(cb > 0 ? ca / cb : 0.0);
    }
    return p;
}

// One line a person reads, then the ratio's metric and its spread's metric.
inline void printRatio(const char *metric, const Pairs &p, bool inverse = false)
{
    // `inverse`: the metric is b / a (a throughput ratio where the sides returned times).
    const double r = inverse ? 1.0 / p.ratio() : p.ratio();
    const double lo = inverse ? 1.0 / p.high() : p.low();
    const double hi = inverse ? 1.0 / p.low() : p.high();
    std::printf("%s: median %.3f of %zu alternated pairs, middle half %.3f .. %.3f (sides' medians %.4g, %.4g)\n",
                metric, r, p.ratios.size(), lo, hi, p.medianA(), p.medianB());
    std::printf("metric %s %.2f x\n", metric, r);
    std::printf("metric %s_spread %.3f x\n", metric, hi - lo);
}

// The longest gap between the ticks of a 1 ms timer on this thread's event loop: how long
// the loop was kept from its other work.
class LoopPulse {
public:
    LoopPulse()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _longestNs = std::max(_longestNs, _since.nsecsElapsed());
            _since.restart();
        });
    }
    void start()
    {
        _longestNs = 0;
        _since.start();
        _timer.start();
    }
    // Stops and returns the longest gap in milliseconds, the last one included.
    double stop()
    {
        _timer.stop();
        _longestNs = std::max(_longestNs, _since.nsecsElapsed());
        return double(_longestNs) / 1e6;
    }

private:
    QTimer _timer;
    QElapsedTimer _since;
    qint64 _longestNs = 0;
};

// The idle floor of LoopPulse: the longest gap while the loop runs with nothing else to do
// for `ms` milliseconds.
inline double idleLoopFloorMs(int ms)
{
    LoopPulse pulse;
    pulse.start();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return pulse.stop();
}

// The child that runs the program again at scale 2 has this set to "child";
// QUORVEL_BENCH_SCALE2=0 leaves that second run out (the shortened runs of the tests).
inline bool isScale2Child() { return qEnvironmentVariable("QUORVEL_BENCH_SCALE2") == u"child"; }

// Once the figures at scale 1 are printed: the same program with the same arguments in a
// child process with QT_SCALE_FACTOR=2, every widget and frame at twice the pixels as on
// a high-density screen. Its lines are passed on after them, its own lines prefixed with
// "scale 2:" and its metric lines renamed "<name>_scale2", so that the output still ends
// with the metric lines. Gives the child's exit code, or `code` when no child runs.
inline int alsoAtScale2(int code)
{
    if (code != 0 || isScale2Child() || qEnvironmentVariable("QUORVEL_BENCH_SCALE2") == u"0")
        return code;
    std::fflush(stdout);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QUORVEL_BENCH_SCALE2"), QStringLiteral("child"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    if (!child.waitForStarted(30000)) {
        std::fprintf(stderr, "the run at scale 2 did not start\n");
        return 1;
    }
    child.waitForFinished(-1);
    QByteArrayList metrics;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("metric ")) {
            QList<QByteArray> f = line.split(' ');
            if (f.size() >= 2)
                f[1] += "_scale2";
            metrics.append(f.join(' '));
        } else if (!line.isEmpty()) {
            std::printf("scale 2: %s\n", line.constData());
        }
    }
    for (const QByteArray &m : std::as_const(metrics))
        std::printf("%s\n", m.constData());
    std::fflush(stdout);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "the run at scale 2 failed\n");
        return 1;
    }
    return 0;
}

} // namespace bench
