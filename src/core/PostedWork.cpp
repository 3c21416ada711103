#include "PostedWork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>

namespace trelva::core {

void finishPostedWork() {
    // Work still running on a worker (a catalogue snapshot being ordered) posts its outcome when
    // it ends: wait for it, so that the rounds below deliver it and its waiter unwinds too.
    QThreadPool::globalInstance()->waitForDone();
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace trelva::core
