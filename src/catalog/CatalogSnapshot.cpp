/*
 * Packs the products' search rows into one UTF-8 buffer with offsets into it, and answers word
 * queries from that buffer. Builder appends the rows in the order they come, so a product's index
 * is its rank, and finish() derives the second order, by name key bytes. matchWords needs both: a
 * binary search in the second order finds the names that start with the query, and a walk in rank
 * order finds the rest. It hands back ranks, which mean something only in the snapshot they came
 * from.
 */
#include "catalog/CatalogSnapshot.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <tuple>

namespace trelva::catalog {

namespace {

// Offsets into the buffer are 32-bit, so the whole text has to stay under 4 GiB.
quint32 length32(qsizetype size) {
    return static_cast<quint32>(size);
}

// A word matches anywhere, also inside a longer one: "oca" is found in "coca". With no words the
// answer is true.
bool containsEvery(QByteArrayView haystack, const QList<QByteArrayView>& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](QByteArrayView word) { return haystack.contains(word); });
}

// The views point into the query's bytes, which must outlive them. Repeated spaces give no empty
// words.
QList<QByteArrayView> wordsOf(QByteArrayView query) {
    QList<QByteArrayView> words;
    while (!query.isEmpty()) {
        const auto space = query.indexOf(' ');
        const auto word = space < 0 ? query : query.first(space);
        if (!word.isEmpty()) {
            words.append(word);
        }
        query = space < 0 ? QByteArrayView() : query.sliced(space + 1);
    }
    return words;
}

}  // namespace

// Capacities rather than sizes, since reserved but unused room is held too.
qsizetype CatalogSnapshot::memoryBytes() const {
    return qsizetype(sizeof(*this)) + m_text.capacity() +
           qsizetype(products.capacity() * sizeof(Product)) +
           qsizetype(byNameKey.capacity() * sizeof(quint32));
}

CatalogSnapshot::Builder::Builder(QString version, const QHash<QString, QString>& brandKeys)
    : m_snapshot(std::make_unique<CatalogSnapshot>()) {
    m_snapshot->version = std::move(version);
    for (auto it = brandKeys.cbegin(); it != brandKeys.cend(); ++it) {
        m_brandKeys.insert(it.key(), it.value().toUtf8());
    }
}

// Each offset is the buffer's length just before or after an append. Id "p1", name key "cafe", SKU
// key "c9" and no brand in an empty buffer make "p1cafe c9 ": haystackStart 2, nameKeyLength 4,
// haystackEnd 10.
void CatalogSnapshot::Builder::add(const QList<storage::ProductSearchRow>& rows) {
    auto& text = m_snapshot->m_text;
    for (const auto& row : rows) {
        Product product;
        product.active = row.active;
        product.idStart = length32(text.size());
        text += row.id.toUtf8();
        product.haystackStart = length32(text.size());
        const QByteArray nameKey = row.nameKey.toUtf8();
        product.nameKeyLength = length32(nameKey.size());
        text += nameKey;
        // The spaces keep a query word, which holds none itself, from matching across the end of
        // one key and the start of the next.
        text += ' ';
        text += row.skuKey.toUtf8();
        text += ' ';
        if (row.brandId) {
            // A brand id without a known key adds nothing; the product is still found by name and
            // SKU.
            text += m_brandKeys.value(*row.brandId);
        }
        product.haystackEnd = length32(text.size());
        m_snapshot->products.push_back(product);
    }
}

CatalogSnapshot CatalogSnapshot::build(QString version,
                                       const QList<storage::ProductSearchRow>& rows,
                                       const QHash<QString, QString>& brandKeys) {
    // Sorts indexes, then copies each row once to its place. The id breaks ties, so ranks do not
    // depend on the order the rows came in.
    std::vector<qsizetype> order(std::size_t(rows.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return std::tie(rows[a].collationKey, rows[a].id) <
               std::tie(rows[b].collationKey, rows[b].id);
    });
    QList<storage::ProductSearchRow> sorted;
    sorted.reserve(rows.size());
    for (const qsizetype index : order) {
        sorted.append(rows[index]);
    }
    Builder builder(std::move(version), brandKeys);
    builder.add(sorted);
    return std::move(builder).finish();
}

// Callable only on an expiring Builder, because it moves the snapshot out and leaves nothing to
// add to.
CatalogSnapshot CatalogSnapshot::Builder::finish() && {
    CatalogSnapshot& snapshot = *m_snapshot;
    // Growing by appends leaves slack; the snapshot never grows again, so it is given back.
    snapshot.m_text.squeeze();
    snapshot.products.shrink_to_fit();
    snapshot.byNameKey.resize(snapshot.products.size());
    std::iota(snapshot.byNameKey.begin(), snapshot.byNameKey.end(), 0);
    // Equal name keys may land in either order here; matchWords sorts what it takes from this
    // range by rank again.
    std::sort(snapshot.byNameKey.begin(), snapshot.byNameKey.end(), [&](quint32 a, quint32 b) {
        return snapshot.nameKeyBytes(snapshot.products[a]) <
               snapshot.nameKeyBytes(snapshot.products[b]);
    });
    return std::move(snapshot);
}

QList<quint32> matchWords(const CatalogSnapshot& snapshot, const QString& normalizedQuery,
                          qsizetype limit, QStringView excludedId) {
    // A caller may pass what is left of its own limit. A negative one would put the middle of the
    // partial sort below before its start.
    if (limit <= 0) {
        return {};
    }
    const QByteArray excluded = excludedId.toUtf8();
    const auto eligible = [&](quint32 rank) {
        const auto& product = snapshot.products[rank];
        return product.active && (excluded.isEmpty() || snapshot.idBytes(product) != excluded);
    };
    // Names that start with the whole query hold every word of it: no need to look further.
    const QByteArray query = normalizedQuery.toUtf8();
    const auto startsWithQuery = [&](quint32 rank) {
        return snapshot.nameKeyBytes(snapshot.products[rank]).startsWith(query);
    };
    // Lands on the first name key not below the query. For "caf" among "bolo", "cafe", "cafe
    // soluvel", "cha" that is "cafe", and the loop below stops at "cha".
    auto first = std::lower_bound(snapshot.byNameKey.begin(), snapshot.byNameKey.end(), query,
                                  [&](quint32 rank, QByteArrayView text) {
                                      return snapshot.nameKeyBytes(snapshot.products[rank]) < text;
                                  });
    QList<quint32> ranks;
    for (; first != snapshot.byNameKey.end() && startsWithQuery(*first); ++first) {
        if (eligible(*first)) {
            ranks.append(*first);
        }
    }
    const auto kept = std::min<qsizetype>(ranks.size(), limit);
    // The range came in byte order. With limit 2, ranks 7, 3, 5 become 3, 5.
    std::partial_sort(ranks.begin(), ranks.begin() + kept, ranks.end());
    ranks.resize(kept);

    // Then the others, in rank order.
    const auto words = wordsOf(query);
    for (quint32 rank = 0; rank < snapshot.products.size() && ranks.size() < limit; ++rank) {
        // Names that start with the query are already in the list, so they are passed over here to
        // avoid listing them twice.
        if (eligible(rank) && !startsWithQuery(rank) &&
            containsEvery(snapshot.haystackBytes(snapshot.products[rank]), words)) {
            ranks.append(rank);
        }
    }
    return ranks;
}

}  // namespace trelva::catalog
