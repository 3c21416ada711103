/*
 * Turns entity records into a compact search index and runs word queries over it. build() appends
 * each product's id and search text to one shared buffer, which the products address by offset,
 * and then sorts product positions by name. matchWords walks that order and returns positions into
 * products, not ids, so they mean something only together with the same snapshot.
 */
#include "sales/CatalogSnapshot.h"

#include <QCollator>
#include <QJsonValue>
#include <QLocale>
#include <algorithm>

#include "storage/CatalogKeys.h"

namespace trelva::sales {

namespace {

QString dataName(const QJsonObject& record) {
    const auto name = record.value(QStringLiteral("data")).toObject().value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QString();
}

QHash<QString, QString> namesById(const QList<QJsonObject>& records) {
    QHash<QString, QString> names;
    for (const auto& record : records) {
        // When an id repeats, the later record replaces the earlier one.
        names.insert(record.value(QStringLiteral("entityId")).toString(), dataName(record));
    }
    return names;
}

std::optional<QString> firstDefaultList(const QList<QJsonObject>& priceLists) {
    for (const auto& record : priceLists) {
        const auto data = record.value(QStringLiteral("data")).toObject();
        // isDefault must be exactly true, while a list is refused only when active is exactly
        // false; a missing active counts as active.
        if (data.value(QStringLiteral("isDefault")) == QJsonValue(true) &&
            data.value(QStringLiteral("active")) != QJsonValue(false)) {
            return record.value(QStringLiteral("entityId")).toString();
        }
    }
    return std::nullopt;
}

quint32 length32(qsizetype size) {
    // Offsets and lengths count UTF-16 units, so the whole buffer must stay below 2^32 units.
    return static_cast<quint32>(size);
}

bool containsEvery(QStringView haystack, const QList<QStringView>& words) {
    // Words match anywhere in the text and in any order, also inside longer words.
    return std::all_of(words.begin(), words.end(),
                       [&](QStringView word) { return haystack.contains(word); });
}

}  // namespace

qsizetype CatalogSnapshot::memoryBytes() const {
    // Buffers count by capacity, since that is what they hold allocated; hash entries get a flat
    // 64 bytes besides their text, which makes the sum an estimate.
    qsizetype bytes = sizeof(*this) + m_text.capacity() * qsizetype(sizeof(QChar)) +
                      qsizetype(products.capacity() * sizeof(Product)) +
                      qsizetype(collationOrder.capacity() * sizeof(quint32));
    for (const auto* names : {&brands, &categories}) {
        for (auto it = names->begin(); it != names->end(); ++it) {
            bytes += (it.key().size() + it.value().size()) * qsizetype(sizeof(QChar)) + 64;
        }
    }
    return bytes;
}

CatalogSnapshot CatalogSnapshot::build(QString version, const QList<QJsonObject>& products,
                                       const QList<QJsonObject>& brands,
                                       const QList<QJsonObject>& categories,
                                       const QList<QJsonObject>& priceLists) {
    CatalogSnapshot snapshot;
    snapshot.version = std::move(version);
    snapshot.brands = namesById(brands);
    snapshot.categories = namesById(categories);
    snapshot.defaultListId = firstDefaultList(priceLists);

    // Brands are few: their search keys are computed once, not once per product.
    QHash<QString, QString> brandKeys;
    for (auto it = snapshot.brands.begin(); it != snapshot.brands.end(); ++it) {
        brandKeys.insert(it.key(), storage::searchKey(it.value()));
    }

    snapshot.products.reserve(products.size());
    // Only spares regrowth: longer texts still enlarge the buffer, and squeeze() gives back what
    // is left over.
    snapshot.m_text.reserve(products.size() * 96);
    for (const auto& record : products) {
        const auto data = record.value(QStringLiteral("data")).toObject();
        const auto storedNameKey = record.value(QStringLiteral("nameKey"));
        const QString nameKey = storedNameKey.isString() ? storedNameKey.toString()
                                                         : storage::searchKey(dataName(record));
        const auto sku = data.value(QStringLiteral("sku"));
        const auto brandId = data.value(QStringLiteral("brandId"));
        Product product;
        product.active = data.value(QStringLiteral("active")) != QJsonValue(false);
        const QString id = record.value(QStringLiteral("entityId")).toString();
        // Each start is read before its text is appended. For id "p1", name key "cafe", SKU key
        // "789" and brand key "acme" in an empty buffer, the id is 0 + 2 and the haystack "cafe
        // 789 acme" is 2 + 13.
        product.idStart = length32(snapshot.m_text.size());
        product.idLength = length32(id.size());
        snapshot.m_text += id;
        product.haystackStart = length32(snapshot.m_text.size());
        product.nameKeyLength = length32(nameKey.size());
        snapshot.m_text += nameKey;
        // The spaces go in even when the SKU or brand is empty; they keep a word from matching
        // across the end of one part and the start of the next.
        snapshot.m_text += u' ';
        snapshot.m_text += storage::searchKey(sku.isString() ? sku.toString() : QString());
        snapshot.m_text += u' ';
        snapshot.m_text += brandId.isString() ? brandKeys.value(brandId.toString()) : QString();
        product.haystackLength = length32(snapshot.m_text.size() - product.haystackStart);
        snapshot.products.push_back(product);
    }
    snapshot.m_text.squeeze();

    // Collation keys once per snapshot: every keystroke then walks this order.
    QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
    std::vector<QCollatorSortKey> keys;
    keys.reserve(snapshot.products.size());
    for (const auto& product : snapshot.products) {
        // keys[i] belongs to products[i]; the sort below moves only positions, so this pairing
        // must hold throughout.
        keys.push_back(collator.sortKey(snapshot.nameKey(product).toString()));
    }
    snapshot.collationOrder.resize(snapshot.products.size());
    for (quint32 i = 0; i < snapshot.collationOrder.size(); ++i) {
        snapshot.collationOrder[i] = i;
    }
    // Stability is what keeps products with equal name keys in index order.
    std::stable_sort(snapshot.collationOrder.begin(), snapshot.collationOrder.end(),
                     [&](quint32 a, quint32 b) { return keys[a].compare(keys[b]) < 0; });
    return snapshot;
}

QList<quint32> matchWords(const CatalogSnapshot& snapshot, const QString& normalizedQuery,
                          qsizetype limit, QStringView excludedId) {
    if (limit <= 0) {
        return {};
    }
    const auto words = QStringView(normalizedQuery).split(u' ', Qt::SkipEmptyParts);
    QList<quint32> startingWithQuery;
    QList<quint32> others;
    for (const quint32 position : snapshot.collationOrder) {
        const auto& product = snapshot.products[position];
        if (!product.active || !containsEvery(snapshot.haystack(product), words) ||
            (!excludedId.isEmpty() && snapshot.id(product) == excludedId)) {
            continue;
        }
        if (snapshot.nameKey(product).startsWith(normalizedQuery)) {
            startingWithQuery.append(position);
            // No later product can displace these, so the walk may end here.
            if (startingWithQuery.size() == limit) {
                break;
            }
        } else if (others.size() < limit) {
            // Capped at the full limit because the room left by the first group is known only
            // after the walk.
            others.append(position);
        }
    }
    // With limit 5 and three products in the first group, the first two others follow. The
    // difference is never negative, as the loop stops at the limit.
    startingWithQuery.append(
        others.first(std::min(others.size(), limit - startingWithQuery.size())));
    return startingWithQuery;
}

}  // namespace trelva::sales
