#pragma once

#include <qcorotask.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "cash/CashSession.h"
#include "core/Lifetime.h"
#include "core/SerialQueue.h"
#include "domain/EventPayloads.h"
#include "domain/StoreRecords.h"
#include "domain/Wire.h"
#include "fiscal/FiscalState.h"
#include "sales/Cart.h"
#include "sales/Payments.h"

namespace trelva::core {
class Clock;
class IdFactory;
}  // namespace trelva::core
namespace trelva::storage {
class LocalDatabase;
}
namespace trelva::sync {
class Outbox;
class SettingsStore;
class SyncEngine;
}  // namespace trelva::sync

namespace trelva::fiscal {
class FiscalService;
}  // namespace trelva::fiscal

namespace trelva::sales {

// What the payment screen hands over to complete a sale.
struct FinalizeRequest {
    QString saleId;
    QString deviceId;
    QString cashSessionId;
    cash::CashOperator operatorUser;  // the logged-in operator
    QString storeName;
    QString terminalName;
    Cart cart;
    QList<PaymentEntry> payments;
};

// What the receipt shows of a cart line without the catalogue.
struct ReceiptLine {
    QString productId;
    QString name;
    QString sku;
    qint64 packFactor = 1;

    static constexpr domain::wire::Members members = domain::wire::Members::Open;
    static void fields(auto& io, auto& r) {
        namespace wire = domain::wire;
        io("productId", r.productId, wire::string);
        io("name", r.name, wire::string);
        io("sku", r.sku, wire::string);
        io("packFactor", r.packFactor, wire::integer);
    }
    bool operator==(const ReceiptLine&) const = default;
};

// The data of a sale's ledger record: everything the receipt needs, kept as sold.
struct ReceiptSnapshot {
    qint64 number = 0;  // the sale's number on this terminal, from 1
    domain::SaleCompletedPayload sale;
    QList<ReceiptLine> lines;  // in the order of sale.items
    QString operatorName;
    QString storeName;
    QString terminalName;

    static constexpr domain::wire::Members members = domain::wire::Members::Open;
    static void fields(auto& io, auto& r) {
        namespace wire = domain::wire;
        io("number", r.number, wire::intRange(1, wire::kMaxSafeInteger));
        io("sale", r.sale, wire::record<domain::SaleCompletedPayload>);
        io("lines", r.lines, wire::arrayOf(wire::record<ReceiptLine>));
        io("operatorName", r.operatorName, wire::string);
        io("storeName", r.storeName, wire::string);
        io("terminalName", r.terminalName, wire::string);
    }
    static std::optional<ReceiptSnapshot> fromJson(const QJsonObject& json);
    QJsonObject toJson() const { return domain::wire::writeRecord(*this); }
    bool operator==(const ReceiptSnapshot&) const = default;
};

struct FinalizeResult {
    QString saleId;
    bool created = false;  // false: the sale was already stored
    domain::FiscalMode fiscalMode = domain::FiscalMode::Contingency;
    bool operator==(const FinalizeResult&) const = default;
};

struct Receipt {
    ReceiptSnapshot snapshot;
    std::optional<fiscal::FiscalState> fiscal;
};

// The sale record for a cart and its payments, completed at completedAt; pure. Throws
// cash::SalesError for a sale the operator must change, sync::InvalidEventError for a record
// beyond the sale's layout.
domain::SaleCompletedPayload buildSale(const FinalizeRequest& request, domain::FiscalMode mode,
                                       const domain::SettingsValues& settings,
                                       const QString& completedAt);

// What the receipt keeps of a completed sale: the record, its number and the names on the
// request (line names from the cart, in the order of the sale's items).
ReceiptSnapshot receiptSnapshot(const FinalizeRequest& request, domain::SaleCompletedPayload sale,
                                qint64 number);

// Turns the cart and its payments into a completed sale: the sale record, its fiscal record
// and its sale.completed event are stored in one transaction, once per sale id, with or
// without the server.
class SaleService {
public:
    struct Services {
        storage::LocalDatabase& db;
        sync::Outbox& outbox;
        sync::SettingsStore& settings;
        fiscal::FiscalService& fiscal;
        sync::SyncEngine& sync;
        const core::Clock& clock;
        core::IdFactory& ids;
    };
    explicit SaleService(Services services) : m_services(services) {}

    // A UUIDv7: kept by the screen for every retry of the same sale.
    QString newSaleId();
    domain::SaleCompletedPayload buildSale(const FinalizeRequest& request,
                                           domain::FiscalMode mode) const;
    // One at a time. Throws cash::SalesError for a refusal; nothing is written then.
    QCoro::Task<FinalizeResult> finalize(FinalizeRequest request);
    // None when there is no readable sale record.
    QCoro::Task<std::optional<Receipt>> receipt(QString saleId);

private:
    QCoro::Task<FinalizeResult> finalizeInTurn(FinalizeRequest request);

    Services m_services;
    core::SerialQueue m_serialize;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::sales
