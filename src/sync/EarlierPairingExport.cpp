/*
 * Saves the pending business events of other terminal ids to a JSON file and then marks them in
 * the outbox. The steps run in a fixed order: read, build the document, write the file, mark. A
 * failure at any step comes back as text, exceptions included.
 */
#include "sync/EarlierPairingExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>

#include "core/Background.h"
#include "core/Clock.h"
#include "core/Timestamp.h"

namespace trelva::sync {

QJsonObject earlierPairingsDocument(const QList<OutboxEvent>& events, const QString& deviceId,
                                    qint64 nowMs) {
    // Only these fields are copied, so status, error and exportedAt stay out of the document.
    static constexpr std::array<QLatin1StringView, 7> kFields{
        QLatin1StringView("deviceId"), QLatin1StringView("id"),
        QLatin1StringView("type"),     QLatin1StringView("schemaVersion"),
        QLatin1StringView("clientTs"), QLatin1StringView("createdAt"),
        QLatin1StringView("payload"),
    };
    QJsonArray listed;
    for (const auto& event : events) {
        QJsonObject entry;
        for (const auto field : kFields) {
            // A field the event lacks reads as Undefined, and inserting that leaves the key out of
            // the entry.
            entry.insert(field, event.value(field));
        }
        listed.append(entry);
    }
    return {{QStringLiteral("exportedAt"), core::toIsoUtc(nowMs)},
            {QStringLiteral("deviceId"),
             deviceId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(deviceId)},
            {QStringLiteral("count"), static_cast<qint64>(listed.size())},
            {QStringLiteral("events"), listed}};
}

// The task keeps outbox and clock by reference across its suspensions, so both must outlive it;
// deviceId and path are its own copies.
QCoro::Task<std::expected<int, QString>> exportEarlierPairings(Outbox& outbox, QString deviceId,
                                                               QString path,
                                                               const core::Clock& clock) {
    try {
        const auto events = co_await outbox.earlierPairings(deviceId);
        auto bytes = QJsonDocument(earlierPairingsDocument(events, deviceId, clock.nowMs()))
                         .toJson(QJsonDocument::Indented);
        const auto written = co_await core::saveFileInBackground(path, std::move(bytes));
        if (!written) {
            co_return std::unexpected(written.error());
        }
        // Marked only once the file holds them: an export that failed leaves the warning up.
        QStringList unmarked;
        for (const auto& event : events) {
            // With three events of which one was exported before, all three are written, two ids
            // are marked and the result is 3.
            if (!event.value(QLatin1StringView("exportedAt")).isString()) {
                unmarked.append(event.value(QLatin1StringView("id")).toString());
            }
        }
        if (!unmarked.isEmpty()) {
            co_await outbox.markExported(std::move(unmarked));
        }
        co_return static_cast<int>(events.size());
    } catch (const std::exception& error) {
        co_return std::unexpected(QString::fromUtf8(error.what()));
    }
}

}  // namespace trelva::sync
