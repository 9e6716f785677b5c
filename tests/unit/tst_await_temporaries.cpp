// Awaiters and results awaited as temporaries release what they hold exactly once
// (the compiler fault described in core/async.h).

#include "core/async.h"
#include "ui/widgets/awaiting.h"

#include <QTest>

namespace {

// Neither end suspends, so a coroutine of this type starts inside the call, runs to its first real
// suspension and frees its own frame when it finishes. No handle is kept, so only the awaited
// object can resume it.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};

// The pointer is taken by value so that the coroutine frame owns a reference while it is
// suspended; out must outlive the wait.
Detached awaitCallback(std::shared_ptr<common::detail::AnyState> state, std::any *out)
{
    *out = co_await common::detail::AnyAwaiter{state};
}

Detached awaitPromise(async::PromisePtr<QString> p, QString *out) { *out = co_await *p; }

} // namespace

class TestAwaitTemporaries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callbackAwaiterKeepsItsState()
    {
        auto state = std::make_shared<common::detail::AnyState>();
        std::weak_ptr<common::detail::AnyState> watch = state;
        std::any got;
        const std::function<void(std::any)> deliver = common::detail::callbackFor(state);
        awaitCallback(state, &got);
        state.reset();
        QVERIFY(!watch.expired());
        deliver(std::any(QStringLiteral("done")));
        QCOMPARE(std::any_cast<QString>(got), QStringLiteral("done"));
        // Held by the callback alone now; a double release would have freed it already.
        QCOMPARE(watch.use_count(), 1L);
    }

    void sharedResultReachesEveryWaiter()
    {
        auto p = async::makePromise<QString>();
        QString first, second;
        awaitPromise(p, &first);
        awaitPromise(p, &second);
        // Both coroutines are suspended here, each frame holding its own copy of p. Setting the
        // value resumes them to the end, and with the frames gone the count returns to 1.
        p->set(QStringLiteral("value"));
        QCOMPARE(first, QStringLiteral("value"));
        QCOMPARE(second, QStringLiteral("value"));
        QCOMPARE(p.use_count(), 1L);
    }
};

QTEST_GUILESS_MAIN(TestAwaitTemporaries)
#include "tst_await_temporaries.moc"
