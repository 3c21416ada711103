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
    const QString nameKey = trelva::storage::searchKey(name);
    return {.id = uuidOf(1, n),
            .nameKey = nameKey,
            .skuKey = trelva::storage::searchKey(sku),
            .brandId = std::move(brandId),
            .active = active,
            .collationKey = trelva::storage::collationKey(nameKey)};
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
    // Rows added in chunks, in collation order, make the same snapshot as rows added at once.
    CatalogSnapshot::Builder builder("c9", {{brand, "serra azul"}});
    builder.add({productRow(2, "Água Tônica", "AT", false, uuidOf(4, 2))});
    builder.add({productRow(1, "Cachaça  Velha", "cx-12", true, brand)});
    const auto snapshot = std::move(builder).finish();
    ASSERT_EQ(snapshot.products.size(), 2u);
    EXPECT_EQ(snapshot.version, QStringLiteral("c9"));
    EXPECT_EQ(snapshot.haystack(snapshot.products[0]), QStringLiteral("agua tonica at "))
        << "a brand not stored adds nothing";
    EXPECT_FALSE(snapshot.products[0].active);
    EXPECT_EQ(snapshot.id(snapshot.products[0]), uuidOf(1, 2));
    EXPECT_EQ(snapshot.haystack(snapshot.products[1]),
              QStringLiteral("cachaca velha cx-12 serra azul"));
    EXPECT_EQ(snapshot.nameKey(snapshot.products[1]), QStringLiteral("cachaca velha"));
    EXPECT_TRUE(snapshot.products[1].active);
    EXPECT_EQ(snapshot.id(snapshot.products[1]), uuidOf(1, 1));
}

// Texts are kept as UTF-8: letters beyond ASCII that the search key keeps (ß, Greek) are found
// byte for byte, and the order is still the collator's.
TEST(CatalogSnapshot, NamesBeyondAsciiAreFoundInCollationOrder) {
    const QList<trelva::storage::ProductSearchRow> rows{
        productRow(1, "Ωmega gin", "", true), productRow(2, "Weißbier 500ml", "", true),
        productRow(3, "Gin Ωmega", "", true), productRow(4, "Cerveja Zé", "ωm-1", true)};
    const auto snapshot = CatalogSnapshot::build("v", rows);
    for (const char* typed : {"ωm", "eiß", "gin ωmega", "ze", "in"}) {
        const QString query = trelva::storage::searchKey(QString::fromUtf8(typed));
        const auto found = matchWords(snapshot, query, 10);
        EXPECT_FALSE(found.isEmpty()) << typed;
        EXPECT_EQ(found, matchWordsBySorting(snapshot, query, 10)) << typed;
    }
    EXPECT_EQ(matchWords(snapshot, trelva::storage::searchKey("ωm"), 10).size(), 3)
        << "two names and one SKU";
}
