#pragma once

#include <QByteArray>
#include <QHash>
#include <QUrlQuery>
#include <optional>

#include "ApiFailure.h"
#include "EventRules.h"
#include "domain/Operations.h"

namespace trelva::core {
class Clock;
}

namespace trelva::backoffice {

class StateDatabase;
class CatalogStore;
class IdentityService;
class FiscalService;
class Ledger;
struct Caller;
struct OperatorAccount;

// The terminal's push of outbox events and pull of catalogue changes.
class SyncService {
public:
    static constexpr int kDefaultPullLimit = 200;
    static constexpr int kMaxPullLimit = 500;
    static constexpr qsizetype kMaxCursorLength = 256;

    SyncService(StateDatabase& database, CatalogStore& catalog, IdentityService& identity,
                Ledger& ledger, FiscalService& fiscal, const core::Clock& clock);

    // Every event is answered as accepted, duplicate or rejected with its reason; a request
    // that is not a list of 1 to 500 addressable events is refused as a whole.
    Outcome<domain::PushAnswer> push(const Caller& caller, const QByteArray& body);
    // The pull answer as JSON text, assembled from the stored changes.
    Outcome<QByteArray> pull(const QUrlQuery& query);

private:
    std::optional<rules::Rejection> apply(const Caller& caller, const domain::WireEvent& event);
    std::optional<rules::Rejection> applyCashOpened(const Caller& caller,
                                                    const domain::WireEvent& event);
    std::optional<rules::Rejection> applyCashMovement(const Caller& caller,
                                                      const domain::WireEvent& event);
    std::optional<rules::Rejection> applyCashClosed(const Caller& caller,
                                                    const domain::WireEvent& event);
    std::optional<rules::Rejection> applySaleCompleted(const Caller& caller,
                                                       const domain::WireEvent& event);
    std::optional<rules::Rejection> applySaleCanceled(const Caller& caller,
                                                      const domain::WireEvent& event);
    std::optional<rules::Rejection> applyHeartbeat(const Caller& caller,
                                                   const domain::WireEvent& event);

    // The operator named in an event must work in this store and hold the permission.
    std::optional<rules::Rejection> checkOperator(const std::optional<QString>& userId,
                                                  QStringView permission);
    // A supervisor's approval counts only when he holds the permission.
    std::optional<rules::Rejection> checkApprover(const QString& userId, QStringView permission);
    std::optional<rules::Rejection> checkOpenSession(const Caller& caller,
                                                     const QString& cashSessionId);
    bool operatorMay(const std::optional<QString>& userId, QStringView permission);
    // The operator's permissions; none for an unknown or missing operator.
    QStringList permissionsOf(const std::optional<QString>& userId);
    // Looked up once per push: a batch names the same few operators, products and settings.
    const domain::StoreSettings& settings();
    std::optional<OperatorAccount> account(const QString& userId);
    std::optional<domain::Unit> unitOf(const QString& productId);

    StateDatabase& m_database;
    CatalogStore& m_catalog;
    IdentityService& m_identity;
    Ledger& m_ledger;
    FiscalService& m_fiscal;
    const core::Clock& m_clock;
    std::optional<domain::StoreSettings> m_settings;
    QHash<QString, std::optional<OperatorAccount>> m_accounts;
    QHash<QString, std::optional<domain::Unit>> m_units;
};

}  // namespace trelva::backoffice
