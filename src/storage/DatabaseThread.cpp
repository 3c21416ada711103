#include "storage/DatabaseThread.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <chrono>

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

}  // namespace

DatabaseThread::DatabaseThread(Opener opener)
    : m_opener(std::move(opener)), m_owner(std::make_unique<QObject>()) {
    m_thread = std::thread([this] { loop(); });
}

DatabaseThread::~DatabaseThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

QCoro::Task<> DatabaseThread::closeConnection() {
    auto completion = std::make_shared<core::CrossThreadCompletion>();
    submit({}, completion);
    co_await core::CrossThreadWait{completion.get()};
}

void DatabaseThread::submit(std::function<void(Connection&)> work,
                            std::shared_ptr<core::CrossThreadCompletion> completion) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(work), std::move(completion)});
        m_queued.store(m_jobs.size(), std::memory_order_relaxed);
    }
    m_wake.notify_one();
}

void DatabaseThread::loop() {
    for (;;) {
        lingerForWork();
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                break;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_queued.store(m_jobs.size(), std::memory_order_relaxed);
        }
        execute(job);
        complete(job.completion);
    }
    m_connection.reset();
}

// A caller often submits its next job as soon as the previous result reaches it (a scanned
// code's product, then its prices). Staying awake a moment before sleeping spares that job the
// thread wake-up, which is most of a short read's latency.
void DatabaseThread::lingerForWork() const {
    constexpr auto linger = std::chrono::microseconds(250);
    const auto until = std::chrono::steady_clock::now() + linger;
    while (m_queued.load(std::memory_order_relaxed) == 0 &&
           !m_stopping.load(std::memory_order_relaxed) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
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

void DatabaseThread::complete(const std::shared_ptr<core::CrossThreadCompletion>& completion) {
    completion->finish();
    QMetaObject::invokeMethod(
        m_owner.get(), [completion] { completion->settle(); }, Qt::QueuedConnection);
}

}  // namespace trelva::storage
