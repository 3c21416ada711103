#include "catalog/CatalogSnapshot.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

namespace trelva::catalog {

namespace {

quint32 length32(qsizetype size) {
    return static_cast<quint32>(size);
}

struct CollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// The name keys' sort keys in the pt-BR collation, one after another in one buffer, each ending
// in a zero byte: two names compare as their sort keys' bytes do. A few bytes a product, where
// a sort key object each would take several times the snapshot's own size while it is built.
class CollationKeys {
public:
    explicit CollationKeys(std::size_t count) {
        UErrorCode status = U_ZERO_ERROR;
        m_collator.reset(ucol_open("pt_BR", &status));
        if (U_SUCCESS(status)) {
            // Canonically equivalent texts collate equal, as the platform's collator has them.
            ucol_setAttribute(m_collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        }
        if (U_FAILURE(status)) {
            throw CollationUnavailable(QString::fromLatin1(u_errorName(status)));
        }
        m_starts.reserve(count + 1);
        m_starts.push_back(0);
    }

    void add(QByteArrayView utf8) {
        const QString text = QString::fromUtf8(utf8);
        const auto* source = reinterpret_cast<const UChar*>(text.utf16());
        const auto start = m_bytes.size();
        m_bytes.resize(start + std::size_t(text.size()) * 3 + 16);
        auto room = int32_t(m_bytes.size() - start);
        int32_t needed =
            ucol_getSortKey(m_collator.get(), source, int32_t(text.size()), &m_bytes[start], room);
        if (needed > room) {
            m_bytes.resize(start + std::size_t(needed));
            needed = ucol_getSortKey(m_collator.get(), source, int32_t(text.size()),
                                     &m_bytes[start], needed);
        }
        m_bytes.resize(start + std::size_t(needed));
        m_starts.push_back(quint32(m_bytes.size()));
    }

    bool less(quint32 a, quint32 b) const { return std::strcmp(key(a), key(b)) < 0; }

private:
    const char* key(quint32 index) const {
        return reinterpret_cast<const char*>(m_bytes.data() + m_starts[index]);
    }

    std::unique_ptr<UCollator, CollatorClose> m_collator;
    std::vector<uint8_t> m_bytes;
    std::vector<quint32> m_starts;
};

bool containsEvery(QByteArrayView haystack, const QList<QByteArrayView>& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](QByteArrayView word) { return haystack.contains(word); });
}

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

CollationUnavailable::CollationUnavailable(const QString& detail)
    : std::runtime_error("collation_unavailable: " + detail.toStdString()) {}

qsizetype CatalogSnapshot::memoryBytes() const {
    return qsizetype(sizeof(*this)) + m_text.capacity() +
           qsizetype(products.capacity() * sizeof(Product)) +
           qsizetype(byNameKey.capacity() * sizeof(quint32));
}

CatalogSnapshot::Builder::Builder(QString version, const QHash<QString, QString>& brandKeys)
    : m_version(std::move(version)) {
    for (auto it = brandKeys.cbegin(); it != brandKeys.cend(); ++it) {
        m_brandKeys.insert(it.key(), it.value().toUtf8());
    }
}

void CatalogSnapshot::Builder::add(const QList<storage::ProductSearchRow>& rows) {
    QByteArray block;
    for (const auto& row : rows) {
        Product product;
        product.active = row.active;
        product.idStart = length32(block.size());
        block += row.id.toUtf8();
        product.haystackStart = length32(block.size());
        const QByteArray nameKey = row.nameKey.toUtf8();
        product.nameKeyLength = length32(nameKey.size());
        block += nameKey;
        block += ' ';
        block += row.skuKey.toUtf8();
        block += ' ';
        if (row.brandId) {
            block += m_brandKeys.value(*row.brandId);
        }
        product.haystackEnd = length32(block.size());
        m_products.push_back(product);
    }
    m_blocks.push_back(std::move(block));
    m_blockEnds.push_back(m_products.size());
}

QByteArrayView CatalogSnapshot::Builder::arrived(std::size_t index, quint32 start,
                                                 quint32 end) const {
    const auto block = std::upper_bound(m_blockEnds.begin(), m_blockEnds.end(), index);
    return QByteArrayView(m_blocks[std::size_t(block - m_blockEnds.begin())])
        .sliced(start, end - start);
}

CatalogSnapshot CatalogSnapshot::build(QString version,
                                       const QList<storage::ProductSearchRow>& rows,
                                       const QHash<QString, QString>& brandKeys) {
    Builder builder(std::move(version), brandKeys);
    builder.add(rows);
    return std::move(builder).finish();
}

CatalogSnapshot CatalogSnapshot::Builder::finish() && {
    CatalogSnapshot snapshot;
    snapshot.version = std::move(m_version);

    // Collation order once per snapshot: every keystroke then walks the products in it.
    std::vector<quint32> order(m_products.size());
    std::iota(order.begin(), order.end(), 0);
    {
        CollationKeys keys(m_products.size());
        for (std::size_t i = 0; i < m_products.size(); ++i) {
            const auto& product = m_products[i];
            keys.add(
                arrived(i, product.haystackStart, product.haystackStart + product.nameKeyLength));
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](quint32 a, quint32 b) { return keys.less(a, b); });
    }

    // The products and their texts again, in that order.
    qsizetype textBytes = 0;
    for (const auto& block : m_blocks) {
        textBytes += block.size();
    }
    snapshot.m_text.reserve(textBytes);
    snapshot.products.reserve(m_products.size());
    for (const quint32 index : order) {
        const auto& from = m_products[index];
        Product product = from;
        product.idStart = length32(snapshot.m_text.size());
        snapshot.m_text += arrived(index, from.idStart, from.haystackStart);
        product.haystackStart = length32(snapshot.m_text.size());
        snapshot.m_text += arrived(index, from.haystackStart, from.haystackEnd);
        product.haystackEnd = length32(snapshot.m_text.size());
        snapshot.products.push_back(product);
    }
    m_products = {};
    m_blocks = {};
    m_blockEnds = {};

    snapshot.byNameKey.resize(snapshot.products.size());
    std::iota(snapshot.byNameKey.begin(), snapshot.byNameKey.end(), 0);
    std::sort(snapshot.byNameKey.begin(), snapshot.byNameKey.end(), [&](quint32 a, quint32 b) {
        return snapshot.nameKeyBytes(snapshot.products[a]) <
               snapshot.nameKeyBytes(snapshot.products[b]);
    });
    return snapshot;
}

QList<quint32> matchWords(const CatalogSnapshot& snapshot, const QString& normalizedQuery,
                          qsizetype limit, QStringView excludedId) {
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
    std::partial_sort(ranks.begin(), ranks.begin() + kept, ranks.end());
    ranks.resize(kept);

    // Then the others, in rank order.
    const auto words = wordsOf(query);
    for (quint32 rank = 0; rank < snapshot.products.size() && ranks.size() < limit; ++rank) {
        if (eligible(rank) && !startsWithQuery(rank) &&
            containsEvery(snapshot.haystackBytes(snapshot.products[rank]), words)) {
            ranks.append(rank);
        }
    }
    return ranks;
}

}  // namespace trelva::catalog
