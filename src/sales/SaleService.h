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
#include "domain/LedgerRecords.h"
#include "domain/StoreRecords.h"
#include "sales/Cart.h"
#include "sales/Payments.h"
#include "storage/LocalDatabase.h"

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

struct FinalizeResult {
    QString saleId;
    bool created = false;  // false: the sale was already stored
    domain::FiscalMode fiscalMode = domain::FiscalMode::Contingency;
    bool operator==(const FinalizeResult&) const = default;
};

struct Receipt {
    domain::SaleRecord snapshot;
    std::optional<domain::FiscalState> fiscal;
};

// A sale of a cash session as its list shows it: the sale record and its fiscal state.
struct SessionSale {
    QString saleId;
    domain::SaleRecord record;
    std::optional<domain::FiscalState> fiscal;
};
// One page of a session's sales, newest first; `next` is where the following page starts,
// none after the last.
struct SessionSalesPage {
    QList<SessionSale> sales;
    std::optional<storage::LedgerPosition> next;
};

// The sale record for a cart and its payments, completed at completedAt; pure. Throws
// SaleError for a sale the operator must change, sync::InvalidEventError for a record beyond
// the sale's layout.
domain::SaleCompletedPayload buildSale(const FinalizeRequest& request, domain::FiscalMode mode,
                                       const domain::SettingsValues& settings,
                                       const QString& completedAt);

// The sale's ledger record, what the receipt keeps of a completed sale: the sale, its number and
// the names on the request (line names from the cart, in the order of the sale's items).
domain::SaleRecord saleRecordOf(const FinalizeRequest& request, domain::SaleCompletedPayload sale,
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
    // One at a time. Throws SaleError or cash::CashError for a refusal; nothing is written then.
    QCoro::Task<FinalizeResult> finalize(FinalizeRequest request);
    // None when there is no readable sale record.
    QCoro::Task<std::optional<Receipt>> receipt(QString saleId);
    // Up to limit of the session's sales, newest first, from `after` (none: the newest); a
    // sale record that does not read is left out, but the page still moves past it.
    QCoro::Task<SessionSalesPage> sessionSales(QString deviceId, QString sessionId, int limit,
                                               std::optional<storage::LedgerPosition> after);

private:
    QCoro::Task<FinalizeResult> finalizeInTurn(FinalizeRequest request);

    Services m_services;
    core::SerialQueue m_serialize;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::sales
