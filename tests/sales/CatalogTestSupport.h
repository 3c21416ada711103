/*
 * Builds the JSON rows of a catalogue pull for tests, without a back office. The product and price
 * builders fill in the data object, and the change builder wraps it in the upsert envelope the
 * rows travel in. Ids are computed from small numbers, so a test can name the same row twice and
 * get the same id.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace trelva::sales::testing {

// A product's data as the back office sends it; codes are {type, code, packFactor} objects
// without ids (given here).
inline QString uuidOf(int kind, int n) {
    // Decimal digits padded with zeros: kind 9 and n 3 give 0193b1f0-0009-7000-8000-000000000003.
    return QStringLiteral("0193b1f0-%1-7000-8000-%2")
        .arg(kind, 4, 10, QChar(u'0'))
        .arg(n, 12, 10, QChar(u'0'));
}

// Code ids all use kind 9, so two entries with the same n share an id even when their codes
// differ.
inline QJsonObject codeEntry(int n, const char* type, const QString& code, int packFactor = 1) {
    return {{"id", uuidOf(9, n)}, {"type", type}, {"code", code}, {"packFactor", packFactor}};
}

inline QJsonObject productData(const QString& id, const QString& name, const QString& sku,
                               const QJsonArray& codes = {}, bool active = true,
                               const QJsonValue& brandId = QJsonValue::Null,
                               const QString& unit = QStringLiteral("UN")) {
    return {{"id", id},
            {"sku", sku},
            {"name", name},
            {"description", QJsonValue::Null},
            {"categoryId", QJsonValue::Null},
            {"brandId", brandId},
            {"unit", unit},
            {"controlsExpiry", false},
            {"active", active},
            {"attributes", QJsonObject{}},
            {"fiscal",
             QJsonObject{{"ncm", "22030000"}, {"origin", 0}, {"cfop", "5102"}, {"csosn", "102"}}},
            {"dose", QJsonValue::Null},
            {"codes", codes},
            {"createdAt", "2026-01-01T00:00:00.000Z"},
            {"updatedAt", "2026-01-01T00:00:00.000Z"}};
}

inline QJsonObject priceData(const QString& id, const QString& productId, const QString& listId,
                             qint64 cents, const QJsonValue& storeId, const QString& validFrom,
                             const QJsonValue& validTo = QJsonValue::Null) {
    return {{"id", id},           {"priceListId", listId}, {"productId", productId},
            {"storeId", storeId}, {"amountCents", cents},  {"validFrom", validFrom},
            {"validTo", validTo}};
}

// The id goes into the envelope only; it has to match the one already inside data, which is not
// checked here.
inline QJsonObject change(const char* entity, const QString& id, const QJsonObject& data) {
    return {{"entity", entity},
            {"entityId", id},
            {"op", "upsert"},
            {"data", data},
            {"changedAt", "2026-01-01T00:00:00.000Z"}};
}

}  // namespace trelva::sales::testing
