#include "Background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSaveFile>
#include <QThreadPool>

namespace trelva::core {

namespace detail {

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

}  // namespace detail

QCoro::Task<std::expected<void, QString>> saveFileInBackground(QString path, QByteArray bytes) {
    return runInBackground([path, bytes]() -> std::expected<void, QString> {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            return std::unexpected(file.errorString());
        }
        return {};
    });
}

}  // namespace trelva::core
