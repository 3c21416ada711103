/*
 * Finds products by code, by scale code and by words, and joins each hit with its brand, category
 * and price in force. Two things are cached: the references (brand and category names, default
 * price list), tied to the sync cursor, and the word-search snapshot, tied to the version of the
 * search rows. Queries read the stored cursor or version first, which is how they notice a sync.
 * Outdated references are read again before answering, while an outdated snapshot that has
 * products still answers as its successor is built. Product records and prices come from the
 * database for each query.
 */
#include "catalog/CatalogStore.h"

#include <QJsonArray>
#include <algorithm>
#include <vector>

#include "catalog/PriceResolution.h"
#include "core/Background.h"
#include "core/Clock.h"
#include "core/Detach.h"
#include "core/Logger.h"
#include "core/Memory.h"
#include "domain/DomainValues.h"
#include "storage/CatalogKeys.h"
#include "storage/LocalDatabase.h"

namespace trelva::catalog {

namespace {

// The cursor's value is only compared for equality here, so its format does not matter.
const QString kCursorKey = QStringLiteral("sync.cursor");

// Orders and indexes the rows on a worker thread: at store scale that takes far longer than a
// frame.
QCoro::Task<CatalogStore::Snapshot> finishInBackground(
    std::shared_ptr<CatalogSnapshot::Builder> builder) {
    // The closure takes over the builder. The result is shared as const, so searches can go on
    // reading it after a later build has replaced it in the store.
    return core::runInBackground([builder = std::move(builder)]() -> CatalogStore::Snapshot {
        return std::make_shared<const CatalogSnapshot>(std::move(*builder).finish());
    });
}

// A record without a "data" object gives an empty one, so the lookups on it find nothing instead
// of failing.
QJsonObject dataOf(const QJsonObject& record) {
    return record.value(QStringLiteral("data")).toObject();
}

// Only an explicit false makes a record inactive; a missing or odd value counts as active.
bool isInactive(const QJsonObject& record) {
    return dataOf(record).value(QStringLiteral("active")) == QJsonValue(false);
}

// A record whose name is not a string keeps its id with a null name, so the id is still found. For
// a repeated id the last record wins.
QHash<QString, QString> namesById(const QList<QJsonObject>& records) {
    QHash<QString, QString> names;
    for (const auto& record : records) {
        const auto name = dataOf(record).value(QStringLiteral("name"));
        names.insert(record.value(QStringLiteral("entityId")).toString(),
                     name.isString() ? name.toString() : QString());
    }
    return names;
}

// The default flag must be explicitly true, while a missing active flag counts as active. If
// several lists qualify, the first in the order read is taken.
std::optional<QString> firstDefaultList(const QList<QJsonObject>& priceLists) {
    for (const auto& record : priceLists) {
        const auto data = dataOf(record);
        if (data.value(QStringLiteral("isDefault")) == QJsonValue(true) &&
            data.value(QStringLiteral("active")) != QJsonValue(false)) {
            return record.value(QStringLiteral("entityId")).toString();
        }
    }
    return std::nullopt;
}

// No id and an id without a record both give none, so a product whose brand is unknown is still
// shown, without the brand.
std::optional<QString> nameIn(const QHash<QString, QString>& names,
                              const std::optional<QString>& id) {
    if (!id) {
        return std::nullopt;
    }
    const auto found = names.constFind(*id);
    return found == names.cend() ? std::nullopt : std::optional(*found);
}

// The longest product code the records allow.
constexpr qsizetype kMaxProductCodeLength = 30;

// The product's internal code that is all digits and reads as the number given by its digits
// without leading zeros, if any.
std::optional<QString> internalCodeOfNumber(const QJsonObject& product, const QString& digits) {
    for (const auto& entry : product.value(QStringLiteral("codes")).toArray()) {
        const auto object = entry.toObject();
        if (object.value(QStringLiteral("type")).toString() != u"internal") {
            continue;
        }
        const QString code = object.value(QStringLiteral("code")).toString();
        if (code.isEmpty() || !std::ranges::all_of(code, domain::isAsciiDigit)) {
            continue;
        }
        // Stops before the last digit, so "000" reads as "0" and not as an empty text. "0042"
        // reads as "42" and matches digits "42", but is returned with its zeros.
        qsizetype first = 0;
        while (first + 1 < code.size() && code[first] == u'0') {
            ++first;
        }
        if (QStringView(code).mid(first) == digits) {
            return code;
        }
    }
    return std::nullopt;
}

QString productKey(QStringView id) {
    return QStringLiteral("product:").append(id);
}

}  // namespace

CatalogStore::CatalogStore(storage::LocalDatabase& database, const core::Clock& clock,
                           core::Logger& logger, StoreIdSource storeId)
    : m_database(database), m_clock(clock), m_logger(logger), m_storeId(std::move(storeId)) {}

QCoro::Task<QString> CatalogStore::storedCursor() {
    const auto stored = co_await m_lifetime.guard(m_database.kvGet(kCursorKey));
    // A missing or non-string cursor becomes "", which then serves as a version like any other.
    co_return stored && stored->isString() ? stored->toString() : QString();
}

// A database pulled before the search rows' version was kept has the cursor for it.
QCoro::Task<QString> CatalogStore::storedSearchVersion() {
    const auto stored = co_await m_lifetime.guard(m_database.kvGet(storage::kSearchVersionKey));
    if (stored && stored->isString()) {
        co_return stored->toString();
    }
    co_return co_await storedCursor();
}

QCoro::Task<CatalogStore::Snapshot> CatalogStore::load() {
    co_return co_await snapshotAt(co_await storedSearchVersion());
}

QCoro::Task<CatalogStore::Snapshot> CatalogStore::snapshotAt(QString version) {
    // An empty snapshot is not kept answering once products arrived (the first sync): it
    // would say the catalogue is not synchronised.
    if (!m_snapshot || (m_snapshot->products.empty() && m_snapshot->version != version)) {
        co_return co_await loadCurrent();
    }
    // While a build runs no second one is started. If that build turns out to be for an older
    // version, a later load sees the difference and starts the next.
    if (m_snapshot->version != version && !m_builds.running()) {
        core::detach(buildBehind(version));
    }
    // The caller gets its own shared pointer, which keeps this snapshot alive when a build
    // replaces m_snapshot.
    co_return Snapshot(m_snapshot);
}

// Unlike snapshotAt, this waits for the stored version even when an older snapshot could answer.
QCoro::Task<CatalogStore::Snapshot> CatalogStore::loadCurrent() {
    const QString version = co_await storedSearchVersion();
    if (m_snapshot && m_snapshot->version == version) {
        co_return Snapshot(m_snapshot);
    }
    auto built = co_await buildFor(version);
    // The build this call joined was started for an older version.
    if (built->version != version) {
        built = co_await buildFor(version);
    }
    // After the second request the answer is taken whatever its version, so repeated syncs cannot
    // keep a caller waiting here without end.
    co_return built;
}

QCoro::Task<CatalogStore::Snapshot> CatalogStore::buildFor(QString version) {
    // The closure only calls build, which copies the version into its own coroutine frame; nothing
    // captured is read after a suspension.
    return m_builds.run([this, version] { return build(version); });
}

// The previous snapshot answers meanwhile. A failed build is logged, not retried here: the next
// load finds the version still ahead of the snapshot and starts another.
QCoro::Task<> CatalogStore::buildBehind(QString version) {
    // Runs detached, with nobody awaiting it, so its exceptions have to end here.
    try {
        co_await buildFor(version);
    } catch (const core::Cancelled&) {
        // The store has gone.
    } catch (const std::exception& error) {
        logFailedBuild(error);
    }
}

// Has the snapshot ready before the first search needs it. A failure is only logged: the caller is
// not told, and the next load tries again.
QCoro::Task<> CatalogStore::prepare() {
    try {
        co_await loadCurrent();
    } catch (const core::Cancelled&) {
        // The store has gone.
    } catch (const std::exception& error) {
        logFailedBuild(error);
    }
}

void CatalogStore::logFailedBuild(const std::exception& error) {
    m_logger.warn(QStringLiteral("falha ao montar a busca do catálogo"),
                  core::reasonContext(error));
}

// Reads the search rows chunk by chunk and replaces m_snapshot only at the end, so a failure on
// the way leaves the previous snapshot answering. The version was read before the rows: a sync
// that lands in between leaves it behind the stored one, and a later load builds again.
QCoro::Task<CatalogStore::Snapshot> CatalogStore::build(QString version) {
    // The brands' names as stored now, which is at least as new as the version.
    const auto references = co_await referencesAt(co_await storedCursor());
    // Brands are few: their search keys are computed once, not once per product.
    QHash<QString, QString> brandKeys;
    for (auto it = references->brands.cbegin(); it != references->brands.cend(); ++it) {
        brandKeys.insert(it.key(), storage::searchKey(it.value()));
    }
    auto builder = std::make_shared<CatalogSnapshot::Builder>(version, brandKeys);
    std::optional<storage::SearchRowPosition> after;
    for (;;) {
        const auto rows =
            co_await m_lifetime.guard(m_database.productSearchRows(after, kBuildChunk));
        builder->add(rows);
        // A short chunk is the last. When the rows fill the chunks exactly, one more read comes
        // back empty and ends the loop.
        if (rows.size() < kBuildChunk) {
            break;
        }
        // Each read goes on after the last row's sort position, which keeps the rows in the order
        // Builder needs. Only a full chunk gets here, so there is a last row.
        after = storage::SearchRowPosition{rows.last().collationKey, rows.last().id};
    }
    // Rows were added between the reads; only the final ordering goes to the worker.
    auto snapshot = co_await m_lifetime.guard(finishInBackground(std::move(builder)));
    m_snapshot = snapshot;
    // Unless a search still holds it, the previous snapshot is freed by now: megabytes at store
    // scale that would otherwise stay resident.
    core::releaseFreedMemory();
    co_return snapshot;
}

// Outdated references are not used in the meantime, since the default list decides which prices
// apply. As in loadCurrent, the request is repeated at most once.
QCoro::Task<CatalogStore::ReferencesPtr> CatalogStore::referencesAt(QString cursor) {
    if (m_references && m_references->version == cursor) {
        co_return ReferencesPtr(m_references);
    }
    auto read = co_await readReferencesFor(cursor);
    // The read this call joined was started for an older cursor.
    if (read->version != cursor) {
        read = co_await readReferencesFor(cursor);
    }
    co_return read;
}

QCoro::Task<CatalogStore::ReferencesPtr> CatalogStore::readReferencesFor(QString cursor) {
    return m_referenceReads.run([this, cursor] { return readReferences(cursor); });
}

QCoro::Task<CatalogStore::ReferencesPtr> CatalogStore::readReferences(QString cursor) {
    // Three reads at once: the database thread runs them back to back.
    auto brands = m_lifetime.guard(m_database.entitiesList(QStringLiteral("brand")));
    auto categories = m_lifetime.guard(m_database.entitiesList(QStringLiteral("category")));
    auto priceLists = m_lifetime.guard(m_database.entitiesList(QStringLiteral("price_list")));
    auto references = std::make_shared<References>();
    // The cursor was read before the lists, so a sync during the reads leaves this version behind
    // and the next query reads them again.
    references->version = cursor;
    references->brands = namesById(co_await std::move(brands));
    references->categories = namesById(co_await std::move(categories));
    references->defaultListId = firstDefaultList(co_await std::move(priceLists));
    // Set only after all three lists are in; a failed read leaves the previous references in
    // place.
    m_references = references;
    co_return references;
}

QCoro::Task<std::optional<CatalogHit>> CatalogStore::lookupCode(QString code) {
    const QString cursor = co_await storedCursor();
    auto references = co_await referencesAt(cursor);
    co_return co_await lookupIn(std::move(references), std::move(code));
}

// Takes the references from the caller, so that a search reads them once for its code hit and its
// word hits.
QCoro::Task<std::optional<CatalogHit>> CatalogStore::lookupIn(ReferencesPtr references,
                                                              QString code) {
    const QString key = storage::codeKey(code);
    if (key.isEmpty()) {
        co_return std::nullopt;
    }
    const auto records = co_await m_lifetime.guard(m_database.productsByCode(key));
    // An inactive product with the same code does not hide an active one; if all are inactive
    // there is no hit.
    const auto first = std::find_if_not(records.begin(), records.end(), isInactive);
    if (first == records.end()) {
        co_return std::nullopt;
    }
    // The first active record decides, by one of its codes or else by its SKU.
    Match match{.by = MatchedBy::Sku, .packFactor = 1, .code = key, .codeType = std::nullopt};
    for (const auto& entry : dataOf(*first).value(QStringLiteral("codes")).toArray()) {
        const auto object = entry.toObject();
        const auto entryCode = object.value(QStringLiteral("code"));
        // Keys are compared rather than the codes as written, because the records were found by
        // key too.
        if (!entryCode.isString() || storage::codeKey(entryCode.toString()) != key) {
            continue;
        }
        const auto packFactor = object.value(QStringLiteral("packFactor"));
        match.by = MatchedBy::Code;
        // A missing, non-numeric or below-one factor counts as 1, so a code never stands for zero
        // units. Fractions are cut off: 12.9 gives 12.
        match.packFactor = packFactor.isDouble() && packFactor.toDouble() >= 1
                               ? static_cast<qint64>(packFactor.toDouble())
                               : 1;
        match.codeType = domain::parseEnum<domain::ProductCodeType>(
            object.value(QStringLiteral("type")).toString());
        // If the key occurs twice among the codes, the first entry sets the factor and the type.
        break;
    }
    const auto prices =
        co_await pricesOf(*references, dataOf(*first).value(QStringLiteral("id")).toString());
    co_return hitOf(*references, *first, prices, match);
}

// Picks the first active product sold by "KG" that has the number as an internal code, or else the
// first active one with such a code in any unit.
QCoro::Task<std::optional<CatalogHit>> CatalogStore::lookupScaleCode(qint64 scaleCode) {
    if (scaleCode < 0) {
        co_return std::nullopt;
    }
    // The code index holds codes as written: every way of writing the number with leading zeros.
    const QString digits = QString::number(scaleCode);
    QStringList keys;
    // For 42 this gives "42", "042", "0042" and so on up to 30 characters, 29 keys in all.
    for (QString key = digits; key.size() <= kMaxProductCodeLength; key.prepend(u'0')) {
        keys.append(key);
    }
    const QString cursor = co_await storedCursor();
    const auto references = co_await referencesAt(cursor);
    const auto records = co_await m_lifetime.guard(m_database.productsByCodes(keys));
    const QJsonObject* chosen = nullptr;
    std::optional<QString> chosenCode;
    for (const auto& record : records) {
        if (isInactive(record)) {
            continue;
        }
        const auto code = internalCodeOfNumber(dataOf(record), digits);
        // A record found through some other code or type does not count: only an internal code
        // that reads as the number does.
        if (!code) {
            continue;
        }
        const bool weighed = dataOf(record).value(QStringLiteral("unit")).toString() == u"KG";
        // The first match is held as a fallback. With a "UN" product followed by a "KG" one, the
        // second replaces it and ends the loop; with two "UN" products the first stays.
        if (chosen == nullptr || weighed) {
            // Points into records, which is not changed and lives until the coroutine ends, so the
            // pointer holds across the wait for prices below.
            chosen = &record;
            chosenCode = code;
        }
        if (weighed) {
            break;
        }
    }
    if (chosen == nullptr) {
        co_return std::nullopt;
    }
    // The key comes from the code as the product carries it, not from the bare digits of the scale
    // code.
    const Match match{.by = MatchedBy::Code,
                      .packFactor = 1,
                      .code = storage::codeKey(*chosenCode),
                      .codeType = domain::ProductCodeType::Internal};
    const auto prices =
        co_await pricesOf(*references, dataOf(*chosen).value(QStringLiteral("id")).toString());
    co_return hitOf(*references, *chosen, prices, match);
}

// Puts an exact code or SKU hit first and fills up with word matches, so a scanned code and a
// typed name go through the same call.
QCoro::Task<QList<CatalogHit>> CatalogStore::search(QString query, int limit) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        co_return QList<CatalogHit>();
    }
    const QString cursor = co_await storedCursor();
    const auto references = co_await referencesAt(cursor);
    QList<CatalogHit> hits;
    if (auto codeHit = co_await lookupIn(references, trimmed)) {
        hits.append(std::move(*codeHit));
    }
    const QString normalized = storage::searchKey(trimmed);
    // A one-character query can still hit a code, but is too short for matchWords.
    if (normalized.size() < 2) {
        co_return hits;
    }
    const auto snapshot = co_await snapshotAt(co_await storedSearchVersion());
    const QString excluded = hits.isEmpty() ? QString() : hits.first().product.id;
    // The code hit uses up one place and is excluded from the word matches: with limit 20 at most
    // 19 follow it. With limit 1 nothing is left and matchWords returns an empty list.
    auto positions = matchWords(*snapshot, normalized, limit - hits.size(), excluded);
    hits.append(co_await hitsByName(references, snapshot, std::move(positions)));
    co_return hits;
}

// The positions are ranks in exactly this snapshot, so it travels with them; m_snapshot may
// already be another one with other ranks.
QCoro::Task<QList<CatalogHit>> CatalogStore::hitsByName(ReferencesPtr references, Snapshot snapshot,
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
            pricesOf(*references, dataOf(record).value(QStringLiteral("id")).toString()));
    }
    QList<CatalogHit> hits;
    const Match byName;
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Prices were requested in record order, so prices[i] belongs to records[i], and awaiting
        // them in turn keeps the hits in that order. A record that does not parse is dropped,
        // which can leave fewer hits than positions.
        const auto priceRecords = co_await std::move(prices[i]);
        if (auto hit = hitOf(*references, records[i], priceRecords, byName)) {
            hits.append(std::move(*hit));
        }
    }
    co_return hits;
}

QCoro::Task<QList<QJsonObject>> CatalogStore::pricesOf(const References& references,
                                                       const QString& productId) {
    // Without a default list no price applies: nothing to read.
    if (!references.defaultListId) {
        // The lambda captures nothing, so its coroutine does not depend on the closure, which is
        // gone once this statement ends.
        return []() -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>(); }();
    }
    return m_lifetime.guard(m_database.pricesOfProduct(productId));
}

std::optional<CatalogHit> CatalogStore::hitOf(const References& references,
                                              const QJsonObject& record,
                                              const QList<QJsonObject>& prices,
                                              const Match& match) const {
    auto product = domain::Product::fromJson(dataOf(record));
    if (!product) {
        return std::nullopt;
    }
    // Store id and time are asked for on each hit, so a price that starts or ends applies without
    // a new snapshot or new references.
    auto price = resolvePrice(prices, references.defaultListId, m_storeId(), m_clock.nowMs());
    // Both names are looked up by the product's ids before the product is moved into the hit.
    auto brandName = nameIn(references.brands, product->brandId);
    auto categoryName = nameIn(references.categories, product->categoryId);
    return CatalogHit{.product = std::move(*product),
                      .brandName = std::move(brandName),
                      .categoryName = std::move(categoryName),
                      .price = std::move(price),
                      .matchedBy = match.by,
                      .packFactor = match.packFactor,
                      .matchedCode = match.code,
                      .codeType = match.codeType};
}

// Works from the product's price records alone. The product itself is not read, so its active flag
// plays no part.
QCoro::Task<std::optional<EffectivePrice>> CatalogStore::effectivePrice(QString productId) {
    const QString cursor = co_await storedCursor();
    const auto references = co_await referencesAt(cursor);
    const auto prices = co_await pricesOf(*references, productId);
    co_return resolvePrice(prices, references->defaultListId, m_storeId(), m_clock.nowMs());
}

// Counts inactive products too, as the snapshot holds every search row. During a rebuild behind it
// this is the previous count, but a zero is not repeated once the stored version has changed:
// snapshotAt then waits for the build.
QCoro::Task<qsizetype> CatalogStore::productCount() {
    const auto snapshot = co_await load();
    co_return qsizetype(snapshot->products.size());
}

}  // namespace trelva::catalog
