// Runs a task to its end and says whether it threw.
#pragma once

#include "task_wait.h"
#include <QCoro/QCoroTask>

#include <exception>
#include <utility>

namespace tests {

// QCoro 0.8's waitFor swallows a task's exception and never returns; this hands it back.
inline QCoro::Task<> catching(QCoro::Task<> task, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}

inline bool throws(QCoro::Task<> task)
{
    std::exception_ptr error;
    testwait::finish(catching(std::move(task), error));
    return bool(error);
}

} // namespace tests
