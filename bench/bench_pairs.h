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

#include <QCoreApplication>
#include <QElapsedTimer>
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

} // namespace bench
