#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <stdexcept>
#include <vector>

#include "storage/LocalDatabase.h"

namespace trelva::catalog {

// The pt-BR collation could not be opened (the system's collation data is missing). Machine
// code: collation_unavailable.
class CollationUnavailable : public std::runtime_error {
public:
    explicit CollationUnavailable(const QString& detail);
};

// What word search needs of the catalogue, built once per version of the search rows and never
// changed. It is built from the products' short search rows, never from their records. The
// products are kept in the order word search lists them (their name keys in the pt-BR
// collation), and their texts, UTF-8, sit in one buffer in that same order, so that a search
// reads the buffer front to back; the product records stay in the database and are read for
// the hits returned only.
class CatalogSnapshot {
public:
    struct Product {
        quint32 idStart = 0;
        // Haystack: the name key, the SKU's and the brand's search keys, joined by spaces. It
        // follows the id, so the id ends where it starts.
        quint32 haystackStart = 0;
        quint32 haystackEnd = 0;
        quint32 nameKeyLength : 31 = 0;  // bytes; the name key opens the haystack
        quint32 active : 1 = 1;
    };

    QString version;  // the search rows' version it was built from ("" when none)
    // In pt-BR collation order of their name keys, equal keys in record key order; a product's
    // place here is its rank.
    std::vector<Product> products;
    // Ranks ordered by name key byte by byte: the names that start with a text follow one
    // another.
    std::vector<quint32> byNameKey;

    QByteArrayView idBytes(const Product& product) const {
        return text(product.idStart, product.haystackStart);
    }
    QByteArrayView haystackBytes(const Product& product) const {
        return text(product.haystackStart, product.haystackEnd);
    }
    QByteArrayView nameKeyBytes(const Product& product) const {
        return text(product.haystackStart, product.haystackStart + product.nameKeyLength);
    }
    QString id(const Product& product) const { return QString::fromUtf8(idBytes(product)); }
    QString haystack(const Product& product) const {
        return QString::fromUtf8(haystackBytes(product));
    }
    QString nameKey(const Product& product) const {
        return QString::fromUtf8(nameKeyBytes(product));
    }
    // Bytes held, for the memory budget.
    qsizetype memoryBytes() const;

    // The products' search rows arrive a chunk at a time (add), so that the catalogue is never
    // held whole; finish() then puts them in collation order.
    class Builder {
    public:
        // brandKeys: brand id → search key of its name.
        Builder(QString version, const QHash<QString, QString>& brandKeys);
        void add(const QList<storage::ProductSearchRow>& rows);
        CatalogSnapshot finish() &&;

    private:
        // The text of the index-th product to arrive, from start to end in its block.
        QByteArrayView arrived(std::size_t index, quint32 start, quint32 end) const;

        QString m_version;
        QHash<QString, QByteArray> m_brandKeys;
        // The products as they arrived, in record key order, and their texts: one block per
        // chunk of rows, so that adding one never copies the ones before it (the main thread
        // adds them), each product's offsets within its block.
        std::vector<Product> m_products;
        std::vector<QByteArray> m_blocks;
        std::vector<std::size_t> m_blockEnds;  // products arrived by the end of each block
    };

    static CatalogSnapshot build(QString version, const QList<storage::ProductSearchRow>& rows,
                                 const QHash<QString, QString>& brandKeys = {});

private:
    QByteArrayView text(quint32 start, quint32 end) const {
        return QByteArrayView(m_text).sliced(start, end - start);
    }

    QByteArray m_text;
};

// Word search over a snapshot. normalizedQuery: the search key of the query, at least two
// characters. The active products whose haystack holds every word, except excludedId: first
// those whose name key starts with the whole query, then the rest, each group in collation
// order; at most limit ranks. The first group is a range of byNameKey, of which only the
// `limit` lowest ranks are kept; the second walks the products in rank order and stops when
// the limit is reached.
QList<quint32> matchWords(const CatalogSnapshot& snapshot, const QString& normalizedQuery,
                          qsizetype limit, QStringView excludedId = {});

}  // namespace trelva::catalog
