#pragma once

#include "identity/AccessGateway.h"

namespace trelva::app {

class AppStateMachine;
struct AppServices;

// The access screens' view of the terminal: the phase machine's pairing and login, the
// approval service, and the shared services they show or log through.
class TerminalAccess final : public identity::AccessGateway {
    Q_OBJECT

public:
    TerminalAccess(AppStateMachine& machine, AppServices& services, QObject* parent = nullptr);

    QCoro::Task<identity::PairingResult> pair(identity::PairingInput input) override;
    QCoro::Task<identity::LoginResult> login(identity::LoginInput input) override;
    QCoro::Task<identity::ApprovalResult> approve(identity::ApprovalRequest request) override;
    std::optional<identity::DeviceRecord> device() const override;
    QString serverUrl() const override;
    server::NetworkMonitor& network() const override;
    core::Logger& logger() const override;

private:
    AppStateMachine& m_machine;
    AppServices& m_services;
};

}  // namespace trelva::app
