#pragma once
// Bursts of client signals become one refresh: `fn` runs once on the next turn of the event
// loop however often it is asked for before then, and never after `context` is gone.

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace common {

// `queued` is the caller's flag, a member of `context`.
inline void coalesce(QObject *context, bool &queued, std::function<void()> fn)
{
    if (std::exchange(queued, true))
        return;
    QTimer::singleShot(0, context, [&queued, fn = std::move(fn)] {
        queued = false;
        fn();
    });
}

} // namespace common
