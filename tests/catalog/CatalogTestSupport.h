/*
 * Builders for catalog test data, plus a slow reference search. The JSON builders nest: code
 * entries go into a product's array, and a product or price object becomes the data of a change
 * record. What a test builds this way can be fed to the catalog as if it had been received. The
 * search works on a finished snapshot and only reads it, so its result can be set beside the
 * snapshot's own for the same query and limit.
 */
#pragma once

#include <QCollator>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <algorithm>

#include "catalog/CatalogSnapshot.h"

namespace trelva::catalog::testing {

// A product's data as the back office sends it; codes are {type, code, packFactor} objects
// without ids (given here).
inline QString uuidOf(int kind, int n) {
    // Both numbers are zero-padded decimal, so kind 9 and n 7 give
    // 0193b1f0-0009-7000-8000-000000000007. The same pair gives the same id on each call, and ids
    // of one kind sort by n. A number wider than its field would lengthen the text and break the
    // UUID shape.
    return QStringLiteral("0193b1f0-%1-7000-8000-%2")
        .arg(kind, 4, 10, QChar(u'0'))
        .arg(n, 12, 10, QChar(u'0'));
}

// The id depends on n alone, so two entries in one test need different n even when their type or
// code differs.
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

// The id is passed apart from the data and not checked against it; callers give the same id in
// both places.
inline QJsonObject change(const char* entity, const QString& id, const QJsonObject& data) {
    return {{"entity", entity},
            {"entityId", id},
            {"op", "upsert"},
            {"data", data},
            {"changedAt", "2026-01-01T00:00:00.000Z"}};
}

// Word search the plain way: every candidate collected, all of them sorted by the collator,
// the first `limit` kept. The reference the snapshot's search must equal, and the baseline its
// timings are compared with.
inline QList<quint32> matchWordsBySorting(const CatalogSnapshot& snapshot,
                                          const QString& normalizedQuery, qsizetype limit,
                                          QStringView excludedId = {}) {
    // A query with no words leaves this list empty. all_of is then true for each product, so the
    // active ones all match, less the excluded one.
    const auto words = QStringView(normalizedQuery).split(u' ', Qt::SkipEmptyParts);
    QList<quint32> candidates;
    for (quint32 i = 0; i < snapshot.products.size(); ++i) {
        const auto& product = snapshot.products[i];
        const auto haystack = snapshot.haystack(product);
        if (product.active && snapshot.id(product) != excludedId &&
            std::all_of(words.begin(), words.end(),
                        [&](QStringView word) { return haystack.contains(word); })) {
            candidates.append(i);
        }
    }
    QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const auto startsWithQuery = [&](quint32 i) {
        return snapshot.nameKey(snapshot.products[i]).startsWith(normalizedQuery);
    };
    // Names that begin with the whole query come first, and the collator decides within each
    // group: for "cola", the key "cola zero" precedes "agua cola". The sort is stable, so equal
    // names keep their snapshot order and the result is repeatable.
    std::stable_sort(candidates.begin(), candidates.end(), [&](quint32 a, quint32 b) {
        if (startsWithQuery(a) != startsWithQuery(b)) {
            return startsWithQuery(a);
        }
        return collator.compare(snapshot.nameKey(snapshot.products[a]),
                                snapshot.nameKey(snapshot.products[b])) < 0;
    });
    // first() must not be asked for more than the list holds. With 5 candidates, a limit of 8
    // gives 5 and a limit of -1 gives none.
    return candidates.first(std::clamp<qsizetype>(limit, 0, candidates.size()));
}

}  // namespace trelva::catalog::testing
