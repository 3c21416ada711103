/*
 * Offers QML a time text that follows both the clock and the chosen zone, running on its own clock
 * and timers or on those passed in.
 */
#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <memory>

#include "core/Clock.h"
#include "core/Timers.h"

namespace trelva::app {

// The top bar's clock: the current time in a time zone (core::formatStoreTime), redrawn every
// 15 seconds.
class TopBarClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString timeZone READ timeZone WRITE setTimeZone NOTIFY timeZoneChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    // The text can lag behind the clock by about this long.
    static constexpr qint64 kRedrawMs = 15'000;

    explicit TopBarClock(QObject* parent = nullptr);
    TopBarClock(const core::Clock& clock, core::Timers& timers, QObject* parent = nullptr);
    ~TopBarClock() override;

    QString timeZone() const { return m_timeZone; }
    void setTimeZone(const QString& zone);
    QString text() const { return m_text; }

Q_SIGNALS:
    void timeZoneChanged();
    void textChanged();

private:
    void redraw();
    void schedule();

    // Declared before the references, since members are initialised in this order and the
    // references bind to these objects. Both stay null when the clock and timers are passed in,
    // which must then outlive this object.
    std::unique_ptr<core::Clock> m_ownClock;
    std::unique_ptr<core::Timers> m_ownTimers;
    const core::Clock& m_clock;
    core::Timers& m_timers;
    core::Timers::TimerId m_timer = 0;
    QString m_timeZone;
    QString m_text;
};

}  // namespace trelva::app
