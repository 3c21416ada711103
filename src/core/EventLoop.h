#pragma once

#include <coroutine>
#include <functional>

namespace trelva::core {

// Runs fn on the next turn of the application's event loop, after the current call stack ends.
void postToEventLoop(std::function<void()> fn);

// Resumes a suspended coroutine on the next turn of the event loop, so that the code that
// released it finishes first and deep resumption chains cannot build up.
inline void resumeLater(std::coroutine_handle<> handle) {
    postToEventLoop([handle] { handle.resume(); });
}

}  // namespace trelva::core
