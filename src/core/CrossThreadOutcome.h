#pragma once

#include <qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace trelva::core {

// A result produced on another thread for a coroutine waiting on its owner's thread. The other
// thread writes error (or the value) and then posts settle() to the owner's thread, which
// orders the write before the read; done and the waiter are touched only there.
struct CrossThreadCompletion {
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;

    // On the owner's thread: marks the work done and resumes the waiting coroutine, if any.
    void settle() {
        done = true;
        if (const auto handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }
};

template <typename T>
struct CrossThreadOutcome : CrossThreadCompletion {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
};

// Trivially destructible on purpose (see docs/architecture.md): the awaiting frame's shared_ptr
// keeps the completion alive.
struct CrossThreadWait {
    CrossThreadCompletion* completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { completion->waiter = handle; }
    void await_resume() const noexcept {}
};

// Waits for the outcome on the owner's thread; its error is rethrown here.
template <typename T>
QCoro::Task<T> awaitOutcome(std::shared_ptr<CrossThreadOutcome<T>> outcome) {
    co_await CrossThreadWait{outcome.get()};
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome->value);
    }
}

}  // namespace trelva::core
