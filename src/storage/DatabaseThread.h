#pragma once

#include <qcorotask.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

#include "core/CrossThreadOutcome.h"

namespace trelva::storage {

class Connection;

// Owns one SQLite connection on a thread of its own. Jobs run there one at a time, in
// submission order; the awaiting coroutine resumes on the thread that created this object, so
// the main thread never waits on the disk. The connection opens on the first job (and again
// after closeConnection() or after an I/O failure); an open failure fails that job only.
class DatabaseThread {
public:
    using Opener = std::function<std::unique_ptr<Connection>()>;

    explicit DatabaseThread(Opener opener);
    // Finishes the jobs already submitted, then closes the connection.
    ~DatabaseThread();
    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    // Runs job(connection) on the database thread. Engine failures arrive as StorageError;
    // other exceptions the job throws arrive unchanged. For a job expected to be short (a
    // lookup), the caller's thread watches for the result for up to spin before it sleeps: the
    // wake-up would cost about as much as the job.
    template <typename T>
    QCoro::Task<T> run(std::function<T(Connection&)> job, std::chrono::microseconds spin = {}) {
        // Not a coroutine itself: a closure passed by value into a coroutine inside a co_await
        // expression is destroyed twice by GCC 12.
        auto outcome = std::make_shared<core::CrossThreadOutcome<T>>();
        submit(
            [outcome, job = std::move(job)](Connection& connection) {
                if constexpr (std::is_void_v<T>) {
                    job(connection);
                    outcome->value.emplace();
                } else {
                    outcome->value.emplace(job(connection));
                }
            },
            outcome);
        return core::awaitOutcome<T>(std::move(outcome), spin);
    }

    // Closes the connection after the jobs submitted before; the next job opens it again.
    QCoro::Task<> closeConnection();

private:
    struct Job {
        std::function<void(Connection&)> work;  // empty: close the connection
        std::shared_ptr<core::CrossThreadCompletion> completion;
    };

    void submit(std::function<void(Connection&)> work,
                std::shared_ptr<core::CrossThreadCompletion> completion);
    void loop();
    void lingerForWork() const;
    void execute(Job& job);
    void complete(const std::shared_ptr<core::CrossThreadCompletion>& completion);

    Opener m_opener;
    std::unique_ptr<QObject> m_owner;  // lives on the creating thread; completions post to it
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::atomic<std::size_t> m_queued = 0;     // m_jobs.size(), readable without the lock
    std::atomic<bool> m_stopping = false;      // also read, without the lock, while lingering
    std::unique_ptr<Connection> m_connection;  // touched only on the database thread
    std::thread m_thread;
};

}  // namespace trelva::storage
