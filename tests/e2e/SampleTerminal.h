/*
 * Builds fixed identity values in memory: a paired device, a cashier and a supervisor. Both people
 * come from one helper that completes their user ids, and they differ in permissions as well as in
 * name and role. Each call returns a new value, so callers share no state.
 */
#pragma once

#include "domain/SessionRecords.h"
#include "identity/DeviceRecord.h"

namespace trelva::testing {

// The paired terminal and the people of the screen captures and the access-screen tests.

inline identity::DeviceRecord sampleDevice() {
    // The store id and name are repeated in sceneSession() of the screen captures; change them
    // together.
    return {.deviceId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"),
            .deviceSecret = QString(40, QLatin1Char('s')),
            .tenantId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c"),
            .tenantName = QStringLiteral("Empório"),
            .storeId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5d"),
            .storeName = QStringLiteral("Empório Centro"),
            .terminalName = QStringLiteral("Caixa 03"),
            .pairedAt = QStringLiteral("2024-05-01T12:00:00.000Z")};
}

// The suffix must be four hex digits to complete the UUID's last group: "4a60" gives 0c1d2e3f4a60.
inline domain::OperatorInfo sampleOperator(QString userIdSuffix, QString name, QString roleName,
                                           QList<QString> permissions = {}) {
    return {.userId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f") + userIdSuffix,
            .name = std::move(name),
            .roleName = std::move(roleName),
            .permissions = std::move(permissions)};
}

// A cashier without approval rights.
inline domain::OperatorInfo sampleCashier() {
    // Permissions stay empty; prepareCashDesk() lists the cash ones itself.
    return sampleOperator(QStringLiteral("4a60"), QStringLiteral("Ana Souza"),
                          QStringLiteral("Operador"));
}

// A supervisor who may approve discounts.
inline domain::OperatorInfo sampleSupervisor() {
    return sampleOperator(QStringLiteral("4a61"), QStringLiteral("Bruna Lima"),
                          QStringLiteral("Supervisor"), {QStringLiteral("sale:discount_override")});
}

}  // namespace trelva::testing
