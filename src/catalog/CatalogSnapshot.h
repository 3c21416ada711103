#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "storage/LocalDatabase.h"

namespace trelva::catalog {

// What word search needs of the catalogue, built once per sync cursor and never changed. It is
// built from the products' short search rows, never from their records. The texts of every
// product sit in one buffer (a few allocations for 100,000 products instead of several per
// product); the product records stay in the database and are read for the hits returned only.
class CatalogSnapshot {
public:
    struct Product {
        quint32 idStart = 0;
        quint32 idLength = 0;
        // Haystack: the name key, the SKU's and the brand's search keys, joined by spaces.
        quint32 haystackStart = 0;
        quint32 haystackLength = 0;
        quint32 nameKeyLength = 0;  // the name key opens the haystack
        bool active = true;
    };

    QString version;                // the sync cursor it was built from ("" when none)
    std::vector<Product> products;  // in index order (by record key)
    // Product positions ordered by name key in the pt-BR collation, equal keys in index order;
    // a product's rank is its place in this order.
    std::vector<quint32> collationOrder;
    std::vector<quint32> rankOf;  // position → rank
    // Positions ordered by name key code unit by code unit: the names that start with a text
    // follow one another.
    std::vector<quint32> byNameKey;

    QStringView id(const Product& product) const {
        return QStringView(m_text).mid(product.idStart, product.idLength);
    }
    QStringView haystack(const Product& product) const {
        return QStringView(m_text).mid(product.haystackStart, product.haystackLength);
    }
    QStringView nameKey(const Product& product) const {
        return haystack(product).left(product.nameKeyLength);
    }
    // The ranks, ascending, of the products holding one pair of characters. They are kept as
    // the gaps between them, seven bits to a byte with the high bit set on all but a gap's
    // last byte: the gaps of common pairs are small, so a rank takes one or two bytes instead
    // of four, which is most of the index at store scale. Read front to back only.
    class PairRanks {
    public:
        class Iterator {
        public:
            using value_type = quint32;
            using difference_type = std::ptrdiff_t;
            Iterator() = default;
            Iterator(const quint8* bytes, quint32 count) : m_next(bytes), m_left(count) {
                if (m_left > 0) {
                    m_rank = readGap();
                }
            }
            quint32 operator*() const { return m_rank; }
            Iterator& operator++() {
                if (--m_left > 0) {
                    m_rank += readGap();
                }
                return *this;
            }
            void operator++(int) { ++*this; }
            bool operator==(std::default_sentinel_t) const { return m_left == 0; }

        private:
            quint32 readGap();
            const quint8* m_next = nullptr;
            quint32 m_left = 0;
            quint32 m_rank = 0;
        };

        PairRanks() = default;
        PairRanks(const quint8* bytes, quint32 count) : m_bytes(bytes), m_count(count) {}
        quint32 size() const { return m_count; }
        Iterator begin() const { return {m_bytes, m_count}; }
        std::default_sentinel_t end() const { return {}; }

    private:
        const quint8* m_bytes = nullptr;
        quint32 m_count = 0;
    };

    // The ranks, ascending, of the products whose haystack holds the two code units a, b.
    PairRanks ranksWithPair(QChar a, QChar b) const;
    // Bytes held, for the memory budget.
    qsizetype memoryBytes() const;

    // The products' search rows arrive a chunk at a time (add), so that the catalogue is never
    // held whole; finish() then orders them and indexes their pairs of characters.
    class Builder {
    public:
        // brandKeys: brand id → search key of its name.
        Builder(QString version, QHash<QString, QString> brandKeys);
        void add(const QList<storage::ProductSearchRow>& rows);
        CatalogSnapshot finish() &&;

    private:
        std::unique_ptr<CatalogSnapshot> m_snapshot;
        QHash<QString, QString> m_brandKeys;
    };

    static CatalogSnapshot build(QString version, const QList<storage::ProductSearchRow>& rows,
                                 QHash<QString, QString> brandKeys = {});

private:
    static quint32 pairKey(QChar a, QChar b) { return quint32(a.unicode()) << 16 | b.unicode(); }
    void indexPairs();

    QString m_text;
    // Index of adjacent code-unit pairs: for each pair, its ranks' bytes in m_pairGaps.
    struct PairRun {
        quint32 start = 0;  // the first byte
        quint32 count = 0;  // ranks
    };
    QHash<quint32, PairRun> m_pairRuns;
    std::vector<quint8> m_pairGaps;
};

// Word search over a snapshot. normalizedQuery: the search key of the query, at least two
// characters. The active products whose haystack holds every word, except excludedId: first
// those whose name key starts with the whole query, then the rest, each group in collation
// order; at most limit positions. The first group is a range of byNameKey, of which only the
// `limit` lowest ranks are kept; the second walks, in rank order, the products that hold the
// query's rarest pair of characters, and stops when the limit is reached.
QList<quint32> matchWords(const CatalogSnapshot& snapshot, const QString& normalizedQuery,
                          qsizetype limit, QStringView excludedId = {});

}  // namespace trelva::catalog
