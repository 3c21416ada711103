#include "Background.h"

#include <QCoreApplication>
#include <QThreadPool>

#include "EventLoop.h"

namespace trelva::core::detail {

void startOnWorker(std::function<void()> job, std::shared_ptr<CrossThreadCompletion> completion) {
    // The global pool is waited for and deleted by QCoreApplication's destructor, so no worker
    // outlives the application.
    QThreadPool::globalInstance()->start([job = std::move(job), completion]() mutable {
        job();
        job = nullptr;  // the work's captures go now, on the worker
        completion->finish();
        // While the application is being torn down there is no loop left to resume on.
        if (QCoreApplication::instance() == nullptr) {
            return;
        }
        postToEventLoop([completion] { completion->settle(); });
    });
}

}  // namespace trelva::core::detail
