#pragma once

#include <qcorotask.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace trelva::testing {

// Runs a task to completion in a nested event loop and returns its value, rethrowing its
// exception. (QCoro::waitFor would swallow the exception.) Gives up after timeoutMs of real
// time so that a hung test fails instead of blocking CI.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 30'000) {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [](QCoro::Task<T> inner, std::optional<Stored>& out, std::exception_ptr& err,
                     bool& finished, QEventLoop& l) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out.emplace();
            } else {
                out.emplace(co_await std::move(inner));
            }
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
        l.quit();
    };
    auto running = runner(std::move(task), value, error, done, loop);
    if (!done) {
        // A timer owned here, not QTimer::singleShot: that one stays registered until it
        // fires even after the loop is gone, and thousands of awaits pile thousands up.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
        deadline.start(timeoutMs);
        loop.exec();
    }
    if (!done) {
        throw std::runtime_error("await: the task did not finish in time");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

// Lets queued events (posted resumptions, queued signals) run.
inline void drainEvents() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Runs the event loop until the condition holds or timeoutMs of real time have passed; the
// condition's final value.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 5'000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return condition();
}

}  // namespace trelva::testing
