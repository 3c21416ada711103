#pragma once

#include <qcorotask.h>

#include <QObject>
#include <memory>

#include "AppPhase.h"
#include "core/SingleFlight.h"
#include "identity/LoginResult.h"
#include "identity/PairingService.h"

namespace trelva::app {

struct AppServices;

// The only owner of the application phase. snapshot() is an immutable value replaced on each
// change; snapshotChanged is emitted synchronously (direct connections) after each set(). QML
// never sees it: the screens act through the models the shell composes.
class AppStateMachine : public QObject {
    Q_OBJECT

public:
    explicit AppStateMachine(AppServices& services, QObject* parent = nullptr);

    std::shared_ptr<const AppPhase> snapshot() const { return m_phase; }
    void set(AppPhase phase);

    // Loads what the terminal knows and settles in a phase; never fails.
    QCoro::Task<> boot();
    // Pairs the terminal with the store of the given code, on the given server (or the current
    // one). Failures the screen shows are results; anything else is thrown after the previous
    // server address has been put back.
    QCoro::Task<identity::PairingResult> pair(identity::PairingInput input);
    // Logs an operator in; only a result for the unchanged phase moves it (to Sale on success
    // in Login, to Unpaired when the device record is unusable). The result comes back always.
    QCoro::Task<identity::LoginResult> login(identity::LoginInput input);
    // Only in Sale: stops the sync engine, ends the session and returns to Login.
    QCoro::Task<> logout();
    // The switch-operator action (F12): starts logout without waiting; failures are logged.
    Q_INVOKABLE void switchOperator();
    // Forgets the device and every secret; a call while one runs joins it (its reason is
    // dropped). Never fails: each step's failure is logged and the next step still runs.
    QCoro::Task<> handleDeviceRevoked(AppPhase::Notice reason = AppPhase::Notice::Revoked);
    bool revoking() const { return m_revocation.running(); }

Q_SIGNALS:
    void snapshotChanged();

private:
    QCoro::Task<identity::PairingResult> pairChecked(identity::CheckedPairingInput input);
    QCoro::Task<> revoke(AppPhase::Notice reason);
    QCoro::Task<> forgetLateLogin(QString operatorCode);
    QCoro::Task<> runSwitchOperator();
    void stopSyncEngine();
    void probeNetworkNow();

    AppServices& m_services;
    std::shared_ptr<const AppPhase> m_phase = std::make_shared<const AppPhase>();
    core::SingleFlight<void> m_revocation;
};

}  // namespace trelva::app
