#pragma once

#include <qcorotask.h>

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace trelva::core {

// One-shot timers. Owners re-arm them; a cancelled or fired id is forgotten.
class Timers {
public:
    using TimerId = quint64;
    virtual ~Timers() = default;
    virtual TimerId start(qint64 delayMs, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;
    // Cancels the timer id holds, if any (0 is none), and leaves 0 there.
    void disarm(TimerId& id);

    // Suspends the caller for delayMs on these timers.
    QCoro::Task<> sleep(qint64 delayMs);
};

class QtTimers final : public Timers {
public:
    QtTimers();
    ~QtTimers() override;
    TimerId start(qint64 delayMs, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    TimerId m_nextId = 1;
    std::map<TimerId, std::unique_ptr<QTimer>> m_timers;
};

}  // namespace trelva::core
