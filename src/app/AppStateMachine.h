#pragma once

#include <qcorotask.h>

#include <QObject>
#include <memory>

#include "AppPhase.h"

namespace trelva::app {

struct AppServices;

// The only owner of the application phase. snapshot() is an immutable value replaced on each
// change; snapshotChanged is emitted synchronously (direct connections) after each set().
class AppStateMachine : public QObject {
    Q_OBJECT

public:
    explicit AppStateMachine(AppServices& services, QObject* parent = nullptr);

    std::shared_ptr<const AppPhase> snapshot() const { return m_phase; }
    void set(AppPhase phase);

    // Loads what the terminal knows and settles in a phase; never fails.
    QCoro::Task<> boot();

    AppServices& services() const { return m_services; }

Q_SIGNALS:
    void snapshotChanged();

private:
    AppServices& m_services;
    std::shared_ptr<const AppPhase> m_phase = std::make_shared<const AppPhase>();
};

}  // namespace trelva::app
