/*
 * Validates what the pairing screen collected and exchanges a pairing code for a device record.
 * checkPairingInput() is a pure check that needs no service; pair() expects values that have
 * already passed it. From there the order is fixed: ask the server, build the record, empty the
 * local caches, save the record.
 */
#include "PairingService.h"

#include "core/Clock.h"
#include "core/Timestamp.h"
#include "domain/DomainValues.h"
#include "identity/DeviceStore.h"
#include "server/Endpoints.h"
#include "server/ServerAddress.h"
#include "storage/LocalDatabase.h"

namespace trelva::identity {

// Runs all three checks before answering, so one attempt reports each failing field: a bad code
// and a bad address with a good name give {Code, ServerUrl}.
std::variant<CheckedPairingInput, QList<PairingField>> checkPairingInput(
    const PairingInput& input) {
    QList<PairingField> failing;
    const auto code = domain::normalizePairingCode(input.code);
    if (!code) {
        failing.append(PairingField::Code);
    }
    const auto name = domain::checkText(input.name, domain::kTerminalNameLimits);
    if (!name) {
        failing.append(PairingField::Name);
    }
    std::optional<QString> serverUrl;
    // An absent address is not a failure and stays absent in the result; only a present one that
    // cannot be normalised is reported.
    if (input.serverUrl) {
        serverUrl = server::normalizeServerAddress(*input.serverUrl);
        if (!serverUrl) {
            failing.append(PairingField::ServerUrl);
        }
    }
    if (!failing.isEmpty()) {
        return failing;
    }
    // With failing empty, code and name are known to hold values; serverUrl may still be absent.
    return CheckedPairingInput{*code, *name, serverUrl};
}

PairingService::PairingService(server::Endpoints& endpoints, DeviceStore& devices,
                               storage::LocalDatabase& database, QString appVersion,
                               QString platformName, const core::Clock& clock)
    : m_endpoints(endpoints),
      m_devices(devices),
      m_database(database),
      m_appVersion(std::move(appVersion)),
      m_platformName(std::move(platformName)),
      m_clock(clock) {}

QCoro::Task<DeviceRecord> PairingService::pair(QString code, QString name) {
    // Named: no braced value inside a co_await (see docs/architecture.md).
    domain::PairingRequest request{.code = code,
                                   .name = name,
                                   .kind = domain::DeviceKind::Pdv,
                                   .platform = m_platformName,
                                   .appVersion = m_appVersion};
    // An exception from this wait leaves before the caches or the record are touched.
    const auto answer = co_await m_endpoints.pairDevice(std::move(request));
    // The terminal name is the one passed in, not part of the server's answer, and pairedAt is the
    // local clock's time after that answer.
    DeviceRecord record{.deviceId = answer.deviceId,
                        .deviceSecret = answer.deviceSecret,
                        .tenantId = answer.tenantId,
                        .tenantName = answer.tenantName,
                        .storeId = answer.storeId,
                        .storeName = answer.storeName,
                        .terminalName = name.trimmed(),
                        .pairedAt = core::toIsoUtc(m_clock.nowMs())};
    // Nothing of a former store may survive into the new pairing.
    co_await m_database.clearCaches();
    // Saved last: if clearing throws, no new record is written beside old caches.
    co_await m_devices.save(record);
    co_return record;
}

}  // namespace trelva::identity
