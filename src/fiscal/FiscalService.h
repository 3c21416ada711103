#pragma once

#include <qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/Lifetime.h"
#include "core/Logger.h"
#include "core/SerialQueue.h"
#include "core/SingleFlight.h"
#include "domain/Enumerations.h"
#include "domain/FiscalDocument.h"
#include "domain/LedgerRecords.h"
#include "fiscal/ContingencyDeadline.h"
#include "storage/LedgerRecord.h"

namespace trelva::server {
class Endpoints;
class NetworkMonitor;
}  // namespace trelva::server
namespace trelva::identity {
class TokenManager;
}
namespace trelva::storage {
class LocalDatabase;
}
namespace trelva::sync {
class SyncEngine;
}

namespace trelva::fiscal {

using domain::FiscalState;

// Keeps each sale's NFC-e moving: decides at completion whether the note is asked for at once
// (normal) or left to the server to issue when the sale reaches it (contingency), asks the
// server for normal notes, and later picks up what became of pending and contingency ones.
// Failures never reach the operator: they are logged and left for the next reconcile.
class FiscalService : public QObject {
    Q_OBJECT

public:
    struct Services {
        storage::LocalDatabase& db;
        server::Endpoints& endpoints;
        identity::TokenManager& tokens;
        server::NetworkMonitor& network;
        sync::SyncEngine& sync;
        core::Logger& logger;
    };

    explicit FiscalService(Services services, QObject* parent = nullptr);

    // The mode for a sale completed now: normal only while the server is reachable and the
    // operator's server session is active.
    domain::FiscalMode mode() const;
    // The sale's fiscal state; none when there is no record or it does not read as one.
    QCoro::Task<std::optional<FiscalState>> state(QString saleId);
    // The fiscal states of these sales, in one read, by sale id; sales without a readable
    // record are missing.
    QCoro::Task<QHash<QString, FiscalState>> states(QStringList saleIds);
    // Asks the server for the sale's note, one emission at a time (named emitNote because Qt
    // reserves `emit`). None when the sale has no
    // readable fiscal record; a contingency or already authorised sale is returned unchanged.
    QCoro::Task<std::optional<FiscalState>> emitNote(QString saleId);
    // Retries the device's pending normal notes and checks its contingency ones, when back in
    // normal mode; the number of records whose status changed. One pass at a time: a call
    // while one runs shares its outcome.
    QCoro::Task<int> reconcile(QString deviceId);
    // The device's records still waiting for a note (pending or contingency_pending).
    QCoro::Task<int> pendingCount(QString deviceId);
    // The device's notes issued in contingency and not yet transmitted, with the oldest's
    // issue time (its fiscal record's time, the sale's completion).
    QCoro::Task<ContingencyBacklog> contingencyBacklog(QString deviceId);
    // Tells the watchers that a fiscal record of the device was written elsewhere: the sale
    // service writes each sale's first one.
    void recordWritten(const QString& deviceId) { Q_EMIT recordsChanged(deviceId); }

Q_SIGNALS:
    // A fiscal record of the device was written: an emission's or a reconcile's outcome, or
    // a completed sale's first record.
    void recordsChanged(const QString& deviceId);

private:
    // A fiscal record as stored: its envelope, kept for writing it back, and its state.
    struct StoredState {
        storage::LedgerRecord envelope;
        FiscalState state;
    };

    QCoro::Task<std::optional<FiscalState>> emitNoteInTurn(QString saleId);
    QCoro::Task<int> reconcileOnce(QString deviceId);
    QCoro::Task<domain::FiscalDocument> attemptEmission(QString saleId);
    QCoro::Task<bool> checkTransmission(StoredState stored);
    QCoro::Task<std::optional<StoredState>> readStored(QString saleId);
    QCoro::Task<> store(storage::LedgerRecord envelope, FiscalState state);

    Services m_services;
    core::SerialQueue m_emissions;
    core::SingleFlight<int> m_reconciles;
    core::LifetimeGuard m_lifetime;
};

// How a fiscal record is read from a ledger record; none for another kind or damaged data.
std::optional<FiscalState> readFiscalState(const storage::LedgerRecord& record);

}  // namespace trelva::fiscal
