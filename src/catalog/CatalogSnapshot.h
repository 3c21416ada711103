#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

#include "storage/LocalDatabase.h"

namespace trelva::catalog {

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

    // The products' search rows arrive a chunk at a time (add), in collation order of their name
    // keys, equal ones in id order (as the database reads them), so that the catalogue is never
    // held whole and the products go straight to their places; finish() then orders the name
    // keys byte by byte.
    class Builder {
    public:
        // brandKeys: brand id → search key of its name.
        Builder(QString version, const QHash<QString, QString>& brandKeys);
        void add(const QList<storage::ProductSearchRow>& rows);
        CatalogSnapshot finish() &&;

    private:
        QHash<QString, QByteArray> m_brandKeys;
        std::unique_ptr<CatalogSnapshot> m_snapshot;
    };

    // From rows in any order: they are sorted by collation key, then id, first.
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
