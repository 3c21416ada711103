#pragma once

#include <qcorotask.h>

#include <QLatin1StringView>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace trelva::core {

// Thrown into a coroutine whose owner was destroyed while it waited, so that it unwinds without
// touching the owner again. Deliberately not a std::exception: handlers of ordinary failures
// use their service (its logger, its state), which is gone.
struct Cancelled {
    static constexpr QLatin1StringView code{"cancelled"};
};

// Whether the owner of a LifetimeGuard still exists; safe to copy to and test from anywhere.
class LifetimeToken {
public:
    explicit LifetimeToken(std::weak_ptr<const char> alive) : m_alive(std::move(alive)) {}
    bool ended() const { return m_alive.expired(); }
    void throwIfEnded() const {
        if (ended()) {
            throw Cancelled{};
        }
    }

private:
    std::weak_ptr<const char> m_alive;
};

// The one way a service ends its pending work when it is destroyed. Its coroutines await
// anything they do not own (another service, the network, a thread) through guard(): when the
// awaited work settles after the service has gone, the coroutine gets Cancelled instead of the
// outcome, and unwinds without using `this`.
class LifetimeGuard {
public:
    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    LifetimeToken token() const { return LifetimeToken(m_alive); }

    template <typename T>
    QCoro::Task<T> guard(QCoro::Task<T> task) const {
        return guarded<T>(token(), std::move(task));
    }

private:
    template <typename T>
    static QCoro::Task<T> guarded(LifetimeToken token, QCoro::Task<T> task) {
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value.emplace();
            } else {
                value.emplace(co_await std::move(task));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        token.throwIfEnded();
        if (failure) {
            std::rethrow_exception(failure);
        }
        if constexpr (!std::is_void_v<T>) {
            co_return std::move(*value);
        }
    }

    std::shared_ptr<const char> m_alive = std::make_shared<const char>();
};

}  // namespace trelva::core
