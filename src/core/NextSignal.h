#pragma once

#include <QObject>
#include <coroutine>
#include <type_traits>

#include "core/EventLoop.h"

namespace trelva::core {

// co_await nextSignal(sender, &Sender::done, start): connects to the signal, runs start()
// (which may make the sender emit), and resumes on the event-loop turn after the emission.
// Holds only a raw pointer and trivially destructible callables (see the GCC 12 note on
// temporary awaiters); sender must emit exactly once and outlive the wait.
template <typename Sender, typename Signal, typename Start>
struct NextSignal {
    Sender* sender;
    Signal signal;
    Start start;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        QObject::connect(
            sender, signal, sender, [handle] { core::resumeLater(handle); },
            Qt::SingleShotConnection);
        start();
    }
    void await_resume() const noexcept {}
};

template <typename Sender, typename Signal, typename Start>
NextSignal<Sender, Signal, Start> nextSignal(Sender* sender, Signal signal, Start start) {
    static_assert(std::is_trivially_destructible_v<NextSignal<Sender, Signal, Start>>);
    return {sender, signal, start};
}

template <typename Sender, typename Signal>
auto nextSignal(Sender* sender, Signal signal) {
    return nextSignal(sender, signal, [] {});
}

}  // namespace trelva::core
