#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "domain/Enumerations.h"
#include "domain/FiscalDocument.h"
#include "domain/Wire.h"

namespace trelva::fiscal {

// The data of a sale's fiscal ledger record: how its NFC-e is issued and how far it got.
struct FiscalState {
    QString saleId;
    domain::FiscalMode mode = domain::FiscalMode::Normal;  // fixed at completion
    domain::FiscalStatus status = domain::FiscalStatus::Pending;
    std::optional<domain::FiscalDocument> document;  // the last one the server sent
    // Why the last attempt did not finish: "rejected", "network", the server's error code in
    // lower case, or "unknown"; null after an answer that is not a rejection.
    std::optional<QString> error;

    // The state a sale starts with: contingency_pending in contingency mode, else pending.
    static FiscalState initial(const QString& saleId, domain::FiscalMode mode) {
        return {saleId, mode,
                mode == domain::FiscalMode::Contingency ? domain::FiscalStatus::ContingencyPending
                                                        : domain::FiscalStatus::Pending,
                std::nullopt, std::nullopt};
    }

    static constexpr domain::wire::Members members = domain::wire::Members::Open;
    static void fields(auto& io, auto& r) {
        namespace wire = domain::wire;
        io("saleId", r.saleId, wire::string);
        io("mode", r.mode, wire::oneOf<domain::FiscalMode>);
        io("status", r.status, wire::oneOf<domain::FiscalStatus>);
        io("document", r.document, wire::nullWhenMissing(wire::record<domain::FiscalDocument>));
        io("error", r.error, wire::nullWhenMissing(wire::string));
    }
    static std::optional<FiscalState> fromJson(const QJsonObject& json) {
        auto state = domain::wire::decode<FiscalState>(json);
        return state ? std::optional(std::move(*state)) : std::nullopt;
    }
    QJsonObject toJson() const { return domain::wire::writeRecord(*this); }
    bool operator==(const FiscalState&) const = default;
};

// The id of a sale's fiscal ledger record.
inline QString fiscalRecordId(const QString& saleId) {
    return QStringLiteral("fiscal:") + saleId;
}

}  // namespace trelva::fiscal
