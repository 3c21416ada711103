#pragma once

#include <qcorotask.h>

#include <coroutine>
#include <deque>
#include <type_traits>
#include <utility>

#include "EventLoop.h"

namespace trelva::core {

// Runs asynchronous operations one at a time, in submission order: each starts after the
// previous one has settled. A failure (exception) reaches only the caller of that operation.
class SerialQueue {
public:
    SerialQueue() = default;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // op: a callable returning QCoro::Task<T>; taken by value so it lives in the frame.
    template <typename Op>
    auto run(Op op) -> std::invoke_result_t<Op> {
        co_await Turn{this};
        Release release{this};
        co_return co_await op();
    }

    bool busy() const { return m_busy; }

private:
    struct Turn {
        SerialQueue* queue;
        bool await_ready() noexcept {
            if (!queue->m_busy) {
                queue->m_busy = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) { queue->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    struct Release {
        SerialQueue* queue;
        ~Release() { queue->handOver(); }
    };

    void handOver() {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        // The queue stays busy: the turn passes straight to the next waiter.
        const auto next = m_waiting.front();
        m_waiting.pop_front();
        resumeLater(next);
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

}  // namespace trelva::core
