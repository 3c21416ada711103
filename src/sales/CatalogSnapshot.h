#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace trelva::sales {

// What word search needs of the catalogue, built once per sync cursor and never changed. The
// texts of every product sit in one buffer (a few allocations for 100,000 products instead of
// several per product); the product records themselves stay in the database and are read for
// the hits returned only.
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
    // Product positions ordered by name key in the pt-BR collation, equal keys in index order.
    std::vector<quint32> collationOrder;
    QHash<QString, QString> brands;      // id → name
    QHash<QString, QString> categories;  // id → name
    std::optional<QString> defaultListId;

    QStringView id(const Product& product) const {
        return QStringView(m_text).mid(product.idStart, product.idLength);
    }
    QStringView haystack(const Product& product) const {
        return QStringView(m_text).mid(product.haystackStart, product.haystackLength);
    }
    QStringView nameKey(const Product& product) const {
        return haystack(product).left(product.nameKeyLength);
    }
    // Bytes held, for the memory budget.
    qsizetype memoryBytes() const;

    // Entity records as the local database lists them.
    static CatalogSnapshot build(QString version, const QList<QJsonObject>& products,
                                 const QList<QJsonObject>& brands,
                                 const QList<QJsonObject>& categories,
                                 const QList<QJsonObject>& priceLists);

private:
    QString m_text;
};

// Word search over a snapshot. normalizedQuery: the search key of the query, at least two
// characters. The active products whose haystack holds every word, except excludedId: first
// those whose name key starts with the whole query, then the rest, each group in collation
// order; at most limit positions. Walks the products in collation order once and keeps only
// what the limit needs, stopping as soon as the first group alone fills it.
QList<quint32> matchWords(const CatalogSnapshot& snapshot, const QString& normalizedQuery,
                          qsizetype limit, QStringView excludedId = {});

}  // namespace trelva::sales
