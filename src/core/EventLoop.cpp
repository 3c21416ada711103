/*
 * Queues a callable on the application object, so it runs in that object's thread.
 */
#include "EventLoop.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace trelva::core {

void postToEventLoop(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace trelva::core
