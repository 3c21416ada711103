#pragma once

#include <qcorotask.h>

namespace trelva::core {

// Work started and not awaited: it runs to its end on its own and its outcome is its own to
// log. Naming the call makes a dropped task a choice, not an oversight.
inline void detach(QCoro::Task<> task) {
    Q_UNUSED(task);
}

}  // namespace trelva::core
