#pragma once

#include <qcorotask.h>

#include <QByteArray>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <type_traits>

#include "CrossThreadOutcome.h"

namespace trelva::core {

namespace detail {

// Runs job on a thread of the application's worker pool (joined when the application ends),
// then settles the completion on the main thread, which resumes its waiter there.
void startOnWorker(std::function<void()> job, std::shared_ptr<CrossThreadCompletion> completion);

}  // namespace detail

// Runs work() on a worker thread; the awaiting coroutine resumes on the application's main
// thread through its event loop, so the caller's state is only touched where it lives. The work
// and its result are owned by state shared with the worker: nothing dangles whatever the
// awaiting side does meanwhile. An exception thrown by work() reaches the awaiting caller.
// work must not touch objects of the calling thread.
//
// A plain function, like its callers (see the closure rule in docs/architecture.md).
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> runInBackground(Work work) {
    using Result = std::invoke_result_t<Work&>;
    auto outcome = std::make_shared<CrossThreadOutcome<Result>>();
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
    return awaitOutcome<Result>(std::move(outcome));
}

// Writes bytes to path on a worker thread (a large file must not hold the screen), replacing
// the file as a whole or leaving it as it was; the failure's text when it could not be written.
QCoro::Task<std::expected<void, QString>> saveFileInBackground(QString path, QByteArray bytes);

}  // namespace trelva::core
