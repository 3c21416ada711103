#include "storage/DatabaseThread.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QCoreApplication>

#include "storage/Connection.h"
#include "storage/StorageError.h"

namespace trelva::storage {

namespace {

// After these failures the connection may be unusable; the next job reopens the file.
bool dropsConnection(int extendedCode) {
    switch (extendedCode & 0xff) {
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_CANTOPEN:
            return true;
        default:
            return false;
    }
}

StorageError closedError() {
    return StorageError(QStringLiteral("closed"),
                        QStringLiteral("the database was closed before the operation ran"));
}

}  // namespace

DatabaseThread::DatabaseThread(Opener opener)
    : m_opener(std::move(opener)), m_owner(std::make_unique<QObject>()) {
    m_thread = std::thread([this] { loop(); });
}

DatabaseThread::~DatabaseThread() {
    stop();
    // Outcomes whose delivery was posted to m_owner would be dropped with it: they go to the
    // application's loop instead, on this same thread. Without an application nothing is left
    // to resume them.
    std::vector<Completion> undelivered;
    {
        std::lock_guard lock(m_mutex);
        undelivered.swap(m_finished);
    }
    if (!undelivered.empty() && QCoreApplication::instance() != nullptr) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [undelivered = std::move(undelivered)] {
                for (const auto& completion : undelivered) {
                    completion->settle();
                }
            },
            Qt::QueuedConnection);
    }
}

void DatabaseThread::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (!m_thread.joinable()) {
        return;
    }
    m_thread.join();
    std::deque<Job> unrun;
    {
        std::lock_guard lock(m_mutex);
        unrun.swap(m_jobs);
    }
    for (auto& job : unrun) {
        job.completion->error = std::make_exception_ptr(closedError());
        complete(std::move(job.completion));
    }
}

QCoro::Task<> DatabaseThread::closeConnection() {
    auto completion = std::make_shared<core::CrossThreadCompletion>();
    submit({}, completion);
    co_await core::CrossThreadWait{completion.get()};
    if (completion->error) {
        std::rethrow_exception(completion->error);
    }
}

void DatabaseThread::submit(std::function<void(Connection&)> work, Completion completion) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_jobs.push_back(Job{std::move(work), std::move(completion)});
            m_wake.notify_one();
            return;
        }
    }
    // Settled at once: the caller does not suspend.
    completion->error = std::make_exception_ptr(closedError());
    completion->done = true;
}

void DatabaseThread::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                break;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        execute(job);
        complete(std::move(job.completion));
    }
    m_connection.reset();
}

void DatabaseThread::execute(Job& job) {
    if (!job.work) {
        m_connection.reset();
        return;
    }
    try {
        if (!m_connection) {
            m_connection = m_opener();
        }
        job.work(*m_connection);
    } catch (const SQLite::Exception& error) {
        if (dropsConnection(error.getExtendedErrorCode())) {
            m_connection.reset();
        }
        job.completion->error = std::make_exception_ptr(StorageError::fromEngine(error));
    } catch (...) {
        job.completion->error = std::current_exception();
    }
}

// On either thread. One posted delivery serves every outcome finished before it runs.
void DatabaseThread::complete(Completion completion) {
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        m_finished.push_back(std::move(completion));
        first = m_finished.size() == 1;
    }
    if (first) {
        QMetaObject::invokeMethod(
            m_owner.get(), [this] { deliver(); }, Qt::QueuedConnection);
    }
}

// On the creating thread. A resumed waiter may submit more jobs, or even destroy this object:
// nothing here is touched after the first settle().
void DatabaseThread::deliver() {
    std::vector<Completion> finished;
    {
        std::lock_guard lock(m_mutex);
        finished.swap(m_finished);
    }
    for (const auto& completion : finished) {
        completion->settle();
    }
}

}  // namespace trelva::storage
