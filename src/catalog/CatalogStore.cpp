#include "catalog/CatalogStore.h"

#include <QJsonArray>
#include <vector>

#include "catalog/PriceResolution.h"
#include "core/Background.h"
#include "core/Clock.h"
#include "storage/CatalogKeys.h"
#include "storage/LocalDatabase.h"

namespace trelva::catalog {

namespace {

const QString kCursorKey = QStringLiteral("sync.cursor");

// Builds on a worker thread: at store scale the build takes far longer than a frame. The
// records are released there too.
QCoro::Task<CatalogStore::Snapshot> buildInBackground(QString cursor, QList<QJsonObject> products,
                                                      QList<QJsonObject> brands,
                                                      QList<QJsonObject> categories,
                                                      QList<QJsonObject> priceLists) {
    return core::runInBackground(
        [cursor = std::move(cursor), products = std::move(products), brands = std::move(brands),
         categories = std::move(categories),
         priceLists = std::move(priceLists)]() mutable -> CatalogStore::Snapshot {
            auto snapshot = std::make_shared<const CatalogSnapshot>(
                CatalogSnapshot::build(cursor, products, brands, categories, priceLists));
            products = {};
            return snapshot;
        });
}

QJsonObject dataOf(const QJsonObject& record) {
    return record.value(QStringLiteral("data")).toObject();
}

bool isInactive(const QJsonObject& record) {
    return dataOf(record).value(QStringLiteral("active")) == QJsonValue(false);
}

std::optional<QString> nameIn(const QHash<QString, QString>& names,
                              const std::optional<QString>& id) {
    if (!id) {
        return std::nullopt;
    }
    const auto found = names.constFind(*id);
    return found == names.cend() ? std::nullopt : std::optional(*found);
}

QString productKey(QStringView id) {
    return QStringLiteral("product:").append(id);
}

}  // namespace

CatalogStore::CatalogStore(storage::LocalDatabase& database, const core::Clock& clock,
                           StoreIdSource storeId)
    : m_database(database), m_clock(clock), m_storeId(std::move(storeId)) {}

QCoro::Task<CatalogStore::Snapshot> CatalogStore::load() {
    const auto stored = co_await m_lifetime.guard(m_database.kvGet(kCursorKey));
    const QString cursor = stored && stored->isString() ? stored->toString() : QString();
    if (m_snapshot && m_snapshot->version == cursor) {
        co_return Snapshot(m_snapshot);
    }
    auto built = co_await buildFor(cursor);
    // The build this call joined was started for an older cursor.
    if (built->version != cursor) {
        built = co_await buildFor(cursor);
    }
    co_return built;
}

QCoro::Task<CatalogStore::Snapshot> CatalogStore::buildFor(QString cursor) {
    return m_builds.run([this, cursor] { return build(cursor); });
}

QCoro::Task<CatalogStore::Snapshot> CatalogStore::build(QString cursor) {
    // Four reads at once: the database thread runs them back to back.
    auto products = m_lifetime.guard(m_database.entitiesList(QStringLiteral("product")));
    auto brands = m_lifetime.guard(m_database.entitiesList(QStringLiteral("brand")));
    auto categories = m_lifetime.guard(m_database.entitiesList(QStringLiteral("category")));
    auto priceLists = m_lifetime.guard(m_database.entitiesList(QStringLiteral("price_list")));
    auto productRecords = co_await std::move(products);
    auto brandRecords = co_await std::move(brands);
    auto categoryRecords = co_await std::move(categories);
    auto priceListRecords = co_await std::move(priceLists);
    auto snapshot = co_await m_lifetime.guard(
        buildInBackground(cursor, std::move(productRecords), std::move(brandRecords),
                          std::move(categoryRecords), std::move(priceListRecords)));
    m_snapshot = snapshot;
    co_return snapshot;
}

QCoro::Task<std::optional<CatalogHit>> CatalogStore::lookupCode(QString code) {
    auto snapshot = co_await load();
    co_return co_await lookupIn(std::move(snapshot), std::move(code));
}

QCoro::Task<std::optional<CatalogHit>> CatalogStore::lookupIn(Snapshot snapshot, QString code) {
    const QString key = storage::codeKey(code);
    if (key.isEmpty()) {
        co_return std::nullopt;
    }
    const auto records = co_await m_lifetime.guard(m_database.productsByCode(key));
    const auto first = std::find_if_not(records.begin(), records.end(), isInactive);
    if (first == records.end()) {
        co_return std::nullopt;
    }
    // The first active record decides, by one of its codes or else by its SKU.
    Match match{.by = MatchedBy::Sku, .packFactor = 1, .code = key, .codeType = std::nullopt};
    for (const auto& entry : dataOf(*first).value(QStringLiteral("codes")).toArray()) {
        const auto object = entry.toObject();
        const auto entryCode = object.value(QStringLiteral("code"));
        if (!entryCode.isString() || storage::codeKey(entryCode.toString()) != key) {
            continue;
        }
        const auto packFactor = object.value(QStringLiteral("packFactor"));
        match.by = MatchedBy::Code;
        match.packFactor = packFactor.isDouble() && packFactor.toDouble() >= 1
                               ? static_cast<qint64>(packFactor.toDouble())
                               : 1;
        match.codeType = domain::parseEnum<domain::ProductCodeType>(
            object.value(QStringLiteral("type")).toString());
        break;
    }
    const auto prices =
        co_await pricesOf(*snapshot, dataOf(*first).value(QStringLiteral("id")).toString());
    co_return hitOf(*snapshot, *first, prices, match);
}

QCoro::Task<QList<CatalogHit>> CatalogStore::search(QString query, int limit) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        co_return QList<CatalogHit>();
    }
    const auto snapshot = co_await load();
    QList<CatalogHit> hits;
    if (auto codeHit = co_await lookupIn(snapshot, trimmed)) {
        hits.append(std::move(*codeHit));
    }
    const QString normalized = storage::searchKey(trimmed);
    if (normalized.size() < 2) {
        co_return hits;
    }
    const QString excluded = hits.isEmpty() ? QString() : hits.first().product.id;
    auto positions = matchWords(*snapshot, normalized, limit - hits.size(), excluded);
    hits.append(co_await hitsByName(snapshot, std::move(positions)));
    co_return hits;
}

QCoro::Task<QList<CatalogHit>> CatalogStore::hitsByName(Snapshot snapshot,
                                                        QList<quint32> positions) {
    if (positions.isEmpty()) {
        co_return QList<CatalogHit>();
    }
    QStringList keys;
    for (const quint32 position : positions) {
        keys.append(productKey(snapshot->id(snapshot->products[position])));
    }
    const auto records = co_await m_lifetime.guard(m_database.entitiesByKey(keys));
    // Every hit's prices are asked for at once; the database thread answers them in turn.
    std::vector<QCoro::Task<QList<QJsonObject>>> prices;
    prices.reserve(records.size());
    for (const auto& record : records) {
        prices.push_back(
            pricesOf(*snapshot, dataOf(record).value(QStringLiteral("id")).toString()));
    }
    QList<CatalogHit> hits;
    const Match byName;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const auto priceRecords = co_await std::move(prices[i]);
        if (auto hit = hitOf(*snapshot, records[i], priceRecords, byName)) {
            hits.append(std::move(*hit));
        }
    }
    co_return hits;
}

QCoro::Task<QList<QJsonObject>> CatalogStore::pricesOf(const CatalogSnapshot& snapshot,
                                                       const QString& productId) {
    // Without a default list no price applies: nothing to read.
    if (!snapshot.defaultListId) {
        return []() -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>(); }();
    }
    return m_lifetime.guard(m_database.pricesOfProduct(productId));
}

std::optional<CatalogHit> CatalogStore::hitOf(const CatalogSnapshot& snapshot,
                                              const QJsonObject& record,
                                              const QList<QJsonObject>& prices,
                                              const Match& match) const {
    auto product = domain::Product::fromJson(dataOf(record));
    if (!product) {
        return std::nullopt;
    }
    auto price = resolvePrice(prices, snapshot.defaultListId, m_storeId(), m_clock.nowMs());
    auto brandName = nameIn(snapshot.brands, product->brandId);
    auto categoryName = nameIn(snapshot.categories, product->categoryId);
    return CatalogHit{.product = std::move(*product),
                      .brandName = std::move(brandName),
                      .categoryName = std::move(categoryName),
                      .price = std::move(price),
                      .matchedBy = match.by,
                      .packFactor = match.packFactor,
                      .matchedCode = match.code,
                      .codeType = match.codeType};
}

QCoro::Task<std::optional<EffectivePrice>> CatalogStore::effectivePrice(QString productId) {
    const auto snapshot = co_await load();
    const auto prices = co_await pricesOf(*snapshot, productId);
    co_return resolvePrice(prices, snapshot->defaultListId, m_storeId(), m_clock.nowMs());
}

QCoro::Task<qsizetype> CatalogStore::productCount() {
    const auto snapshot = co_await load();
    co_return qsizetype(snapshot->products.size());
}

}  // namespace trelva::catalog
