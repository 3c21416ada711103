/*
 * Builds event records, hands them to the local database and shapes what it reads back. An event
 * is built as pending, stored, read in batches, turned into its wire form, and then marked sent or
 * rejected. The Outbox methods are plain functions, not coroutines: they use the members at once
 * and return a task made by the database or by a free helper here.
 */
#include "sync/Outbox.h"

#include <algorithm>

#include "core/Timestamp.h"

namespace trelva::sync {

namespace {

const QString kPending = QStringLiteral("pending");

// Waits for the write, then hands back the record it wrote. Touches no Outbox member, so it
// may outlive the Outbox that started it.
QCoro::Task<OutboxEvent> afterWrite(QCoro::Task<> write, OutboxEvent event) {
    // A failed write throws here, so the caller never receives a record that was not stored.
    co_await std::move(write);
    co_return event;
}

QCoro::Task<> ignoreResult(QCoro::Task<bool> write) {
    co_await std::move(write);
}

QCoro::Task<OutboxSummary> toSummary(QCoro::Task<storage::OutboxCounts> read) {
    const auto counts = co_await std::move(read);
    OutboxSummary summary{.rejected = counts.rejected, .sent = counts.sent};
    // Splits the counts by type: three sale.completed and one heartbeat give pending 3 and
    // telemetryPending 1.
    for (auto it = counts.pendingByType.cbegin(); it != counts.pendingByType.cend(); ++it) {
        (isTelemetryType(it.key()) ? summary.telemetryPending : summary.pending) += it.value();
    }
    for (auto it = counts.otherTerminalsPendingByType.cbegin();
         it != counts.otherTerminalsPendingByType.cend(); ++it) {
        // Heartbeats left by another terminal id add nothing, as there is no business record in
        // them to rescue.
        summary.earlierPairings += isTelemetryType(it.key()) ? 0 : it.value();
    }
    co_return summary;
}

QCoro::Task<QList<OutboxEvent>> businessOnly(QCoro::Task<QList<OutboxEvent>> read) {
    auto events = co_await std::move(read);
    events.removeIf([](const OutboxEvent& event) {
        return isTelemetryType(event.value(QLatin1StringView("type")).toString());
    });
    co_return events;
}

QCoro::Task<bool> anyAging(QCoro::Task<QList<OutboxEvent>> read, qint64 nowMs) {
    const auto events = co_await std::move(read);
    co_return std::ranges::any_of(
        events, [nowMs](const OutboxEvent& event) { return isAging(event, nowMs); });
}

}  // namespace

// The base class is built first, so the summary is read before error is moved into m_error.
InvalidEventError::InvalidEventError(domain::ValidationError error)
    : std::invalid_argument("invalid outbox event: " + error.summary().toStdString()),
      m_error(std::move(error)) {}

bool isTelemetryType(QStringView type) {
    return type == kHeartbeatType;
}

bool isAging(const OutboxEvent& event, qint64 nowMs) {
    const QString type = event.value(QLatin1StringView("type")).toString();
    const auto threshold = std::ranges::find(kAgingThresholds, type, &AgingThreshold::type);
    if (threshold == kAgingThresholds.end()) {
        return false;
    }
    const auto at = core::parseIsoUtc(event.value(QLatin1StringView("clientTs")).toString());
    // The limit itself counts: a sale.completed ages at 20 * 3,600,000 = 72,000,000 ms after its
    // clientTs, and not one millisecond sooner. A clientTs ahead of nowMs gives a negative wait
    // and does not age.
    return at && nowMs - *at >= threshold->ms;
}

QString Outbox::now() const {
    return core::toIsoUtc(m_clock.nowMs());
}

OutboxEvent Outbox::build(const QString& deviceId, const QString& type,
                          const QJsonObject& payload) const {
    // Checked before an id is taken, so a refused payload uses up none.
    auto normal = domain::normalizeEventPayload(type, payload);
    if (!normal) {
        throw InvalidEventError(std::move(normal.error()));
    }
    // One reading of the clock serves both clientTs and createdAt, which are therefore equal in a
    // new event.
    const QString at = now();
    return OutboxEvent{{"id", m_ids.newId()},
                       {"deviceId", deviceId},
                       {"type", type},
                       {"schemaVersion", domain::WireEvent::kSchemaVersion},
                       {"clientTs", at},
                       {"payload", *normal},
                       {"status", kPending},
                       {"createdAt", at},
                       {"sentAt", QJsonValue::Null},
                       {"error", QJsonValue::Null}};
}

// As this is no coroutine, InvalidEventError is thrown by the call itself and not by awaiting the
// task; nothing has reached the database by then.
QCoro::Task<OutboxEvent> Outbox::enqueue(QString deviceId, QString type, QJsonObject payload) {
    const auto event = build(deviceId, type, payload);
    return afterWrite(ignoreResult(m_db.outboxAdd(event)), event);
}

QCoro::Task<OutboxEvent> Outbox::enqueueHeartbeat(QString deviceId,
                                                  domain::HeartbeatPayload payload) {
    // The heartbeat passes the same normalization as the other types, so it can be refused too.
    const auto event = build(deviceId, QString(kHeartbeatType), payload.toJson());
    return afterWrite(m_db.outboxReplacePending(event), event);
}

QCoro::Task<QList<OutboxEvent>> Outbox::nextBatch(QString deviceId, int limit) {
    // A limit of 1000 becomes 500 and a negative one becomes 0.
    return m_db.outboxListPending(std::move(deviceId), std::clamp(limit, 0, kMaxBatchSize));
}

domain::WireEvent Outbox::toWire(const OutboxEvent& event) {
    // The terminal id, status and other local fields are not carried over. A record without an
    // integer schemaVersion gets the current one.
    return {.id = event.value(QLatin1StringView("id")).toString(),
            .type = event.value(QLatin1StringView("type")).toString(),
            .schemaVersion = event.value(QLatin1StringView("schemaVersion"))
                                 .toInteger(domain::WireEvent::kSchemaVersion),
            .clientTs = event.value(QLatin1StringView("clientTs")).toString(),
            .payload = event.value(QLatin1StringView("payload")).toObject()};
}

std::optional<domain::ValidationError> Outbox::checkWire(const OutboxEvent& event) {
    // Encodes the wire form and parses it back, so that the event meets the parser's own rules
    // instead of a second copy of them.
    auto checked = domain::WireEvent::fromJson(toWire(event).toJson());
    if (checked) {
        return std::nullopt;
    }
    return std::move(checked.error());
}

QCoro::Task<> Outbox::markSent(QStringList ids) {
    return m_db.outboxMarkSent(std::move(ids), now());
}

QCoro::Task<> Outbox::markRejected(QList<storage::OutboxRejection> entries) {
    return m_db.outboxMarkRejected(std::move(entries), now());
}

QCoro::Task<QList<OutboxEvent>> Outbox::rejected(QString deviceId) {
    return m_db.outboxListRejected(std::move(deviceId));
}

QCoro::Task<> Outbox::acknowledge(QStringList ids, storage::Acknowledger acknowledger) {
    return m_db.outboxAcknowledge(std::move(ids), now(), std::move(acknowledger));
}

QCoro::Task<QList<OutboxEvent>> Outbox::earlierPairings(QString deviceId) {
    return businessOnly(m_db.outboxListOtherTerminalsPending(std::move(deviceId)));
}

QCoro::Task<> Outbox::markExported(QStringList ids) {
    return m_db.outboxMarkExported(std::move(ids), now());
}

QCoro::Task<OutboxSummary> Outbox::summary(QString deviceId) {
    return toSummary(m_db.outboxCounts(std::move(deviceId)));
}

QCoro::Task<bool> Outbox::hasAgingPending(QString deviceId) {
    // The time is taken before the read, so that a slow read cannot make an event look older.
    return anyAging(m_db.outboxListPending(std::move(deviceId), kMaxBatchSize), m_clock.nowMs());
}

QCoro::Task<int> Outbox::pruneSent(qint64 maxAgeMs) {
    // The age becomes a cutoff in the same UTC text form as sentAt: with the default of 24 hours,
    // a run at noon passes noon of the day before.
    return m_db.outboxPruneSent(core::toIsoUtc(m_clock.nowMs() - maxAgeMs));
}

}  // namespace trelva::sync
