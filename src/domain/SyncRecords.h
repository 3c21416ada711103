#pragma once

#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>

#include "domain/ValidationError.h"
#include "domain/Wire.h"

namespace trelva::domain {

// One outbox event as a push carries it. The payload is checked against its type's layout
// when the event is built (see EventPayloads.h); here it is any object.
struct WireEvent {
    static constexpr qint64 kSchemaVersion = 1;

    QString id;
    QString type;
    qint64 schemaVersion = kSchemaVersion;
    QString clientTs;
    QJsonObject payload;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("type", r.type, wire::CheckedString{isValidEventTypeName, wire::codes::invalidFormat});
        io("schemaVersion", r.schemaVersion, wire::intRange(1, 1'000));
        io("clientTs", r.clientTs, wire::timestamp);
        io("payload", r.payload, wire::object);
    }
    static std::expected<WireEvent, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<WireEvent>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const WireEvent&) const = default;
};

// One change of the catalogue pull; `data` is stored as it came and validated where used.
struct PullChange {
    PullEntity entity = PullEntity::Product;
    QString entityId;
    PullOp op = PullOp::Upsert;
    std::optional<QJsonObject> data;
    QString changedAt;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("entity", r.entity, wire::oneOf<PullEntity>);
        io("entityId", r.entityId, wire::uuid);
        io("op", r.op, wire::oneOf<PullOp>);
        io("data", r.data, wire::orNull(wire::object));
        io("changedAt", r.changedAt, wire::timestamp);
    }
    static std::expected<PullChange, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<PullChange>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const PullChange&) const = default;
};

}  // namespace trelva::domain
