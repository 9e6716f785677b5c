#pragma once
// Results that routes deliver later through a callback, awaited by coroutines: the
// dialogs, pages and menus offer both a callback form and a coroutine form on top of this.

#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace common::detail {

struct AnyState {
    bool done = false;
    std::any value;
    std::coroutine_handle<> waiter;
};

// Awaits a result delivered later through a callback made by callbackFor(). GCC 12 can
// destroy a temporary of a co_await operand twice (seen with brace-initialised aggregates),
// which would drop a reference to the state that the pending callback still holds and free
// the state under it. So it is not an aggregate, and callers keep it a named local
// (`AnyAwaiter delivered{state}; co_await delivered;`).
struct AnyAwaiter {
    explicit AnyAwaiter(std::shared_ptr<AnyState> s) : state(std::move(s)) {}
    std::shared_ptr<AnyState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    std::any await_resume() { return std::move(state->value); }
};

inline std::function<void(std::any)> callbackFor(const std::shared_ptr<AnyState> &state)
{
    return [state](std::any v) {
        if (state->done)
            return;
        state->done = true;
        state->value = std::move(v);
        if (auto h = std::exchange(state->waiter, nullptr))
            h.resume();
    };
}

} // namespace common::detail
