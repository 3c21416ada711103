/*
 * Forwards the access screens' calls to the phase machine and the shared services. It keeps no
 * copy of their state, and as both are held by reference they must outlive it.
 */
#include "app/TerminalAccess.h"

#include "app/AppServices.h"
#include "app/AppStateMachine.h"
#include "server/ServerAddress.h"

namespace trelva::app {

TerminalAccess::TerminalAccess(AppStateMachine& machine, AppServices& services, QObject* parent)
    : identity::AccessGateway(parent), m_machine(machine), m_services(services) {
    // The direct connection relays the signal inside the machine's own emit. Any snapshot change
    // is passed on, even one that leaves the device as it was.
    connect(&machine, &AppStateMachine::snapshotChanged, this, &AccessGateway::deviceChanged,
            Qt::DirectConnection);
}

QCoro::Task<identity::PairingResult> TerminalAccess::pair(identity::PairingInput input) {
    // Hands back the machine's own task instead of awaiting it, so no second coroutine is needed.
    return m_machine.pair(std::move(input));
}

QCoro::Task<identity::LoginResult> TerminalAccess::login(identity::LoginInput input) {
    return m_machine.login(std::move(input));
}

QCoro::Task<identity::ApprovalResult> TerminalAccess::approve(identity::ApprovalRequest request) {
    return m_services.approvals->approve(std::move(request));
}

std::optional<identity::DeviceRecord> TerminalAccess::device() const {
    return m_machine.snapshot()->device;
}

QString TerminalAccess::serverUrl() const {
    return m_services.server->url();
}

server::NetworkMonitor& TerminalAccess::network() const {
    return *m_services.platform.network;
}

core::Logger& TerminalAccess::logger() const {
    return *m_services.logger;
}

}  // namespace trelva::app
