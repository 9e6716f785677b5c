#pragma once
// A task run to its end from a test, under the stretched ceiling of every wait (wait.h).
// QCoro 0.8's waitFor has no ceiling and swallows a task's exception, never returning: a
// fault there holds the test until the test runner kills it, saying nothing. Here a task
// that throws hands its exception on, and one that never ends fails the test.

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace testwait {

namespace detail {

template<typename T>
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
};
template<>
struct Outcome<void> {
    bool done = false;
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

} // namespace detail

// Runs `task` (already started, as QCoro tasks are) to its end and gives its result.
template<typename T>
T finish(QCoro::Task<T> &&task, int ms = 5000)
{
    auto out = std::make_shared<detail::Outcome<T>>();
    // Left alive when the ceiling runs out: the task may still resume into it.
    auto *driver = new QCoro::Task<>(detail::drive<T>(std::move(task), out));
    if (!until([&] { return out->done; }, ms))
        throw std::runtime_error("a task did not end within its ceiling");
    delete driver;
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

template<typename T>
T finish(QCoro::Task<T> &task, int ms = 5000)
{
    return finish(std::move(task), ms);
}

} // namespace testwait
