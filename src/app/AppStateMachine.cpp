/*
 * Moves the terminal between the booting, unpaired, login and sale phases and runs the service
 * calls each move needs. boot() chooses the first phase, pairing leads to login, login to sale,
 * logout back to login, and a revocation leads to unpaired from wherever the machine stands. The
 * operations are coroutines, so another one can change the phase while they wait. Login and logout
 * therefore remember the phase they started from and move on only if it is still the current one.
 */
#include "AppStateMachine.h"

#include "AppServices.h"
#include "core/Logger.h"
#include "domain/DomainValues.h"
#include "identity/AuthService.h"
#include "identity/DeviceStore.h"
#include "identity/OfflineCredentialVault.h"
#include "identity/TokenManager.h"
#include "server/ApiError.h"
#include "server/NetworkMonitor.h"
#include "server/ServerAddress.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

namespace trelva::app {

QString phaseNameText(AppPhase::Name name) {
    switch (name) {
        case AppPhase::Name::Booting:
            return QStringLiteral("booting");
        case AppPhase::Name::Unpaired:
            return QStringLiteral("unpaired");
        case AppPhase::Name::Login:
            return QStringLiteral("login");
        case AppPhase::Name::Sale:
            return QStringLiteral("sale");
    }
    return {};
}

QString noticeText(AppPhase::Notice notice) {
    return notice == AppPhase::Notice::Revoked ? QStringLiteral("revoked")
                                               : QStringLiteral("not_recognized");
}

AppStateMachine::AppStateMachine(AppServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

// Even an equal phase gets a new object, which is what makes pointer comparison a reliable sign of
// change. Directly connected slots run before this returns, so whatever they read must be up to
// date before the call.
void AppStateMachine::set(AppPhase phase) {
    m_phase = std::make_shared<const AppPhase>(std::move(phase));
    Q_EMIT snapshotChanged();
}

void AppStateMachine::probeNetworkNow() {
    // Not awaited: the badge follows the monitor's snapshot when the probe ends.
    m_services.platform.network->checkNow();
}

QCoro::Task<> AppStateMachine::boot() {
    // Comes before the monitor starts and the settings load, so that the stored address is in
    // place for what follows.
    co_await server::restoreServerAddress(*m_services.platform.db, *m_services.server,
                                          *m_services.logger);
    try {
        m_services.platform.network->start();
        co_await m_services.settings->load();
        auto device = co_await m_services.devices->load();
        set(device ? AppPhase::login(std::move(*device)) : AppPhase::unpaired());
    } catch (const std::exception& error) {
        m_services.logger->error(QStringLiteral("falha ao iniciar; exigindo novo pareamento"),
                                 core::reasonContext(error));
        set(AppPhase::unpaired());
    }
}

// Bad input returns here with its list of fields, before the server address is touched or a
// request is made.
QCoro::Task<identity::PairingResult> AppStateMachine::pair(identity::PairingInput input) {
    auto checked = identity::checkPairingInput(input);
    if (auto* fields = std::get_if<QList<identity::PairingField>>(&checked)) {
        co_return identity::pairing::ValidationFailure{*fields};
    }
    auto valid = std::get<identity::CheckedPairingInput>(std::move(checked));
    co_return co_await pairChecked(std::move(valid));
}

QCoro::Task<identity::PairingResult> AppStateMachine::pairChecked(
    identity::CheckedPairingInput input) {
    auto& address = *m_services.server;
    const QString previous = address.url();
    if (input.serverUrl) {
        // The pairing request has to go to the new server, so the shared address changes first;
        // each failing path below puts the previous one back.
        address.set(*input.serverUrl);
    }
    std::optional<identity::DeviceRecord> device;
    // Preset for the network case, so that handler needs only to start a probe; an API error
    // replaces it.
    identity::PairingResult failure = identity::pairing::NetworkFailure{};
    try {
        device = co_await m_services.pairing->pair(input.code, input.name);
    } catch (const server::ApiError& error) {
        failure = identity::pairing::ApiFailure{error.code(), error.retryAfterMs()};
    } catch (const server::NetworkError&) {
        probeNetworkNow();
    } catch (...) {
        address.set(previous);
        throw;
    }
    if (!device) {
        address.set(previous);
        co_return failure;
    }
    try {
        co_await server::saveServerAddress(*m_services.platform.db, address.url());
    } catch (const std::exception& error) {
        // The pairing has already succeeded by now, so a failed save is only logged and the
        // address stays in use in memory.
        m_services.logger->warn(QStringLiteral("não foi possível guardar o endereço do servidor"),
                                core::reasonContext(error));
    }
    // Cleared before the phase changes, so that listeners don't find the settings of an earlier
    // pairing.
    m_services.settings->clear();
    set(AppPhase::login(std::move(*device)));
    probeNetworkNow();
    co_return identity::pairing::Success{};
}

QCoro::Task<identity::LoginResult> AppStateMachine::login(identity::LoginInput input) {
    // Holding the phase value keeps it alive, so "unchanged" is a plain identity comparison.
    const auto started = m_phase;
    // Copied because input is moved into the call below, and both the session owner and the late
    // clean-up need the code.
    const QString typedCode = input.operatorCode;
    auto result = co_await m_services.auth->login(std::move(input));
    if (m_phase == started) {
        const auto* success = std::get_if<identity::login::Success>(&result);
        if (success && started->name == AppPhase::Name::Login && started->device) {
            // The engine starts before the phase changes, so listeners of the sale phase find it
            // already started for this operator.
            m_services.sync->start(started->device->deviceId,
                                   identity::SessionOwner{typedCode, success->operatorInfo.userId});
            set(AppPhase::sale(*started->device, *success));
        } else if (std::holds_alternative<identity::login::UnpairedFailure>(result)) {
            set(AppPhase::unpaired());
        }
    } else if (m_phase->name == AppPhase::Name::Unpaired &&
               std::holds_alternative<identity::login::Success>(result)) {
        // The terminal lost its pairing while the server was answering: the session and the
        // offline credential this login just stored belong to the revoked pairing and must not
        // outlive it into the next one.
        co_await forgetLateLogin(typedCode);
    }
    co_return result;
}

QCoro::Task<> AppStateMachine::forgetLateLogin(QString operatorCode) {
    co_await m_services.tokens->clear();
    const auto code = domain::normalizeOperatorCode(operatorCode);
    try {
        // Uses the normalized form of the code, or the typed text when it can't be normalized.
        co_await m_services.offline->remove(code.value_or(operatorCode));
    } catch (const std::exception& error) {
        m_services.logger->error(
            QStringLiteral("não foi possível apagar a credencial offline após a revogação"),
            core::reasonContext(error));
    }
}

QCoro::Task<> AppStateMachine::logout() {
    const auto started = m_phase;
    if (started->name != AppPhase::Name::Sale || !started->device) {
        co_return;
    }
    // Stopped before the session ends, so the engine isn't left running while logout is awaited.
    stopSyncEngine();
    co_await m_services.auth->logout();
    // If a revocation came in during the wait, the phase is already Unpaired; setting Login here
    // would bring the forgotten device back.
    if (m_phase == started) {
        set(AppPhase::login(*started->device));
    }
}

void AppStateMachine::switchOperator() {
    // The returned task is dropped: the coroutine starts at once and runs on unattended, so it
    // must catch its own exceptions.
    runSwitchOperator();
}

QCoro::Task<> AppStateMachine::runSwitchOperator() {
    try {
        co_await logout();
    } catch (const std::exception& error) {
        m_services.logger->error(QStringLiteral("falha ao trocar de operador"),
                                 core::reasonContext(error));
    }
}

void AppStateMachine::stopSyncEngine() {
    m_services.sync->stop();
}

QCoro::Task<> AppStateMachine::handleDeviceRevoked(AppPhase::Notice reason) {
    return m_revocation.run([this, reason] { return revoke(reason); });
}

// The phase changes before the first wait, so a login or logout still in progress sees a different
// phase when it resumes. Tokens and device records are cleared in separate try blocks, so a
// failure in one doesn't skip the other.
QCoro::Task<> AppStateMachine::revoke(AppPhase::Notice reason) {
    stopSyncEngine();
    set(AppPhase::unpaired(reason));
    try {
        co_await m_services.tokens->clear();
    } catch (const std::exception& error) {
        m_services.logger->error(QStringLiteral("falha ao descartar tokens na revogação"),
                                 core::reasonContext(error));
    }
    try {
        co_await m_services.devices->wipe();
    } catch (const std::exception& error) {
        m_services.logger->error(QStringLiteral("limpeza incompleta na revogação do dispositivo"),
                                 core::reasonContext(error));
    }
    m_services.settings->clear();
}

}  // namespace trelva::app
