#pragma once

#include <QString>
#include <optional>

#include "ApiFailure.h"
#include "domain/Operations.h"

namespace trelva::core {
class Clock;
class IdFactory;
}  // namespace trelva::core

namespace trelva::backoffice {

class StateDatabase;
class Ledger;
struct Caller;

// A simulated tax authority that authorises every NFC-e: model 65, series 1, numbers that
// grow by one, access keys with their check digit, a protocol and the QR code address.
class FiscalService {
public:
    FiscalService(StateDatabase& database, Ledger& ledger, const core::Clock& clock,
                  core::IdFactory& ids);

    // The sale's document, issued on first call. Contingency notes carry emission type 9.
    domain::FiscalDocument issue(const QString& saleId, domain::FiscalMode mode);
    void cancel(const QString& saleId);

    // The terminal's request for the note of a sale it pushed.
    Outcome<domain::FiscalDocument> emitNfce(const Caller& caller, const QString& saleId);
    Outcome<domain::DocumentPage> documents(const Caller& caller, const QString& saleId);

private:
    std::optional<domain::FiscalDocument> find(const QString& saleId);
    void store(const domain::FiscalDocument& document);

    StateDatabase& m_database;
    Ledger& m_ledger;
    const core::Clock& m_clock;
    core::IdFactory& m_ids;
};

}  // namespace trelva::backoffice
