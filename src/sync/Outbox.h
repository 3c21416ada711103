#pragma once

#include <qcorotask.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <stdexcept>

#include "core/Clock.h"
#include "core/IdFactory.h"
#include "domain/EventPayloads.h"
#include "domain/SyncRecords.h"
#include "domain/ValidationError.h"
#include "storage/LocalDatabase.h"

namespace trelva::sync {

// One outbox record as stored: id, deviceId, type, schemaVersion, clientTs, payload, status
// (pending, sent, rejected), createdAt, sentAt, error, once acknowledged acknowledgedAt and
// acknowledgedBy, and once exported for support (an earlier pairing's event) exportedAt.
using OutboxEvent = QJsonObject;

// The counts operators see. Telemetry (the heartbeat) is counted apart from business events.
struct OutboxSummary {
    int pending = 0;
    int telemetryPending = 0;
    int rejected = 0;  // not yet acknowledged
    int sent = 0;
    // Pending business events of an earlier pairing of this till (another terminal id) not yet
    // exported: never sent by this pairing, never deleted; kept for a support person.
    int earlierPairings = 0;
    bool operator==(const OutboxSummary&) const = default;
};

// An event whose type is unknown or whose payload breaks its type's layout; nothing was written.
class InvalidEventError : public std::invalid_argument {
public:
    explicit InvalidEventError(domain::ValidationError error);
    const domain::ValidationError& error() const { return m_error; }

private:
    domain::ValidationError m_error;
};

inline constexpr int kMaxBatchSize = 500;
inline constexpr qint64 kSentRetentionMs = 86'400'000;
inline constexpr QLatin1StringView kHeartbeatType{"device.heartbeat"};

// Event types that are not business records: left out of the pending count.
bool isTelemetryType(QStringView type);

inline constexpr qint64 kHourMs = 3'600'000;
// How long a business event may wait unsent, from its clientTs, before the operator is warned
// that a fiscal deadline is near. Types not listed (the heartbeat) never age.
struct AgingThreshold {
    QLatin1StringView type;
    qint64 ms;
};
inline constexpr std::array<AgingThreshold, 5> kAgingThresholds{{
    {QLatin1StringView("sale.completed"), 20 * kHourMs},
    {QLatin1StringView("sale.canceled"), 20 * kHourMs},
    {QLatin1StringView("cash.opened"), 144 * kHourMs},
    {QLatin1StringView("cash.movement"), 144 * kHourMs},
    {QLatin1StringView("cash.closed"), 144 * kHourMs},
}};

// Whether this pending event has waited at least its type's threshold at nowMs; an event
// whose clientTs does not parse never counts.
bool isAging(const OutboxEvent& event, qint64 nowMs);

// The durable queue of events on their way to the server. Only pending events change state,
// so an answer that arrives twice, or late, cannot change an event's fate.
class Outbox {
public:
    Outbox(storage::LocalDatabase& db, const core::Clock& clock, core::IdFactory& ids)
        : m_db(db), m_clock(clock), m_ids(ids) {}

    // A new pending event with its payload in normal form; throws InvalidEventError.
    OutboxEvent build(const QString& deviceId, const QString& type,
                      const QJsonObject& payload) const;
    QCoro::Task<OutboxEvent> enqueue(QString deviceId, QString type, QJsonObject payload);
    // Replaces the terminal's pending heartbeat, if any, with a new one in one transaction.
    QCoro::Task<OutboxEvent> enqueueHeartbeat(QString deviceId, domain::HeartbeatPayload payload);

    // Pending events of the terminal, oldest id first, at most kMaxBatchSize.
    QCoro::Task<QList<OutboxEvent>> nextBatch(QString deviceId, int limit = kMaxBatchSize);
    static domain::WireEvent toWire(const OutboxEvent& event);
    // What the push request's own check finds wrong with this event's wire form; none when it
    // may be sent.
    static std::optional<domain::ValidationError> checkWire(const OutboxEvent& event);

    QCoro::Task<> markSent(QStringList ids);
    QCoro::Task<> markRejected(QList<storage::OutboxRejection> entries);
    QCoro::Task<QList<OutboxEvent>> rejected(QString deviceId);
    QCoro::Task<> acknowledge(QStringList ids, storage::Acknowledger acknowledger);
    // Pending business events of earlier pairings of this till (any other terminal id), exported
    // or not, by terminal id, then id.
    QCoro::Task<QList<OutboxEvent>> earlierPairings(QString deviceId);
    // Marks these pending events exported for support (exportedAt, once): they stay pending and
    // kept, and leave the earlier-pairing count.
    QCoro::Task<> markExported(QStringList ids);
    QCoro::Task<OutboxSummary> summary(QString deviceId);
    // Whether any of the terminal's oldest kMaxBatchSize pending events is aging.
    QCoro::Task<bool> hasAgingPending(QString deviceId);
    // Deletes sent events (of every terminal) whose sentAt is older than maxAgeMs.
    QCoro::Task<int> pruneSent(qint64 maxAgeMs = kSentRetentionMs);

private:
    QString now() const;

    storage::LocalDatabase& m_db;
    const core::Clock& m_clock;
    core::IdFactory& m_ids;
};

}  // namespace trelva::sync
