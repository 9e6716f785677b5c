#pragma once
// One-shot timers kept per key (a chat id): at most one armed per key, and removing
// the entry cancels its timer.

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

using TimerMap = std::map<qint64, std::unique_ptr<QTimer>>;

// Arms the timer of `key` in `map` for `ms` to run `fire` once, in `context`'s thread.
// An armed timer is left as it is, or started again with `restart`. When it fires,
// its entry is removed before `fire` runs; an exception of `fire` is logged.
void armTimer(QObject *context, TimerMap &map, qint64 key, int ms, std::function<void()> fire, bool restart = false);
