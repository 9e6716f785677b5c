#pragma once
// A shared result for coroutines that wait on the same piece of work.
//
// The rule for what a co_await may hold as a temporary (GCC 12, checked with a
// reproducer; clang 14 is not affected): a temporary of a class type without a
// user-declared constructor (a lambda's closure, an aggregate built with braces)
// that appears in the full-expression of a co_await is destroyed twice, so what it
// owns (a shared_ptr, a QString, a captured copy) is released twice. Such objects are
// named as locals before the co_await, and awaiter types get a constructor. Other
// temporaries (QString, QByteArray, std::function, tasks, anything built through a
// constructor) are destroyed once and need no local.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace async {

// A result that many coroutines can wait for. A QCoro task can be awaited once
// only, so single-flight maps (one re-login, one download per file) keep one of
// these and every waiter gets the same value or the same exception.
template<typename T>
class Promise : public std::enable_shared_from_this<Promise<T>> {
public:
    bool done() const { return _done; }

    void set(T v)
    {
        if (_done)
            return;
        _value = std::move(v);
        finish();
    }
    void fail(std::exception_ptr e)
    {
        if (_done)
            return;
        _error = std::move(e);
        finish();
    }

    struct Awaiter {
        Promise *p;
        bool await_ready() const noexcept { return p->_done; }
        void await_suspend(std::coroutine_handle<> h) { p->_waiters.push_back(h); }
        T await_resume() const
        {
            if (p->_error)
                std::rethrow_exception(p->_error);
            return *p->_value;
        }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    void finish()
    {
        _done = true;
        // A waiter may drop the last other reference while it runs.
        auto self = this->shared_from_this();
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(_waiters);
        for (auto h : waiters)
            h.resume();
    }

    bool _done = false;
    std::optional<T> _value;
    std::exception_ptr _error;
    std::vector<std::coroutine_handle<>> _waiters;
};

template<typename T>
using PromisePtr = std::shared_ptr<Promise<T>>;

template<typename T>
PromisePtr<T> makePromise()
{
    return std::make_shared<Promise<T>>();
}

// Waits on a shared promise; the task keeps the promise alive while it waits.
template<typename T>
QCoro::Task<T> wait(PromisePtr<T> p)
{
    co_return co_await *p;
}

} // namespace async
