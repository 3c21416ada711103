#pragma once

#include <QString>
#include <optional>

#include "domain/EventPayloads.h"

namespace trelva::backoffice {

class StateDatabase;

// What the back office has recorded from pushed events: events by id, cash sessions with the
// money that went through each payment method, movements and sales.
class Ledger {
public:
    explicit Ledger(StateDatabase& database) : m_database(database) {}

    struct CashSession {
        QString deviceId;
        qint64 openingCents = 0;
        bool closed = false;
    };
    struct Sale {
        QString deviceId;
        domain::FiscalMode fiscalMode = domain::FiscalMode::Normal;
    };

    bool hasEvent(const QString& eventId);
    void recordEvent(const QString& eventId, const QString& deviceId, const QString& type,
                     const QString& clientTs, const QByteArray& payload, qint64 receivedAt);

    std::optional<CashSession> cashSession(const QString& id);
    void openCashSession(const QString& id, const QString& deviceId, qint64 openingCents);
    void closeCashSession(const QString& id);
    // The opening float plus every flow, per method.
    domain::PaymentMethodAmounts expected(const QString& cashSessionId);
    void addFlow(const QString& sourceId, const QString& cashSessionId,
                 domain::PaymentMethod method, qint64 cents);

    bool hasMovement(const QString& id);
    void recordMovement(const QString& id, const QString& cashSessionId);

    std::optional<Sale> sale(const QString& id);
    void recordSale(const QString& id, const QString& deviceId, const QString& cashSessionId,
                    domain::FiscalMode mode, qint64 totalCents);
    void cancelSale(const QString& id);

private:
    StateDatabase& m_database;
};

}  // namespace trelva::backoffice
