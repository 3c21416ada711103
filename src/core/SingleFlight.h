#pragma once

#include <qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "EventLoop.h"
#include "Lifetime.h"

namespace trelva::core {

// At most one run at a time: callers that arrive while a run is in progress wait for it and
// share its outcome (value or exception) instead of starting another.
template <typename T>
class SingleFlight {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    // Shared by the run and the callers that joined it, any of which may outlive this object.
    struct Flight {
        Outcome outcome;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;

        void finish(Outcome result) {
            outcome = std::move(result);
            done = true;
            for (const auto handle : std::exchange(waiters, {})) {
                resumeLater(handle);
            }
        }
    };
    struct State {
        std::shared_ptr<Flight> current;
    };

    // Holds a plain pointer: awaiters stay trivially destructible (see docs/architecture.md);
    // the joining frame's shared_ptr keeps the flight alive.
    struct Join {
        Flight* flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

public:
    SingleFlight() = default;
    // Callers that joined the run under way get Cancelled, on a later turn of the event loop.
    // The run itself is its owner's to end (see LifetimeGuard).
    ~SingleFlight() {
        if (const auto flight = std::exchange(m_state->current, {})) {
            flight->finish(
                Outcome{.value = std::nullopt, .error = std::make_exception_ptr(Cancelled{})});
        }
    }
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    bool running() const { return m_state->current != nullptr; }

    // op: a callable returning QCoro::Task<T>, kept until its task has settled.
    template <typename Op>
    QCoro::Task<T> run(Op op) {
        if (m_state->current) {
            return join(m_state->current);
        }
        return lead(m_state, std::move(op));
    }

private:
    static QCoro::Task<T> join(std::shared_ptr<Flight> flight) {
        co_await Join{flight.get()};
        if constexpr (std::is_void_v<T>) {
            settle(flight->outcome);
        } else {
            co_return settle(flight->outcome);
        }
    }

    template <typename Op>
    static QCoro::Task<T> lead(std::shared_ptr<State> state, Op op) {
        auto flight = std::make_shared<Flight>();
        state->current = flight;
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await op();
                outcome.value.emplace();
            } else {
                outcome.value.emplace(co_await op());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        if (state->current == flight) {
            state->current.reset();
        }
        // A flight abandoned by its owner has already settled its joined callers.
        if (!flight->done) {
            flight->finish(outcome);
        }
        if constexpr (std::is_void_v<T>) {
            settle(outcome);
        } else {
            co_return settle(outcome);
        }
    }

    // The outcome for one caller.
    static Stored settle(const Outcome& outcome) {
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        return *outcome.value;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace trelva::core
