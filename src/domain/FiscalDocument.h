/*
 * Models the fiscal document of a sale as the server sends it, with one field list for decoding
 * and writing. FiscalState stores the latest one inside the sale's fiscal ledger record, so
 * changes to the list also affect records already saved.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>

#include "domain/ValidationError.h"
#include "domain/Wire.h"

namespace trelva::domain {

// An NFC-e as the server reports it.
struct FiscalDocument {
    // Model 65 is the NFC-e; the field list accepts no other number.
    static constexpr qint64 kNfceModel = 65;

    QString id;
    QString saleId;
    qint64 model = kNfceModel;
    qint64 series = 0;
    qint64 number = 0;
    QString accessKey;  // 44 digits
    FiscalStatus status = FiscalStatus::Pending;
    std::optional<QString> protocol;
    std::optional<QString> qrCodeUrl;
    std::optional<QString> rejectionReason;
    QString issuedAt;

    // Open, unlike the event payloads, which are declared Closed.
    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("saleId", r.saleId, wire::uuid);
        io("model", r.model, wire::exactly(wire::integer, kNfceModel));
        io("series", r.series, wire::integer);
        io("number", r.number, wire::integer);
        // CheckedString takes a yes-or-no test, so the key is kept as received, whereas the
        // NormalizedString used for a CPF may rewrite its text.
        io("accessKey", r.accessKey, wire::CheckedString{isAccessKey, wire::codes::invalidFormat});
        io("status", r.status, wire::oneOf<FiscalStatus>);
        io("protocol", r.protocol, wire::orNull(wire::string));
        io("qrCodeUrl", r.qrCodeUrl, wire::orNull(wire::string));
        io("rejectionReason", r.rejectionReason, wire::orNull(wire::string));
        io("issuedAt", r.issuedAt, wire::timestamp);
    }
    static std::expected<FiscalDocument, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<FiscalDocument>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const FiscalDocument&) const = default;
};

}  // namespace trelva::domain
