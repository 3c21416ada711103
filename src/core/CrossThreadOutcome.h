#pragma once

#include <qcorotask.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace trelva::core {

// A result produced on another thread for a coroutine waiting on its owner's thread. The other
// thread writes error (or the value), calls finish() and then posts settle() to the owner's
// thread; done and the waiter are touched only there.
struct CrossThreadCompletion {
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
    std::atomic<bool> finished = false;

    // On the other thread, once the outcome is written.
    void finish() noexcept { finished.store(true, std::memory_order_release); }

    // On the owner's thread: watches for at most budget whether the outcome gets written.
    bool finishesWithin(std::chrono::microseconds budget) const noexcept;

    // On the owner's thread: marks the work done and resumes the waiting coroutine, if any.
    void settle() {
        done = true;
        if (const auto handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }
};

inline bool CrossThreadCompletion::finishesWithin(std::chrono::microseconds budget) const noexcept {
    const auto until = std::chrono::steady_clock::now() + budget;
    while (!finished.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::yield();  // the other thread may need this core
    }
    return true;
}

template <typename T>
struct CrossThreadOutcome : CrossThreadCompletion {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
};

// Trivially destructible on purpose (see docs/architecture.md): the awaiting frame's shared_ptr
// keeps the completion alive. With a spin budget, a result that comes within it is taken at
// once: waking a sleeping thread costs more than a short job, and the settle() posted
// afterwards finds nobody waiting.
struct CrossThreadWait {
    CrossThreadCompletion* completion;
    std::chrono::microseconds spin{0};
    bool await_ready() const noexcept {
        if (!completion->done && spin.count() > 0 && completion->finishesWithin(spin)) {
            completion->done = true;
        }
        return completion->done;
    }
    void await_suspend(std::coroutine_handle<> handle) noexcept { completion->waiter = handle; }
    void await_resume() const noexcept {}
};

// Waits for the outcome on the owner's thread; its error is rethrown here.
template <typename T>
QCoro::Task<T> awaitOutcome(std::shared_ptr<CrossThreadOutcome<T>> outcome,
                            std::chrono::microseconds spin = {}) {
    co_await CrossThreadWait{outcome.get(), spin};
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome->value);
    }
}

}  // namespace trelva::core
