#pragma once

#include <qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

#include "EventLoop.h"
#include "Lifetime.h"

namespace trelva::core {

// Runs asynchronous operations one at a time, in submission order: each starts after the
// previous one has settled. A failure (exception) reaches only the caller of that operation.
class SerialQueue {
public:
    SerialQueue() = default;
    // Operations still waiting for their turn get Cancelled, on a later turn of the event loop.
    // The one under way is its owner's to end (see LifetimeGuard).
    ~SerialQueue() {
        m_state->closed = true;
        for (const auto handle : std::exchange(m_state->waiting, {})) {
            resumeLater(handle);
        }
    }
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // op: a callable returning QCoro::Task<T>, kept until its task has settled.
    template <typename Op>
    auto run(Op op) -> std::invoke_result_t<Op&> {
        return inTurn(m_state, std::move(op));
    }

    bool busy() const { return m_state->busy; }

private:
    // Shared with the queued coroutines, which may outlive the queue.
    struct State {
        bool busy = false;
        bool closed = false;
        std::deque<std::coroutine_handle<>> waiting;
    };
    struct Turn {
        State* state;
        bool await_ready() noexcept {
            if (state->closed || !state->busy) {
                state->busy = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
        void await_resume() const {
            if (state->closed) {
                throw Cancelled{};
            }
        }
    };
    struct Release {
        State* state;
        ~Release() { handOver(*state); }
    };

    template <typename Op>
    static auto inTurn(std::shared_ptr<State> state, Op op) -> std::invoke_result_t<Op&> {
        co_await Turn{state.get()};
        Release release{state.get()};
        co_return co_await op();
    }

    static void handOver(State& state) {
        if (state.waiting.empty()) {
            state.busy = false;
            return;
        }
        // The queue stays busy: the turn passes straight to the next waiter.
        const auto next = state.waiting.front();
        state.waiting.pop_front();
        resumeLater(next);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace trelva::core
