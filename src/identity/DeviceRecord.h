/*
 * Defines the device record and its JSON form. fields() lists each stored key once with its member
 * and its check, and both fromJson() and toJson() build on that list, so reading and writing stay
 * in step.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <expected>

#include "domain/ValidationError.h"
#include "domain/Wire.h"

namespace trelva::identity {

// Secure-store key of the device record.
inline constexpr QLatin1StringView kDeviceKey{"device"};

// The terminal's identity as the server gave it at pairing, kept only in the secure store.
struct DeviceRecord {
    QString deviceId;
    QString deviceSecret;
    QString tenantId;
    QString tenantName;
    QString storeId;
    QString storeName;
    QString terminalName;
    QString pairedAt;

    static constexpr domain::wire::Members members = domain::wire::Members::Open;
    // The type of r is deduced, so a const record can be written and a mutable one filled. The
    // keys are the stored format: after a rename, a record saved earlier no longer has its value
    // under the expected key.
    static void fields(auto& io, auto& r) {
        namespace wire = domain::wire;
        io("deviceId", r.deviceId, wire::uuid);
        io("deviceSecret", r.deviceSecret, wire::stringLength(1, 256));
        io("tenantId", r.tenantId, wire::uuid);
        io("tenantName", r.tenantName, wire::string);
        io("storeId", r.storeId, wire::uuid);
        io("storeName", r.storeName, wire::string);
        io("terminalName", r.terminalName, wire::string);
        io("pairedAt", r.pairedAt, wire::timestamp);
    }
    static std::expected<DeviceRecord, domain::ValidationError> fromJson(const QJsonValue& json) {
        return domain::wire::decode<DeviceRecord>(json);
    }
    QJsonObject toJson() const { return domain::wire::writeRecord(*this); }
    bool operator==(const DeviceRecord&) const = default;
};

}  // namespace trelva::identity
