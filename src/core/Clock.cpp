/*
 * Supplies the current time from the system clock, which can step back.
 */
#include "Clock.h"

#include <QDateTime>

namespace trelva::core {

qint64 SystemClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace trelva::core
