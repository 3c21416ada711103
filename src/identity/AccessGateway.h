#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "identity/ApprovalService.h"
#include "identity/DeviceRecord.h"
#include "identity/LoginResult.h"
#include "identity/PairingService.h"

namespace trelva::core {
class Logger;
}
namespace trelva::server {
class NetworkMonitor;
}

namespace trelva::identity {

// What the access screens (pairing, operator login, supervisor approval) need from the running
// terminal: the actions that may change its phase, the facts they show, and where they log. The
// application implements it over its phase machine and services; the screens' models take only
// this, so identity never reaches up into the application.
class AccessGateway : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    using QObject::QObject;

    // Failures a screen shows are results; anything else is thrown.
    virtual QCoro::Task<PairingResult> pair(PairingInput input) = 0;
    virtual QCoro::Task<LoginResult> login(LoginInput input) = 0;
    virtual QCoro::Task<ApprovalResult> approve(ApprovalRequest request) = 0;

    // The device record of the current phase, while it carries one.
    virtual std::optional<DeviceRecord> device() const = 0;
    // The back office's current base address.
    virtual QString serverUrl() const = 0;
    virtual server::NetworkMonitor& network() const = 0;
    virtual core::Logger& logger() const = 0;

Q_SIGNALS:
    // The phase changed, and with it possibly the device record.
    void deviceChanged();
};

}  // namespace trelva::identity
