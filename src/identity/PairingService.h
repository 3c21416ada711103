#pragma once

#include <qcorotask.h>

#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "domain/Enumerations.h"
#include "identity/DeviceRecord.h"

namespace trelva::core {
class Clock;
}
namespace trelva::storage {
class LocalDatabase;
}
namespace trelva::server {
class Endpoints;
}

namespace trelva::identity {

class DeviceStore;

// What the pairing screen hands over, as typed.
struct PairingInput {
    QString code;
    QString name;
    // Absent: the current server address is kept.
    std::optional<QString> serverUrl;
};

enum class PairingField { Code, Name, ServerUrl };

// The input once checked: the normalised code, the trimmed name and the normalised address.
struct CheckedPairingInput {
    QString code;
    QString name;
    std::optional<QString> serverUrl;
};

// The checked input, or the failing fields in the order code, name, serverUrl.
std::variant<CheckedPairingInput, QList<PairingField>> checkPairingInput(const PairingInput& input);

namespace pairing {
struct Success {};
struct ValidationFailure {
    QList<PairingField> fields;
};
struct ApiFailure {
    domain::ErrorCode code;
    std::optional<qint64> retryAfterMs;
};
struct NetworkFailure {};
}  // namespace pairing

using PairingResult = std::variant<pairing::Success, pairing::ValidationFailure,
                                   pairing::ApiFailure, pairing::NetworkFailure>;

// Asks the server for a device identity and keeps it as the device record.
class PairingService {
public:
    PairingService(server::Endpoints& endpoints, DeviceStore& devices,
                   storage::LocalDatabase& database, QString appVersion, QString platformName,
                   const core::Clock& clock);

    // code: normalised; name: trimmed. The local caches of a former store are cleared before
    // the new record is saved; a refused pairing clears and saves nothing.
    QCoro::Task<DeviceRecord> pair(QString code, QString name);

private:
    server::Endpoints& m_endpoints;
    DeviceStore& m_devices;
    storage::LocalDatabase& m_database;
    QString m_appVersion;
    QString m_platformName;
    const core::Clock& m_clock;
};

}  // namespace trelva::identity
