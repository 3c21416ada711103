#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <expected>
#include <optional>

#include "domain/Enumerations.h"
#include "domain/EventPayloads.h"
#include "domain/FiscalDocument.h"
#include "domain/ValidationError.h"
#include "domain/Wire.h"

// The data of the terminal's ledger records that more than one layer reads, each read through
// its one typed reader here: the sale record (written by the sale service, counted by the cash
// register, shown and printed as the receipt) and the fiscal record (written at completion and
// by the fiscal service, counted at closing).
namespace trelva::domain {

// What the receipt shows of a cart line without the catalogue.
struct ReceiptLine {
    QString productId;
    QString name;
    QString sku;
    qint64 packFactor = 1;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("productId", r.productId, wire::string);
        io("name", r.name, wire::string);
        io("sku", r.sku, wire::string);
        io("packFactor", r.packFactor, wire::integer);
    }
    bool operator==(const ReceiptLine&) const = default;
};

// The data of a sale's ledger record: the sale as completed and everything the receipt needs,
// kept as sold.
struct SaleRecord {
    qint64 number = 0;  // the sale's number on this terminal, from 1
    SaleCompletedPayload sale;
    QList<ReceiptLine> lines;  // in the order of sale.items
    QString operatorName;
    QString storeName;
    QString terminalName;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("number", r.number, wire::intRange(1, wire::kMaxSafeInteger));
        io("sale", r.sale, wire::record<SaleCompletedPayload>);
        io("lines", r.lines, wire::arrayOf(wire::record<ReceiptLine>));
        io("operatorName", r.operatorName, wire::string);
        io("storeName", r.storeName, wire::string);
        io("terminalName", r.terminalName, wire::string);
    }
    static std::expected<SaleRecord, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<SaleRecord>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const SaleRecord&) const = default;
};

// The statuses of a fiscal record still waiting for its note: pending (a normal note not yet
// issued) and contingency_pending (issued offline, not yet transmitted).
inline constexpr std::array kWaitingFiscalStatuses{FiscalStatus::Pending,
                                                   FiscalStatus::ContingencyPending};
// Their names, as the ledger's status column holds them.
QStringList waitingFiscalStatusNames();

// The data of a sale's fiscal ledger record: how its NFC-e is issued and how far it got.
struct FiscalState {
    QString saleId;
    FiscalMode mode = FiscalMode::Normal;  // fixed at completion
    FiscalStatus status = FiscalStatus::Pending;
    std::optional<FiscalDocument> document;  // the last one the server sent
    // Why the last attempt did not finish: "rejected", "network", the server's error code in
    // lower case, or "unknown"; null after an answer that is not a rejection.
    std::optional<QString> error;

    // The state a sale starts with: contingency_pending in contingency mode, else pending.
    static FiscalState initial(const QString& saleId, FiscalMode mode) {
        return {saleId, mode,
                mode == FiscalMode::Contingency ? FiscalStatus::ContingencyPending
                                                : FiscalStatus::Pending,
                std::nullopt, std::nullopt};
    }
    bool waiting() const;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("saleId", r.saleId, wire::string);
        io("mode", r.mode, wire::oneOf<FiscalMode>);
        io("status", r.status, wire::oneOf<FiscalStatus>);
        io("document", r.document, wire::nullWhenMissing(wire::record<FiscalDocument>));
        io("error", r.error, wire::nullWhenMissing(wire::string));
    }
    static std::expected<FiscalState, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<FiscalState>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const FiscalState&) const = default;
};

// The id of a sale's fiscal ledger record.
inline QString fiscalRecordId(const QString& saleId) {
    return QStringLiteral("fiscal:") + saleId;
}

}  // namespace trelva::domain
