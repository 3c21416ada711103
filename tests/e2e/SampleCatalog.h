#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "catalog/CatalogTestSupport.h"

namespace trelva::testing {

// A small store catalogue as a pull brings it: rice in many sizes (enough to page through), a
// beer sold by the can and by the six-pack (DUN), a pour of cachaça sold by the dose, and a
// clay vase whose name shares letters with the rice. Prices from the default list, one of them
// the store's own.
struct SampleCatalog {
    static inline const QString kStoreId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5d");
    static inline const QString kBeerEan = QStringLiteral("7891000100110");
    static inline const QString kBeerDun = QStringLiteral("17891000100117");
    static inline const QString kRiceEan = QStringLiteral("7891000100103");
    static inline const QString kCursor = QStringLiteral("sample-1");

    static QList<QJsonObject> changes() {
        using namespace trelva::catalog::testing;
        const QString list = uuidOf(3, 1);
        const QString brand = uuidOf(4, 1);
        const QString category = uuidOf(6, 1);
        QList<QJsonObject> all{
            change("brand", brand, {{"id", brand}, {"name", "Serra Azul"}, {"active", true}}),
            change("category", category, {{"id", category}, {"name", "Bebidas"}, {"active", true}}),
            change("price_list", list, {{"id", list}, {"name", "Varejo"}, {"isDefault", true}}),
        };
        int n = 0;
        const auto add = [&](QJsonObject data, qint64 cents, bool storePrice = false) {
            ++n;
            const QString id = data.value("id").toString();
            all.append(change("product", id, data));
            all.append(change("price", uuidOf(2, n),
                              priceData(uuidOf(2, n), id, list, cents,
                                        storePrice ? QJsonValue(kStoreId) : QJsonValue::Null,
                                        "2025-01-01T00:00:00.000Z")));
        };
        const char* rice[] = {"Arroz Agulhinha 1kg",    "Arroz Arbóreo 1kg",  "Arroz Branco 5kg",
                              "Arroz Cateto 1kg",       "Arroz Integral 1kg", "Arroz Negro 500g",
                              "Arroz Parboilizado 5kg", "Arroz Vermelho 1kg"};
        for (int i = 0; i < 8; ++i) {
            const QJsonArray codes =
                i == 2 ? QJsonArray{codeEntry(10, "ean", kRiceEan)} : QJsonArray{};
            add(productData(uuidOf(1, i + 1), QString::fromUtf8(rice[i]),
                            QStringLiteral("ARZ-%1").arg(i + 1, 3, 10, QChar(u'0')), codes),
                1000 + 150 * i, i == 2);
        }
        auto beer = productData(
            uuidOf(1, 20), QStringLiteral("Cerveja Pilsen Lata 350ml"), QStringLiteral("CERV-001"),
            QJsonArray{codeEntry(20, "ean", kBeerEan), codeEntry(21, "dun", kBeerDun, 6)}, true,
            brand);
        beer["categoryId"] = category;
        add(beer, 450);
        auto dose =
            productData(uuidOf(1, 30), QStringLiteral("Cachaça Ouro"), QStringLiteral("DOSE-CACH"),
                        {}, true, QJsonValue::Null, QStringLiteral("DOSE"));
        dose["dose"] = QJsonObject{{"baseProductId", uuidOf(1, 31)}, {"volumeMl", 50}};
        add(dose, 800);
        add(productData(uuidOf(1, 40), QStringLiteral("Vaso de Barro"), QStringLiteral("VASO-1")),
            3990);
        return all;
    }

    // Cheese sold by the kilo at R$ 49,90, under the internal code its scales know: kept apart
    // (its own pull, after changes()), for the tests that weigh.
    static inline const QString kCheeseCode = QStringLiteral("00123");
    static inline const QString kCheeseCursor = QStringLiteral("sample-2");
    static QList<QJsonObject> weighedCheese() {
        using namespace trelva::catalog::testing;
        const QString id = uuidOf(1, 90);
        return {change("product", id,
                       productData(id, QStringLiteral("Queijo Prato"), QStringLiteral("QJP-KG"),
                                   QJsonArray{codeEntry(90, "internal", kCheeseCode)}, true,
                                   QJsonValue::Null, QStringLiteral("KG"))),
                change("price", uuidOf(2, 90),
                       priceData(uuidOf(2, 90), id, uuidOf(3, 1), 4990, QJsonValue::Null,
                                 "2025-01-01T00:00:00.000Z"))};
    }
};

}  // namespace trelva::testing
