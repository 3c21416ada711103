#pragma once

#include <qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "EventLoop.h"

namespace trelva::core {

// At most one run at a time: callers that arrive while a run is in progress wait for it and
// share its outcome (value or exception) instead of starting another.
template <typename T>
class SingleFlight {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct Flight {
        std::optional<Stored> value;
        std::exception_ptr error;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // Holds a plain pointer: GCC 12 may destroy a co_await operand twice, so awaiters here
    // are kept trivially destructible (the caller's shared_ptr keeps the flight alive).
    struct Join {
        Flight* flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

public:
    bool running() const { return m_current != nullptr; }

    template <typename Op>
    QCoro::Task<T> run(Op op) {
        if (m_current) {
            auto joined = m_current;
            co_await Join{joined.get()};
            if constexpr (std::is_void_v<T>) {
                settle(*joined);
                co_return;
            } else {
                co_return settle(*joined);
            }
        }
        auto flight = std::make_shared<Flight>();
        m_current = flight;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await op();
                flight->value.emplace();
            } else {
                flight->value.emplace(co_await op());
            }
        } catch (...) {
            flight->error = std::current_exception();
        }
        if (m_current == flight) {
            m_current.reset();
        }
        flight->done = true;
        for (auto handle : flight->waiters) {
            resumeLater(handle);
        }
        flight->waiters.clear();
        if constexpr (std::is_void_v<T>) {
            settle(*flight);
        } else {
            co_return settle(*flight);
        }
    }

private:
    // The flight's outcome for one caller.
    static Stored settle(const Flight& flight) {
        if (flight.error) {
            std::rethrow_exception(flight.error);
        }
        return *flight.value;
    }

    std::shared_ptr<Flight> m_current;
};

}  // namespace trelva::core
