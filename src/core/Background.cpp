#include "Background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace trelva::core::detail {

void startOnWorker(std::function<void()> job, std::shared_ptr<CrossThreadCompletion> completion) {
    // Read here, on the calling thread, never on the worker: the application clears it while it
    // is being destroyed. The object itself stays valid for the worker, because its destructor
    // waits for the global pool's workers before it finishes; an outcome posted that late is
    // never delivered, since no event loop is left to resume on.
    QObject* const application = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([job = std::move(job), completion, application]() mutable {
        job();
        job = nullptr;  // the work's captures go now, on the worker
        QMetaObject::invokeMethod(
            application, [completion] { completion->settle(); }, Qt::QueuedConnection);
    });
}

}  // namespace trelva::core::detail
