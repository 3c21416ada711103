#pragma once

#include <QString>
#include <optional>

#include "identity/TokenManager.h"

namespace trelva::sync {

// Pushes the outbox and pulls the catalogue while an operator is logged in. For now it only
// keeps who it runs for; the exchanges with the server join it later.
class SyncEngine {
public:
    void start(QString deviceId, identity::SessionOwner owner) {
        m_deviceId = std::move(deviceId);
        m_owner = std::move(owner);
    }
    void stop() {
        m_deviceId.clear();
        m_owner.reset();
    }

    bool running() const { return m_owner.has_value(); }
    const QString& deviceId() const { return m_deviceId; }
    const std::optional<identity::SessionOwner>& owner() const { return m_owner; }

private:
    QString m_deviceId;
    std::optional<identity::SessionOwner> m_owner;
};

}  // namespace trelva::sync
