#pragma once
// Every wait of the tests: a condition polled (or a signal awaited) under a ceiling that only
// a fault reaches. A loaded or sanitized machine makes the program slower, never wrong, so the
// ceiling grows with it and a passing wait still returns as soon as its condition holds.
//
// Included ahead of every test source (the build passes it with -include), so QtTest's QTRY_*
// macros below already use the stretched ceiling.
#include <QCoreApplication>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace testwait {

// How much slower than a quiet machine this run may be: the factor in QUORVEL_TEST_SLOW
// (a slow or loaded machine), times three under the sanitizers.
inline double slowness()
{
    static const double factor = [] {
        double f = 4.0;
        if (const char *env = std::getenv("QUORVEL_TEST_SLOW")) {
            const double v = std::atof(env);
            if (v > 0)
                f *= v;
        }
#if defined(__SANITIZE_ADDRESS__)
        f *= 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        f *= 3;
#endif
#endif
        return f;
    }();
    return factor;
}

// The ceiling of a wait that a quiet machine passes within `ms`; never under five seconds,
// which is what QtTest's own waits allow.
inline int ceiling(int ms = 5000) { return int(std::max(ms, 5000) * slowness()); }

// Polls `condition` until it holds; false when the ceiling ran out first.
template<typename Condition>
[[nodiscard]] bool until(Condition &&condition, int ms = 5000)
{
    return QTest::qWaitFor(std::forward<Condition>(condition), ceiling(ms));
}

// Waits for `spy` to have recorded at least `count` signals.
[[nodiscard]] inline bool signals(QSignalSpy &spy, int count = 1, int ms = 5000)
{
    return until([&] { return spy.count() >= count; }, ms);
}

// Waits until a call queued on `object` now has run, `turns` times over: what the loop had
// been handed by then has been delivered. False when a turn never came.
[[nodiscard]] inline bool turns(int count = 1, QObject *object = qApp)
{
    for (int turn = 0; turn < count; ++turn) {
        // Shared: a call that runs after a failed wait must still have its flag.
        auto ran = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
                object, [ran] { *ran = true; }, Qt::QueuedConnection);
        if (!until([ran] { return *ran; }))
            return false;
    }
    return true;
}

} // namespace testwait

// QtTest's QTRY_* macros, with their ceiling stretched as above.
// clang-format off
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_timeoutValue = testwait::ceiling(timeout); \
    const int qt_test_step = 20; \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) } \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
// clang-format on
