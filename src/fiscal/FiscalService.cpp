/*
 * Keeps the fiscal state of each sale in the local ledger and moves it forward with the server's
 * answers. A note in normal mode is emitted through a sync followed by the emission request, while
 * a contingency note is only looked up to see whether its status has moved on. reconcile walks the
 * waiting records of a terminal and sends each down one of those two paths. Both end in store,
 * which commits the record and then emits recordsChanged, the signal that makes listeners read
 * again.
 */
#include "fiscal/FiscalService.h"

#include <QJsonObject>
#include <QStringList>

#include "core/Timestamp.h"
#include "identity/TokenManager.h"
#include "server/ApiError.h"
#include "server/Endpoints.h"
#include "server/NetworkMonitor.h"
#include "storage/LocalDatabase.h"
#include "sync/SyncEngine.h"

namespace trelva::fiscal {

namespace {

QJsonObject reason(const QString& text) {
    return {{QStringLiteral("reason"), text}};
}

QString serverCode(const server::ApiError& error) {
    return QString(domain::enumName(error.code()));
}

// Why an emission did not finish, as the fiscal record keeps it.
QString emissionFailureReason(const std::exception& error) {
    if (const auto* refusal = dynamic_cast<const server::ApiError*>(&error)) {
        // A server refusal is kept as its own code in lower case, so a Conflict stays
        // distinguishable from the fixed words used below.
        return serverCode(*refusal).toLower();
    }
    if (dynamic_cast<const server::NetworkError*>(&error) != nullptr) {
        return QStringLiteral("network");
    }
    return QStringLiteral("unknown");
}

// Tells the one refusal worth a second attempt from the other failures in emitNoteInTurn.
bool isConflict(const std::exception& error) {
    const auto* refusal = dynamic_cast<const server::ApiError*>(&error);
    return refusal != nullptr && refusal->code() == domain::ErrorCode::Conflict;
}

// The state after the server answered with a document.
FiscalState answered(FiscalState state, domain::FiscalDocument document) {
    // The status is read before the document is moved away below. Any answer other than a
    // rejection also clears an error left by an earlier attempt.
    state.status = document.status;
    state.error = document.status == domain::FiscalStatus::Rejected
                      ? std::optional(QStringLiteral("rejected"))
                      : std::nullopt;
    state.document = std::move(document);
    return state;
}

}  // namespace

// Yields nothing both for a record of another kind and for fiscal data that does not parse, so
// callers skip either case alike.
std::optional<FiscalState> readFiscalState(const storage::LedgerRecord& record) {
    if (record.kind != storage::ledger_kinds::fiscal) {
        return std::nullopt;
    }
    auto state = FiscalState::fromJson(record.data);
    return state ? std::optional(std::move(*state)) : std::nullopt;
}

FiscalService::FiscalService(Services services, QObject* parent)
    : QObject(parent), m_services(services) {}

// Computed afresh on each call, since either input can change between two sales. Normal needs both
// a reachable cloud and an active session; losing one of them is enough for contingency.
domain::FiscalMode FiscalService::mode() const {
    const bool reachable = m_services.network.snapshot().cloudReachable;
    const bool sessionActive = m_services.tokens.state() == identity::TokenState::Active;
    return reachable && sessionActive ? domain::FiscalMode::Normal
                                      : domain::FiscalMode::Contingency;
}

QCoro::Task<std::optional<FiscalState>> FiscalService::state(QString saleId) {
    auto stored = co_await readStored(std::move(saleId));
    if (!stored) {
        co_return std::nullopt;
    }
    co_return std::move(stored->state);
}

QCoro::Task<QHash<QString, FiscalState>> FiscalService::states(QStringList saleIds) {
    QStringList ids;
    ids.reserve(saleIds.size());
    for (const auto& saleId : saleIds) {
        ids.append(domain::fiscalRecordId(saleId));
    }
    const auto records = co_await m_lifetime.guard(m_services.db.ledgerGetMany(std::move(ids)));
    QHash<QString, FiscalState> states;
    for (const auto& json : records) {
        const auto envelope = storage::LedgerRecord::fromJson(json);
        // Sales with no readable fiscal record are simply absent from the result, so a caller must
        // not expect one entry per id asked for.
        if (auto state = envelope ? readFiscalState(*envelope) : std::nullopt) {
            states.insert(state->saleId, std::move(*state));
        }
    }
    co_return states;
}

// Goes through m_emissions rather than calling emitNoteInTurn directly; reconcile takes this same
// way in, so its emissions and a caller's are coordinated in one place.
QCoro::Task<std::optional<FiscalState>> FiscalService::emitNote(QString saleId) {
    return m_emissions.run([this, saleId = std::move(saleId)] { return emitNoteInTurn(saleId); });
}

QCoro::Task<std::optional<FiscalState>> FiscalService::emitNoteInTurn(QString saleId) {
    auto stored = co_await readStored(saleId);
    if (!stored) {
        co_return std::nullopt;
    }
    const FiscalState& current = stored->state;
    const bool authorized =
        current.document && current.document->status == domain::FiscalStatus::Authorized;
    // Contingency notes and notes already authorized come back unchanged, with no server request
    // and no write. This makes it harmless to ask again for a finished note.
    if (current.mode != domain::FiscalMode::Normal || authorized) {
        co_return FiscalState(current);
    }

    std::optional<domain::FiscalDocument> document;
    std::optional<QString> failure;
    // A CONFLICT usually means the sale had not reached the server yet: one more whole
    // attempt, with its own sync cycle, gives it the chance to arrive.
    for (int attempt = 1; attempt <= 2 && !document; ++attempt) {
        // Success ends the loop through its condition, and a failure other than a conflict ends it
        // through the break. Only a conflict on attempt 1 leads to attempt 2; a second conflict
        // leaves the loop with its reason in failure.
        try {
            document = co_await attemptEmission(saleId);
        } catch (const std::exception& error) {
            failure = emissionFailureReason(error);
            if (!isConflict(error)) {
                break;
            }
        }
    }

    // Starts from the stored state, so a failed attempt changes only the status and the error and
    // keeps the rest. If the first attempt failed and the second succeeded, document decides and
    // the old failure is ignored.
    FiscalState next = current;
    if (document) {
        next = answered(std::move(next), std::move(*document));
    } else {
        m_services.logger.warn(QStringLiteral("emissão da NFC-e pendente"), reason(*failure));
        // Pending in normal mode is what reconcileOnce looks for, so the emission is tried again
        // on a later reconcile.
        next.status = domain::FiscalStatus::Pending;
        next.error = failure;
    }
    co_await store(stored->envelope, next);
    co_return next;
}

// An exception from either step reaches emitNoteInTurn, so a failed sync counts as a failed
// attempt and the note is not requested.
QCoro::Task<domain::FiscalDocument> FiscalService::attemptEmission(QString saleId) {
    // The sale.completed event must reach the server before the note is asked for.
    co_await m_lifetime.guard(m_services.sync.syncNow());
    co_return co_await m_lifetime.guard(m_services.endpoints.emitNfce(saleId));
}

QCoro::Task<int> FiscalService::reconcile(QString deviceId) {
    return m_reconciles.run(
        [this, deviceId = std::move(deviceId)] { return reconcileOnce(deviceId); });
}

QCoro::Task<int> FiscalService::reconcileOnce(QString deviceId) {
    // Outside normal mode there is no point in asking the server, so the waiting records stay
    // untouched. The mode is checked once, before the loop; a connection lost midway shows up as
    // failures of the single notes.
    if (mode() != domain::FiscalMode::Normal) {
        co_return 0;
    }
    const auto records = co_await m_lifetime.guard(m_services.db.ledgerListWithStatus(
        deviceId, QString(storage::ledger_kinds::fiscal), domain::waitingFiscalStatusNames()));
    int changed = 0;
    for (const auto& json : records) {
        const auto envelope = storage::LedgerRecord::fromJson(json);
        const auto state = envelope ? readFiscalState(*envelope) : std::nullopt;
        // One unreadable record is passed over, so it cannot hold up the others.
        if (!state) {
            continue;
        }
        if (state->mode == domain::FiscalMode::Normal &&
            state->status == domain::FiscalStatus::Pending) {
            const auto result = co_await emitNote(state->saleId);
            // Counts a note that left Pending, whatever it became: a rejection counts just as an
            // authorization does.
            changed += result && result->status != domain::FiscalStatus::Pending ? 1 : 0;
        } else if (state->mode == domain::FiscalMode::Contingency &&
                   state->status == domain::FiscalStatus::ContingencyPending) {
            StoredState stored{*envelope, *state};
            changed += co_await checkTransmission(std::move(stored)) ? 1 : 0;
        }
    }
    co_return changed;
}

// Returns true only when the server lists the note with a status other than ContingencyPending and
// that outcome has been stored. A failed request is logged and leaves the record as it was, for a
// later reconcile to check.
QCoro::Task<bool> FiscalService::checkTransmission(StoredState stored) {
    std::optional<domain::FiscalDocument> listed;
    try {
        auto page =
            co_await m_lifetime.guard(m_services.endpoints.fiscalDocuments(stored.state.saleId));
        if (!page.items.isEmpty()) {
            listed = std::move(page.items.first());
        }
    } catch (const server::ApiError& error) {
        m_services.logger.warn(QStringLiteral("não foi possível conferir a contingência"),
                               reason(serverCode(error)));
        co_return false;
    } catch (const std::exception&) {
        m_services.logger.warn(QStringLiteral("não foi possível conferir a contingência"),
                               reason(QStringLiteral("rede")));
        co_return false;
    }
    // An empty list and a note still pending are both no news: nothing is written, so no
    // recordsChanged is emitted.
    if (!listed || listed->status == domain::FiscalStatus::ContingencyPending) {
        co_return false;
    }
    FiscalState next = stored.state;
    next.status = listed->status;
    next.document = std::move(*listed);
    next.error.reset();
    co_await store(std::move(stored.envelope), std::move(next));
    co_return true;
}

QCoro::Task<int> FiscalService::pendingCount(QString deviceId) {
    const auto records = co_await m_lifetime.guard(m_services.db.ledgerListWithStatus(
        std::move(deviceId), QString(storage::ledger_kinds::fiscal),
        domain::waitingFiscalStatusNames()));
    // Counts the records as the ledger returns them, without parsing, so one that cannot be read
    // is included here although reconcileOnce skips it.
    co_return static_cast<int>(records.size());
}

QCoro::Task<ContingencyBacklog> FiscalService::contingencyBacklog(QString deviceId) {
    // Narrower than pendingCount: only the ContingencyPending status is asked for, and the loop
    // below also requires contingency mode.
    const QStringList statuses{QString(domain::enumName(domain::FiscalStatus::ContingencyPending))};
    const auto records = co_await m_lifetime.guard(m_services.db.ledgerListWithStatus(
        std::move(deviceId), QString(storage::ledger_kinds::fiscal), statuses));
    ContingencyBacklog backlog;
    for (const auto& json : records) {
        const auto envelope = storage::LedgerRecord::fromJson(json);
        const auto state = envelope ? readFiscalState(*envelope) : std::nullopt;
        if (!state || state->mode != domain::FiscalMode::Contingency) {
            continue;
        }
        ++backlog.count;
        // A time that does not read still counts the note, but cannot be the oldest.
        const auto issuedAt = core::parseIsoUtc(envelope->at);
        // Keeps the minimum, as the earliest issue has the nearest deadline: with notes from 10:00
        // and 09:30 on the same day, 09:30 stays.
        if (issuedAt && (!backlog.oldestIssuedAtMs || *issuedAt < *backlog.oldestIssuedAtMs)) {
            backlog.oldestIssuedAtMs = issuedAt;
        }
    }
    co_return backlog;
}

QCoro::Task<std::optional<FiscalService::StoredState>> FiscalService::readStored(QString saleId) {
    const auto json =
        co_await m_lifetime.guard(m_services.db.ledgerGet(domain::fiscalRecordId(saleId)));
    if (!json) {
        co_return std::nullopt;
    }
    // The envelope is kept beside the parsed state because store writes the whole ledger record
    // back, replacing only its data.
    auto envelope = storage::LedgerRecord::fromJson(*json);
    auto state = envelope ? readFiscalState(*envelope) : std::nullopt;
    if (!state) {
        co_return std::nullopt;
    }
    co_return StoredState{std::move(*envelope), std::move(*state)};
}

QCoro::Task<> FiscalService::store(storage::LedgerRecord envelope, FiscalState state) {
    envelope.data = state.toJson();
    const QString deviceId = envelope.deviceId;
    storage::LedgerCommit commit;
    commit.records.append(envelope.toJson());
    co_await m_lifetime.guard(m_services.db.ledgerCommit(std::move(commit)));
    // Emitted only after the commit has succeeded, so a listener that reads at once finds the new
    // state; a commit that throws emits nothing.
    Q_EMIT recordsChanged(deviceId);
}

}  // namespace trelva::fiscal
