#include "PostedWork.h"

#include <QCoreApplication>
#include <QEvent>

namespace trelva::core {

void finishPostedWork() {
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace trelva::core
