#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "CatalogTestSupport.h"
#include "catalog/CatalogSnapshot.h"
#include "storage/CatalogKeys.h"

using namespace trelva::catalog;
using namespace trelva::catalog::testing;

namespace {

// Entity records as the database lists them, with their stored name keys.
QJsonObject productRecord(int n, const QString& name, const QString& sku, bool active) {
    const QString id = uuidOf(1, n);
    return {{"key", "product:" + id},
            {"entity", "product"},
            {"entityId", id},
            {"nameKey", trelva::storage::searchKey(name)},
            {"data", productData(id, name, sku, {}, active)}};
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
        QList<QJsonObject> records;
        const int count = int(random.bounded(1, 120));
        for (int n = 0; n < count; ++n) {
            records.append(productRecord(n, text(1, 6), text(1, 2), random.bounded(5) != 0));
        }
        const auto snapshot = CatalogSnapshot::build("v", records, {}, {}, {});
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

TEST(CatalogSnapshot, HaystackJoinsNameKeySkuAndBrand) {
    const QString brand = uuidOf(4, 1);
    auto record = productRecord(1, "Cachaça  Velha", "cx-12", true);
    auto data = record.value("data").toObject();
    data.insert("brandId", brand);
    record.insert("data", data);
    auto withoutStoredKey = productRecord(2, "Água Tônica", "AT", false);
    withoutStoredKey.remove("nameKey");
    const auto snapshot = CatalogSnapshot::build(
        "c9", {record, withoutStoredKey},
        {QJsonObject{{"entityId", brand}, {"data", QJsonObject{{"name", "Serra Azul"}}}}},
        {QJsonObject{{"entityId", uuidOf(6, 1)}, {"data", QJsonObject{{"name", 7}}}}},
        {QJsonObject{{"entityId", uuidOf(3, 1)}, {"data", QJsonObject{{"isDefault", true}}}}});
    ASSERT_EQ(snapshot.products.size(), 2u);
    EXPECT_EQ(snapshot.version, QStringLiteral("c9"));
    EXPECT_EQ(snapshot.haystack(snapshot.products[0]),
              QStringLiteral("cachaca velha cx-12 serra azul"));
    EXPECT_EQ(snapshot.nameKey(snapshot.products[0]), QStringLiteral("cachaca velha"));
    EXPECT_EQ(snapshot.haystack(snapshot.products[1]), QStringLiteral("agua tonica at "));
    EXPECT_FALSE(snapshot.products[1].active);
    EXPECT_EQ(snapshot.id(snapshot.products[1]), uuidOf(1, 2));
    EXPECT_EQ(snapshot.categories.value(uuidOf(6, 1)), QString()) << "a name that is no text";
    EXPECT_EQ(snapshot.defaultListId, uuidOf(3, 1));
}
