#pragma once

#include <qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace trelva::core {

namespace detail {

struct BackgroundCompletion {
    std::exception_ptr error;  // written on the worker before the completion is posted
    bool done = false;         // this and the waiter belong to the main thread
    std::coroutine_handle<> waiter;
};

template <typename T>
struct BackgroundOutcome : BackgroundCompletion {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
};

// Trivially destructible on purpose (see docs/architecture.md): the awaiting frame's shared_ptr
// keeps the completion alive.
struct BackgroundWait {
    BackgroundCompletion* completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { completion->waiter = handle; }
    void await_resume() const noexcept {}
};

// Runs job on a thread of the application's worker pool (joined when the application ends),
// then marks the completion done on the main thread and resumes its waiter there.
void startOnWorker(std::function<void()> job, std::shared_ptr<BackgroundCompletion> completion);

template <typename T>
QCoro::Task<T> awaitBackground(std::shared_ptr<BackgroundOutcome<T>> outcome) {
    co_await BackgroundWait{outcome.get()};
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome->value);
    }
}

}  // namespace detail

// Runs work() on a worker thread; the awaiting coroutine resumes on the application's main
// thread through its event loop, so the caller's state is only touched where it lives. The work
// and its result are owned by state shared with the worker: nothing dangles whatever the
// awaiting side does meanwhile. An exception thrown by work() reaches the awaiting caller.
// work must not touch objects of the calling thread.
//
// Not a coroutine itself: a closure passed by value into a coroutine inside a co_await
// expression is destroyed twice by GCC 12.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> runInBackground(Work work) {
    using Result = std::invoke_result_t<Work&>;
    auto outcome = std::make_shared<detail::BackgroundOutcome<Result>>();
    detail::startOnWorker(
        [outcome, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    outcome->value.emplace();
                } else {
                    outcome->value.emplace(work());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        outcome);
    return detail::awaitBackground<Result>(std::move(outcome));
}

}  // namespace trelva::core
