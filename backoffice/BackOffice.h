#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "ApiFailure.h"
#include "CatalogEditor.h"
#include "CatalogStore.h"
#include "FaultInjector.h"
#include "FiscalService.h"
#include "HttpMessage.h"
#include "IdentityService.h"
#include "Ledger.h"
#include "StateDatabase.h"
#include "SyncService.h"

namespace trelva::core {
class Clock;
class Random;
class IdFactory;
}  // namespace trelva::core

namespace trelva::backoffice {

struct BackOfficeOptions {
    QString stateFolder;  // empty: in memory
    QString adminToken;   // required by every /admin/ call
    IdentityOptions identity;
};

// The back office behind the HTTP server: routes each request to its operation and turns
// failures into problem details. Administration answers only on loopback, with the admin
// token as bearer.
class BackOffice {
public:
    BackOffice(BackOfficeOptions options, const core::Clock& clock, core::Random& random,
               core::IdFactory& ids);

    HttpReply handle(const HttpRequest& request);

    StateDatabase& database() { return m_database; }
    IdentityService& identity() { return m_identity; }
    CatalogEditor& editor() { return m_editor; }
    CatalogStore& catalog() { return m_catalog; }
    FaultInjector& faults() { return m_faults; }
    const core::Clock& clock() const { return m_clock; }
    // Told of every request as it arrives, before any fault (tests watch the traffic).
    void watchRequests(std::function<void(const HttpRequest&)> watcher) {
        m_watcher = std::move(watcher);
    }

private:
    Outcome<HttpReply> route(const HttpRequest& request);
    Outcome<HttpReply> routeAdmin(const HttpRequest& request);
    Outcome<HttpReply> bootstrap(const Caller& caller);

    BackOfficeOptions m_options;
    const core::Clock& m_clock;
    core::IdFactory& m_ids;
    StateDatabase m_database;
    CatalogStore m_catalog;
    Ledger m_ledger;
    IdentityService m_identity;
    FiscalService m_fiscal;
    SyncService m_sync;
    CatalogEditor m_editor;
    FaultInjector m_faults;
    std::function<void(const HttpRequest&)> m_watcher;
};

}  // namespace trelva::backoffice
