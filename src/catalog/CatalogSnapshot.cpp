#include "catalog/CatalogSnapshot.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

#include "storage/CatalogKeys.h"

namespace trelva::catalog {

namespace {

quint32 length32(qsizetype size) {
    return static_cast<quint32>(size);
}

bool containsEvery(QStringView haystack, const QList<QStringView>& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](QStringView word) { return haystack.contains(word); });
}

// Positions ordered by name key in the pt-BR collation, equal keys in position order. The
// collation keys are dropped on return, before the pairs are indexed.
std::vector<quint32> collationOrderOf(const CatalogSnapshot& snapshot) {
    QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
    std::vector<QCollatorSortKey> keys;
    keys.reserve(snapshot.products.size());
    for (const auto& product : snapshot.products) {
        keys.push_back(collator.sortKey(snapshot.nameKey(product).toString()));
    }
    std::vector<quint32> order(snapshot.products.size());
    for (quint32 i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](quint32 a, quint32 b) { return keys[a].compare(keys[b]) < 0; });
    return order;
}

// Bytes of one gap between ranks, seven bits to a byte.
quint32 gapBytes(quint32 gap) {
    quint32 bytes = 1;
    for (; gap >= 0x80; gap >>= 7) {
        ++bytes;
    }
    return bytes;
}

quint8* writeGap(quint8* out, quint32 gap) {
    for (; gap >= 0x80; gap >>= 7) {
        *out++ = quint8(gap & 0x7F) | 0x80;
    }
    *out++ = quint8(gap);
    return out;
}

}  // namespace

quint32 CatalogSnapshot::PairRanks::Iterator::readGap() {
    quint32 gap = 0;
    for (int shift = 0;; shift += 7) {
        const quint8 byte = *m_next++;
        gap |= quint32(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            return gap;
        }
    }
}

qsizetype CatalogSnapshot::memoryBytes() const {
    qsizetype bytes =
        sizeof(*this) + m_text.capacity() * qsizetype(sizeof(QChar)) +
        qsizetype(products.capacity() * sizeof(Product)) +
        qsizetype((collationOrder.capacity() + rankOf.capacity() + byNameKey.capacity()) *
                  sizeof(quint32)) +
        qsizetype(m_pairGaps.capacity()) + m_pairRuns.size() * 32;
    return bytes;
}

CatalogSnapshot::Builder::Builder(QString version, QHash<QString, QString> brandKeys)
    : m_snapshot(std::make_unique<CatalogSnapshot>()), m_brandKeys(std::move(brandKeys)) {
    m_snapshot->version = std::move(version);
}

void CatalogSnapshot::Builder::add(const QList<storage::ProductSearchRow>& rows) {
    auto& text = m_snapshot->m_text;
    for (const auto& row : rows) {
        Product product;
        product.active = row.active;
        product.idStart = length32(text.size());
        product.idLength = length32(row.id.size());
        text += row.id;
        product.haystackStart = length32(text.size());
        product.nameKeyLength = length32(row.nameKey.size());
        text += row.nameKey;
        text += u' ';
        text += row.skuKey;
        text += u' ';
        text += row.brandId ? m_brandKeys.value(*row.brandId) : QString();
        product.haystackLength = length32(text.size() - product.haystackStart);
        m_snapshot->products.push_back(product);
    }
}

CatalogSnapshot CatalogSnapshot::build(QString version,
                                       const QList<storage::ProductSearchRow>& rows,
                                       QHash<QString, QString> brandKeys) {
    Builder builder(std::move(version), std::move(brandKeys));
    builder.add(rows);
    return std::move(builder).finish();
}

CatalogSnapshot CatalogSnapshot::Builder::finish() && {
    CatalogSnapshot& snapshot = *m_snapshot;
    snapshot.m_text.squeeze();
    snapshot.products.shrink_to_fit();

    // Collation order once per snapshot: every keystroke then walks it.
    snapshot.collationOrder = collationOrderOf(snapshot);
    snapshot.rankOf.resize(snapshot.products.size());
    for (quint32 rank = 0; rank < snapshot.collationOrder.size(); ++rank) {
        snapshot.rankOf[snapshot.collationOrder[rank]] = rank;
    }
    snapshot.byNameKey = snapshot.collationOrder;
    std::sort(snapshot.byNameKey.begin(), snapshot.byNameKey.end(), [&](quint32 a, quint32 b) {
        return snapshot.nameKey(snapshot.products[a]) < snapshot.nameKey(snapshot.products[b]);
    });
    snapshot.indexPairs();
    return std::move(snapshot);
}

void CatalogSnapshot::indexPairs() {
    std::vector<quint32> pairs;  // the distinct pairs of one haystack
    const auto collectPairs = [&](quint32 rank) {
        const auto text = haystack(products[collationOrder[rank]]);
        pairs.clear();
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            pairs.push_back(pairKey(text[i], text[i + 1]));
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    };
    // First each pair's count and bytes, then the gaps written in place: the index is
    // allocated once, at its size.
    struct PairBuild {
        quint32 count = 0;
        quint32 bytes = 0;
        quint32 lastRank = 0;
        quint32 next = 0;  // where its next gap goes, in the second pass
    };
    QHash<quint32, PairBuild> builds;
    for (quint32 rank = 0; rank < collationOrder.size(); ++rank) {
        collectPairs(rank);
        for (const quint32 pair : pairs) {
            auto& build = builds[pair];
            build.bytes += gapBytes(rank - build.lastRank);
            build.lastRank = rank;
            ++build.count;
        }
    }
    quint32 start = 0;
    m_pairRuns.reserve(builds.size());
    for (auto it = builds.begin(); it != builds.end(); ++it) {
        m_pairRuns.insert(it.key(), {.start = start, .count = it->count});
        it->next = start;
        it->lastRank = 0;
        start += it->bytes;
    }
    m_pairGaps.resize(start);
    for (quint32 rank = 0; rank < collationOrder.size(); ++rank) {
        collectPairs(rank);
        for (const quint32 pair : pairs) {
            auto& build = builds[pair];
            build.next = quint32(writeGap(m_pairGaps.data() + build.next, rank - build.lastRank) -
                                 m_pairGaps.data());
            build.lastRank = rank;
        }
    }
}

CatalogSnapshot::PairRanks CatalogSnapshot::ranksWithPair(QChar a, QChar b) const {
    const auto run = m_pairRuns.constFind(pairKey(a, b));
    if (run == m_pairRuns.cend()) {
        return {};
    }
    return {m_pairGaps.data() + run->start, run->count};
}

QList<quint32> matchWords(const CatalogSnapshot& snapshot, const QString& normalizedQuery,
                          qsizetype limit, QStringView excludedId) {
    if (limit <= 0) {
        return {};
    }
    const auto eligible = [&](quint32 position) {
        const auto& product = snapshot.products[position];
        return product.active && (excludedId.isEmpty() || snapshot.id(product) != excludedId);
    };
    // Names that start with the whole query hold every word of it: no need to look further.
    const QStringView query(normalizedQuery);
    const auto startsWithQuery = [&](quint32 position) {
        return snapshot.nameKey(snapshot.products[position]).startsWith(query);
    };
    auto first = std::lower_bound(snapshot.byNameKey.begin(), snapshot.byNameKey.end(), query,
                                  [&](quint32 position, QStringView text) {
                                      return snapshot.nameKey(snapshot.products[position]) < text;
                                  });
    std::vector<quint32> ranks;
    for (; first != snapshot.byNameKey.end() && startsWithQuery(*first); ++first) {
        if (eligible(*first)) {
            ranks.push_back(snapshot.rankOf[*first]);
        }
    }
    const auto kept = std::min<qsizetype>(qsizetype(ranks.size()), limit);
    std::partial_sort(ranks.begin(), ranks.begin() + kept, ranks.end());
    QList<quint32> positions;
    for (qsizetype i = 0; i < kept; ++i) {
        positions.append(snapshot.collationOrder[ranks[i]]);
    }

    // Then the others in rank order, among the products that hold the rarest pair of
    // characters of the query's words (all of them when every word is one character).
    const auto words = query.split(u' ', Qt::SkipEmptyParts);
    std::optional<CatalogSnapshot::PairRanks> rarest;
    for (const auto word : words) {
        for (qsizetype i = 0; i + 1 < word.size(); ++i) {
            const auto run = snapshot.ranksWithPair(word[i], word[i + 1]);
            if (!rarest || run.size() < rarest->size()) {
                rarest = run;
            }
        }
    }
    const auto take = [&](quint32 rank) {
        const quint32 position = snapshot.collationOrder[rank];
        if (eligible(position) && !startsWithQuery(position) &&
            containsEvery(snapshot.haystack(snapshot.products[position]), words)) {
            positions.append(position);
        }
        return positions.size() < limit;
    };
    if (positions.size() < limit && rarest) {
        for (const quint32 rank : *rarest) {
            if (!take(rank)) {
                break;
            }
        }
    } else if (positions.size() < limit) {
        for (quint32 rank = 0; rank < snapshot.collationOrder.size() && take(rank); ++rank) {
        }
    }
    return positions;
}

}  // namespace trelva::catalog
