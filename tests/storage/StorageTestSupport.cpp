/*
 * Builds the JSON that storage tests write: a lone outbox event, or a commit with a sale record, a
 * fiscal record and one event. saleCommit() starts from outboxEvent() and swaps in the sale as
 * payload, so record and event carry the same sale object. Everything but the arguments is
 * constant, which keeps the results repeatable.
 */
#include "StorageTestSupport.h"

#include <QJsonArray>

namespace trelva::storage::testing {

QJsonObject outboxEvent(const QString& id, const QString& deviceId, const QString& status,
                        const QString& type) {
    return {
        {"id", id},
        {"deviceId", deviceId},
        {"type", type},
        {"schemaVersion", 1},
        {"clientTs", "2026-12-15T12:00:00.000Z"},
        {"createdAt", "2026-12-15T12:00:00.000Z"},
        {"payload", QJsonObject{{"n", id}}},
        {"status", status},
        {"sentAt", QJsonValue::Null},
        {"error", QJsonValue::Null},
    };
}

LedgerCommit saleCommit(const QString& saleId, const QString& eventId, const QString& deviceId,
                        const QString& at) {
    QJsonArray items;
    for (int i = 0; i < 10; ++i) {
        // The index is zero-padded to 12 digits, so i = 3 ends in 000000000003. Amounts must
        // agree: 2 x 499 = 998 a line, and ten lines make the 9980 below.
        items.append(QJsonObject{
            {"productId", QStringLiteral("0193b1f0-0000-7000-8000-%1").arg(i, 12, 10, QChar('0'))},
            {"description", "Cerveja Pilsen Lata 350 ml"},
            {"quantity", 2},
            {"unitPriceCents", 499},
            {"totalCents", 998},
        });
    }
    const QJsonObject sale{{"saleId", saleId}, {"items", items}, {"totalCents", 9980}};
    auto event = outboxEvent(eventId, deviceId);
    // Replaces the default payload. The event's own timestamps stay fixed whatever at says.
    event.insert("payload", sale);
    return {
        .records =
            {
                QJsonObject{{"id", saleId},
                            {"kind", "sale"},
                            {"deviceId", deviceId},
                            {"cashSessionId", "cs-1"},
                            {"at", at},
                            {"data", sale}},
                QJsonObject{{"id", "fiscal:" + saleId},
                            {"kind", "fiscal"},
                            {"deviceId", deviceId},
                            {"cashSessionId", "cs-1"},
                            {"at", at},
                            {"data", QJsonObject{{"status", "pending"}, {"mode", "normal"}}}},
            },
        .events = {event},
    };
}

}  // namespace trelva::storage::testing
