/*
 * Arms one-shot timers owned by the caller's map; each timeout handler holds that map by
 * reference, so it must not move while one is armed.
 */
#include "core/timer_map.h"

#include "core/app.h"

void armTimer(QObject *context, TimerMap &map, qint64 key, int ms, std::function<void()> fire, bool restart)
{
    auto it = map.find(key);
    if (it != map.end()) {
        if (restart)
            it->second->start(ms);
        return;
    }
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QTimer *raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, context, [&map, key, raw, fire = std::move(fire)] {
        auto found = map.find(key);
        // A timeout acts only if the entry still holds this very timer, not a later one armed
        // under the same key.
        if (found == map.end() || found->second.get() != raw)
            return;
        // The timer is deleted once this slot has returned.
        found->second.release()->deleteLater();
        map.erase(found);
        try {
            fire();
        } catch (...) {
            app::logError(QStringLiteral("async"), std::current_exception());
        }
    });
    raw->start(ms);
    map.emplace(key, std::move(timer));
}
