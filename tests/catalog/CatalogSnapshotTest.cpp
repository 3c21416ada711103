#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "CatalogTestSupport.h"
#include "catalog/CatalogSnapshot.h"
#include "storage/CatalogKeys.h"

using namespace trelva::catalog;
using namespace trelva::catalog::testing;

namespace {

// Search rows as the database keeps them.
trelva::storage::ProductSearchRow productRow(int n, const QString& name, const QString& sku,
                                             bool active,
                                             std::optional<QString> brandId = std::nullopt) {
    return {.id = uuidOf(1, n),
            .nameKey = trelva::storage::searchKey(name),
            .skuKey = trelva::storage::searchKey(sku),
            .brandId = std::move(brandId),
            .active = active};
}

}  // namespace

// The single ordered walk with its early stop must list exactly what collecting every candidate
// and sorting them all lists. Seed printed; TRELVA_TEST_SEED replays a run.
TEST(CatalogSnapshot, WordSearchEqualsSortingEveryCandidate) {
    const quint32 seed = qEnvironmentVariableIsSet("TRELVA_TEST_SEED")
                             ? qEnvironmentVariableIntValue("TRELVA_TEST_SEED")
                             : QRandomGenerator::global()->generate();
    SCOPED_TRACE(::testing::Message() << "TRELVA_TEST_SEED=" << seed);
    QRandomGenerator random(seed);
    // A small alphabet with accents, spaces and punctuation, so that words recur, names
    // collate equal (Café / cafe) and prefixes overlap.
    const QStringList syllables{"ca", "fé", "cer", "ve", "ja", "la", "ta", "a",
                                "ç",  "ão", " ",   " ",  "-",  "Ca", "LA", "é"};
    const auto text = [&](int minParts, int maxParts) {
        QString made;
        const int parts = int(random.bounded(minParts, maxParts + 1));
        for (int i = 0; i < parts; ++i) {
            made += syllables[random.bounded(int(syllables.size()))];
        }
        return made;
    };
    for (int round = 0; round < 40; ++round) {
        QList<trelva::storage::ProductSearchRow> rows;
        const int count = int(random.bounded(1, 120));
        for (int n = 0; n < count; ++n) {
            rows.append(productRow(n, text(1, 6), text(1, 2), random.bounded(5) != 0));
        }
        const auto snapshot = CatalogSnapshot::build("v", rows);
        for (int query = 0; query < 25; ++query) {
            const QString normalized = trelva::storage::searchKey(text(1, 3));
            if (normalized.size() < 2) {
                continue;
            }
            const qsizetype limit = random.bounded(0, 12);
            const QString excluded =
                random.bounded(3) == 0 ? uuidOf(1, int(random.bounded(count))) : QString();
            ASSERT_EQ(matchWords(snapshot, normalized, limit, excluded),
                      matchWordsBySorting(snapshot, normalized, limit, excluded))
                << "query '" << normalized.toStdString() << "' limit " << limit << " round "
                << round;
        }
    }
}

TEST(CatalogSnapshot, HaystackJoinsNameKeySkuAndBrandKey) {
    const QString brand = uuidOf(4, 1);
    // Rows added in chunks make the same snapshot as rows added at once.
    CatalogSnapshot::Builder builder("c9", {{brand, "serra azul"}});
    builder.add({productRow(1, "Cachaça  Velha", "cx-12", true, brand)});
    builder.add({productRow(2, "Água Tônica", "AT", false, uuidOf(4, 2))});
    const auto snapshot = std::move(builder).finish();
    ASSERT_EQ(snapshot.products.size(), 2u);
    EXPECT_EQ(snapshot.version, QStringLiteral("c9"));
    EXPECT_EQ(snapshot.haystack(snapshot.products[0]),
              QStringLiteral("cachaca velha cx-12 serra azul"));
    EXPECT_EQ(snapshot.nameKey(snapshot.products[0]), QStringLiteral("cachaca velha"));
    EXPECT_EQ(snapshot.haystack(snapshot.products[1]), QStringLiteral("agua tonica at "))
        << "a brand not stored adds nothing";
    EXPECT_FALSE(snapshot.products[1].active);
    EXPECT_EQ(snapshot.id(snapshot.products[1]), uuidOf(1, 2));
    EXPECT_EQ(snapshot.collationOrder, (std::vector<quint32>{1, 0}));
}

// The pair index keeps the gaps between ranks in one to three bytes at this size: ranks far
// apart must come back exact, in order, and find their products.
TEST(CatalogSnapshot, PairIndexReadsBackRanksFarApart) {
    const std::vector<quint32> marked{0, 1, 130, 17'000, 19'999};
    QList<trelva::storage::ProductSearchRow> rows;
    for (int n = 0; n < 20'000; ++n) {
        const bool isMarked = std::find(marked.begin(), marked.end(), quint32(n)) != marked.end();
        rows.append(productRow(n,
                               QStringLiteral("p%1%2")
                                   .arg(n, 5, 10, QChar(u'0'))
                                   .arg(isMarked ? QStringLiteral(" qz") : QString()),
                               QString(), true));
    }
    const auto snapshot = CatalogSnapshot::build("v", rows);
    const auto ranks = snapshot.ranksWithPair(u'q', u'z');
    EXPECT_EQ(ranks.size(), marked.size());
    std::vector<quint32> read;
    for (const quint32 rank : ranks) {
        read.push_back(rank);
    }
    EXPECT_EQ(read, marked);
    const auto found = matchWords(snapshot, QStringLiteral("qz"), 10);
    EXPECT_EQ(std::vector<quint32>(found.begin(), found.end()), marked)
        << "names in collation order, which is their number's";
    EXPECT_EQ(snapshot.ranksWithPair(u'z', u'q').size(), 0u);
}
