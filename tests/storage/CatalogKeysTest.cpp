/*
 * Checks the keys under which catalog records are indexed: a folded text key for names, a compact
 * key for codes, and the set that catalogIndexKeys derives from a record's JSON according to its
 * entity kind. That set builds on the first two, so its expected values are already folded.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "storage/CatalogKeys.h"

using trelva::storage::catalogIndexKeys;
using trelva::storage::codeKey;
using trelva::storage::searchKey;

// A run of blanks, including no-break and em spaces, becomes one space, and blanks at the ends are
// dropped. Text of blanks alone gives an empty key.
TEST(CatalogKeys, SearchKeyFoldsAccentsCaseAndSpaces) {
    const struct {
        QString text;
        QString key;
    } cases[] = {
        {QStringLiteral("Cachaça  Velha"), QStringLiteral("cachaca velha")},
        {QStringLiteral("  \tÁGUA\u00a0 TÔNICA\n"), QStringLiteral("agua tonica")},
        // Already decomposed input gives the same key as the composed one.
        {QStringLiteral("Cafe\u0301"), QStringLiteral("cafe")},
        {QStringLiteral("Ñandú\u2003Pé"), QStringLiteral("nandu pe")},
        {QStringLiteral("   "), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(searchKey(c.text), c.key) << c.text.toStdString();
    }
}

// Only blanks are removed; the dash and the dot stay, so codes that differ in punctuation remain
// distinct.
TEST(CatalogKeys, CodeKeyDropsEveryBlankAndUpperCases) {
    EXPECT_EQ(codeKey(QStringLiteral("789 1234 abc")), QStringLiteral("7891234ABC"));
    EXPECT_EQ(codeKey(QStringLiteral(" \t78\u00a091 \n")), QStringLiteral("7891"));
    EXPECT_EQ(codeKey(QStringLiteral("sku-cerv.01")), QStringLiteral("SKU-CERV.01"));
}

TEST(CatalogKeys, IndexKeysPerEntityKind) {
    // Traced through: "cerv 01" gives CERV01 and "7891 000" gives 7891000. The empty code and the
    // entry without a code are skipped, and the last two codes repeat keys already taken, which
    // leaves two.
    const QJsonObject product{
        {"name", "Cerveja Pilsen Lata"},
        {"sku", "cerv 01"},
        {"codes", QJsonArray{QJsonObject{{"code", "7891 000"}}, QJsonObject{{"code", ""}},
                             QJsonObject{{"code", "CERV01"}}, QJsonObject{{"kind", "ean"}},
                             QJsonObject{{"code", "7891000"}}}},
    };
    const auto productKeys = catalogIndexKeys(QStringLiteral("product"), product);
    EXPECT_EQ(productKeys.nameKey, QStringLiteral("cerveja pilsen lata"));
    // SKU first, then the bar codes in list order, duplicates and empty codes dropped.
    EXPECT_EQ(productKeys.codes, QStringList({"CERV01", "7891000"}));
    EXPECT_FALSE(productKeys.refId);

    // A product without codes has an empty list, while other kinds have no list at all. An empty
    // name gives no nameKey.
    const auto bare = catalogIndexKeys(QStringLiteral("product"), QJsonObject{{"name", ""}});
    EXPECT_EQ(bare.codes, QStringList());
    EXPECT_FALSE(bare.nameKey);

    const auto price = catalogIndexKeys(
        QStringLiteral("price"), QJsonObject{{"productId", "p-1"}, {"sku", "x"}, {"name", "P"}});
    EXPECT_EQ(price.refId, QStringLiteral("p-1"));
    EXPECT_FALSE(price.codes);
    EXPECT_EQ(price.nameKey, QStringLiteral("p"));

    const auto settings = catalogIndexKeys(QStringLiteral("settings"), QJsonObject{{"name", "X"}});
    EXPECT_FALSE(settings.nameKey);
    // A productId that is not text is ignored and not converted.
    EXPECT_FALSE(catalogIndexKeys(QStringLiteral("price"), QJsonObject{{"productId", 7}}).refId);
}
