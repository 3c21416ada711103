#pragma once

#include <qcorotask.h>

#include <QObject>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/CrossThreadOutcome.h"

namespace trelva::storage {

class Connection;

// Owns one SQLite connection on a thread of its own. Jobs run there one at a time, in
// submission order; the awaiting coroutine resumes on the thread that created this object, so
// the main thread never waits on the disk. The connection opens on the first job (and again
// after closeConnection() or after an I/O failure); an open failure fails that job only.
// Create it on a thread whose event loop runs until it is destroyed (the main thread).
class DatabaseThread {
public:
    using Opener = std::function<std::unique_ptr<Connection>()>;

    explicit DatabaseThread(Opener opener);
    // stop(), then the outcomes not yet delivered are posted to the application's event loop.
    ~DatabaseThread();
    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    // Runs job(connection) on the database thread. Engine failures arrive as StorageError;
    // other exceptions the job throws arrive unchanged; once stopped, StorageError "closed".
    template <typename T>
    QCoro::Task<T> run(std::function<T(Connection&)> job) {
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
        return core::awaitOutcome<T>(std::move(outcome));
    }

    // Closes the connection after the jobs submitted before; the next job opens it again.
    QCoro::Task<> closeConnection();

    // Lets the job under way finish and closes the connection; the jobs still queued, and any
    // submitted later, fail with StorageError "closed". Waits for the thread to end.
    void stop();

private:
    struct Job {
        std::function<void(Connection&)> work;  // empty: close the connection
        std::shared_ptr<core::CrossThreadCompletion> completion;
    };

    using Completion = std::shared_ptr<core::CrossThreadCompletion>;

    void submit(std::function<void(Connection&)> work, Completion completion);
    void loop();
    void execute(Job& job);
    void complete(Completion completion);
    void deliver();

    Opener m_opener;
    // Lives on the creating thread; deliver() runs there, posted to it.
    std::unique_ptr<QObject> m_owner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    // Outcomes written on the database thread and not yet handed to their waiters.
    std::vector<Completion> m_finished;
    bool m_stopping = false;
    std::unique_ptr<Connection> m_connection;  // touched only on the database thread
    std::thread m_thread;
};

}  // namespace trelva::storage
