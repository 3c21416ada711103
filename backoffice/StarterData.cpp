#include "StarterData.h"

#include <SQLiteCpp/Transaction.h>

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>
#include <stdexcept>

#include "BackOffice.h"
#include "core/Clock.h"
#include "core/Timestamp.h"

namespace trelva::backoffice {

using domain::PullEntity;

namespace seed {

QString id(int kind, int number) {
    return QStringLiteral("01900000-0000-7000-8%1-%2")
        .arg(kind, 3, 10, QLatin1Char('0'))
        .arg(number, 12, 10, QLatin1Char('0'));
}
QString tenantId() {
    return id(1, 1);
}
QString storeId() {
    return id(2, 1);
}
QString retailListId() {
    return id(5, 1);
}

}  // namespace seed

namespace {

constexpr int kCategory = 3;
constexpr int kBrand = 4;
constexpr int kPriceList = 5;
constexpr int kCode = 12;
constexpr int kOperator = 20;
const QString kSince = QStringLiteral("2025-01-01T03:00:00.000Z");

enum Category { Beers, Cachacas, Spirits, Doses, Wines, Ice, SoftDrinks, EnergyAndJuices };
const char* const kCategories[] = {"Cervejas",
                                   "Cachaças",
                                   "Destilados",
                                   "Doses",
                                   "Vinhos e espumantes",
                                   "Gelo",
                                   "Refrigerantes e águas",
                                   "Energéticos e sucos"};
const char* const kBrands[] = {
    "Serra Azul",       "Vale Dourado",  "Ponte Velha",           "Boa Vista",  "Engenho Velho",
    "Estrela do Norte", "Jardim Inglês", "Highland Crest",        "Ilha Bela",  "Bela Serra",
    "Quinta do Vale",   "Altos Andes",   "Vinícola Serra Gaúcha", "Costa Azul", "Fonte Clara",
    "Refri Sul",        "Gelo Polar"};

// Tax profile of a product line: NCM, CEST, CSOSN and CFOP (5405 for goods already taxed
// by substitution, as drinks are in São Paulo).
struct Tax {
    const char* ncm;
    const char* cest;  // may be empty
    const char* csosn;
    const char* cfop;
};
constexpr Tax kBeerTax{"2203.00.00", "03.021.00", "500", "5405"};
constexpr Tax kSpiritTax{"2208.40.00", "02.006.00", "500", "5405"};
constexpr Tax kVodkaTax{"2208.60.00", "02.006.00", "500", "5405"};
constexpr Tax kGinTax{"2208.50.00", "02.006.00", "500", "5405"};
constexpr Tax kWhiskyTax{"2208.30.20", "02.006.00", "500", "5405"};
constexpr Tax kLiqueurTax{"2208.70.00", "02.006.00", "500", "5405"};
constexpr Tax kWineTax{"2204.21.00", "02.008.00", "500", "5405"};
constexpr Tax kSparklingTax{"2204.10.10", "02.008.00", "500", "5405"};
constexpr Tax kIceTax{"2201.90.00", "", "102", "5102"};
constexpr Tax kSodaTax{"2202.10.00", "03.011.00", "500", "5405"};
constexpr Tax kWaterTax{"2201.10.00", "03.001.00", "500", "5405"};
constexpr Tax kOtherDrinkTax{"2202.99.00", "03.007.00", "500", "5405"};
constexpr Tax kJuiceTax{"2009.61.00", "", "102", "5102"};

struct Wine {
    const char* country;
    const char* region;
    const char* grape;
    int vintage;  // 0: none
};

struct ProductRow {
    const char* name;
    Category category;
    int brand;
    domain::Unit unit;
    bool barcode;  // EAN-13 on the unit
    bool packs;    // 6- and 12-packs with DUN-14
    Tax tax;
    qint64 priceCents;  // 0: no price in force
    int volumeMl;
    double abv;
    Wine wine{};
    int doseOf = -1;  // index of the bottle a dose is poured from
    bool active = true;
    qint64 storePriceCents = 0;     // a store price below the general one
    qint64 tomorrowPriceCents = 0;  // a general price that starts tomorrow
};

using domain::Unit;
const ProductRow kProducts[] = {
    {"Cerveja Pilsen Serra Azul Lata 350ml", Beers, 0, Unit::UN, true, true, kBeerTax, 449, 350,
     4.7},
    {"Cerveja Pilsen Serra Azul Long Neck 355ml", Beers, 0, Unit::UN, true, true, kBeerTax, 599,
     355, 4.7},
    {"Cerveja Puro Malte Serra Azul Lata 350ml",
     Beers,
     0,
     Unit::UN,
     true,
     true,
     kBeerTax,
     499,
     350,
     4.8,
     {},
     -1,
     true,
     479},
    {"Cerveja IPA Vale Dourado 500ml", Beers, 1, Unit::UN, true, false, kBeerTax, 1490, 500, 6.5},
    {"Cerveja Weiss Vale Dourado 500ml", Beers, 1, Unit::UN, true, false, kBeerTax, 1590, 500, 5.2},
    {"Cerveja Lager Ponte Velha Garrafa 600ml", Beers, 2, Unit::UN, true, false, kBeerTax, 990, 600,
     4.5},
    {"Cerveja Sem Álcool Serra Azul Lata 350ml", Beers, 0, Unit::UN, true, true, kBeerTax, 429, 350,
     0},
    {"Cerveja Stout Vale Dourado 500ml", Beers, 1, Unit::UN, true, false, kBeerTax, 1790, 500, 7.0},
    {"Cerveja Pilsen Ponte Velha Lata 473ml",
     Beers,
     2,
     Unit::UN,
     true,
     true,
     kBeerTax,
     549,
     473,
     4.6,
     {},
     -1,
     true,
     0,
     579},
    {"Cerveja Red Ale Vale Dourado 500ml", Beers, 1, Unit::UN, true, false, kBeerTax, 1650, 500,
     5.8},
    {"Cachaça Prata Boa Vista 700ml", Cachacas, 3, Unit::UN, true, false, kSpiritTax, 3990, 700,
     39},
    {"Cachaça Ouro Boa Vista 700ml", Cachacas, 3, Unit::UN, true, false, kSpiritTax, 5490, 700, 40},
    {"Cachaça Envelhecida Engenho Velho 600ml", Cachacas, 4, Unit::UN, true, false, kSpiritTax,
     8990, 600, 42},
    {"Vodka Estrela do Norte 1L", Spirits, 5, Unit::UN, true, false, kVodkaTax, 4990, 1000, 37.5},
    {"Gin London Dry Jardim Inglês 750ml", Spirits, 6, Unit::UN, true, false, kGinTax, 11990, 750,
     43},
    {"Whisky Blended Highland Crest 1L",
     Spirits,
     7,
     Unit::UN,
     true,
     false,
     kWhiskyTax,
     13990,
     1000,
     40,
     {},
     -1,
     true,
     12990},
    {"Rum Prata Ilha Bela 1L", Spirits, 8, Unit::UN, true, false, kSpiritTax, 4490, 1000, 37.5},
    {"Licor de Chocolate Bela Serra 700ml", Spirits, 9, Unit::UN, true, false, kLiqueurTax, 5990,
     700, 17},
    {"Dose Cachaça Prata Boa Vista 50ml",
     Doses,
     3,
     Unit::DOSE,
     false,
     false,
     kSpiritTax,
     600,
     50,
     39,
     {},
     10},
    {"Dose Cachaça Ouro Boa Vista 50ml",
     Doses,
     3,
     Unit::DOSE,
     false,
     false,
     kSpiritTax,
     800,
     50,
     40,
     {},
     11},
    {"Dose Whisky Highland Crest 50ml",
     Doses,
     7,
     Unit::DOSE,
     false,
     false,
     kWhiskyTax,
     1500,
     50,
     40,
     {},
     15},
    {"Dose Vodka Estrela do Norte 50ml",
     Doses,
     5,
     Unit::DOSE,
     false,
     false,
     kVodkaTax,
     900,
     50,
     37.5,
     {},
     13},
    {"Dose Gin Jardim Inglês 50ml",
     Doses,
     6,
     Unit::DOSE,
     false,
     false,
     kGinTax,
     1400,
     50,
     43,
     {},
     14},
    {"Vinho Tinto Cabernet Sauvignon Quinta do Vale 750ml",
     Wines,
     10,
     Unit::UN,
     true,
     false,
     kWineTax,
     5990,
     750,
     13.5,
     {"Chile", "Vale Central", "Cabernet Sauvignon", 2021}},
    {"Vinho Tinto Malbec Altos Andes 750ml",
     Wines,
     11,
     Unit::UN,
     true,
     false,
     kWineTax,
     7990,
     750,
     14,
     {"Argentina", "Mendoza", "Malbec", 2020}},
    {"Vinho Branco Sauvignon Blanc Serra Gaúcha 750ml",
     Wines,
     12,
     Unit::UN,
     true,
     false,
     kWineTax,
     4990,
     750,
     12,
     {"Brasil", "Serra Gaúcha", "Sauvignon Blanc", 2023}},
    {"Vinho Rosé Costa Azul 750ml",
     Wines,
     13,
     Unit::UN,
     true,
     false,
     kWineTax,
     6490,
     750,
     12.5,
     {"Portugal", "Douro", "Touriga Nacional", 2022}},
    {"Espumante Brut Serra Gaúcha 750ml",
     Wines,
     12,
     Unit::UN,
     true,
     false,
     kSparklingTax,
     6990,
     750,
     12,
     {"Brasil", "Serra Gaúcha", "Chardonnay", 0}},
    {"Vinho Tinto Tannat Campanha 750ml",
     Wines,
     12,
     Unit::UN,
     true,
     false,
     kWineTax,
     8990,
     750,
     13.8,
     {"Brasil", "Campanha Gaúcha", "Tannat", 2019}},
    {"Gelo em Cubos (kg)", Ice, 16, Unit::KG, false, false, kIceTax, 590, 0, 0},
    {"Gelo em Escamas (kg)", Ice, 16, Unit::KG, false, false, kIceTax, 490, 0, 0},
    {"Refrigerante Cola Garrafa 2L", SoftDrinks, 15, Unit::UN, true, false, kSodaTax, 1099, 2000,
     0},
    {"Refrigerante Guaraná Lata 350ml", SoftDrinks, 15, Unit::UN, true, true, kSodaTax, 449, 350,
     0},
    {"Refrigerante Limão Lata 350ml", SoftDrinks, 15, Unit::UN, true, true, kSodaTax, 429, 350, 0},
    {"Água Mineral sem Gás Fonte Clara 500ml", SoftDrinks, 14, Unit::UN, true, true, kWaterTax, 299,
     500, 0},
    {"Água Mineral com Gás Fonte Clara 500ml", SoftDrinks, 14, Unit::UN, true, false, kWaterTax,
     349, 500, 0},
    {"Água Tônica Refri Sul Lata 350ml", SoftDrinks, 15, Unit::UN, true, false, kSodaTax, 499, 350,
     0},
    {"Energético Refri Sul Lata 250ml", EnergyAndJuices, 15, Unit::UN, true, true, kOtherDrinkTax,
     999, 250, 0},
    {"Suco de Uva Integral Serra Gaúcha 1L", EnergyAndJuices, 12, Unit::UN, true, false, kJuiceTax,
     1690, 1000, 0},
    {"Chá Mate Limão Refri Sul 1,5L", EnergyAndJuices, 15, Unit::UN, true, false, kOtherDrinkTax,
     899, 1500, 0},
    {"Cerveja Bock Ponte Velha 600ml",
     Beers,
     2,
     Unit::UN,
     true,
     false,
     kBeerTax,
     1090,
     600,
     6.2,
     {},
     -1,
     false},
    {"Cerveja Sazonal Vale Dourado 500ml", Beers, 1, Unit::UN, true, false, kBeerTax, 0, 500, 6.0},
};

QJsonObject codeOf(int number, const char* type, const QString& code, int packFactor) {
    return {{"id", seed::id(kCode, number)},
            {"type", type},
            {"code", code},
            {"packFactor", packFactor}};
}

QJsonObject productJson(int index, const ProductRow& row) {
    QJsonArray codes;
    const QString sku = QStringLiteral("TRV-%1").arg(index + 1, 4, 10, QLatin1Char('0'));
    codes.append(codeOf(index * 10, "internal", sku, 1));
    // Goods sold by the kilo also carry the code their label scales print: the SKU's number.
    if (row.unit == Unit::KG) {
        codes.append(codeOf(index * 10 + 4, "internal", sku.mid(4), 1));
    }
    if (row.barcode) {
        const QString body = QStringLiteral("78960%1").arg(index + 1, 7, 10, QLatin1Char('0'));
        codes.append(codeOf(index * 10 + 1, "ean", withGtinCheckDigit(body), 1));
        if (row.packs) {
            codes.append(codeOf(index * 10 + 2, "dun", withGtinCheckDigit(u'1' + body), 6));
            codes.append(codeOf(index * 10 + 3, "dun", withGtinCheckDigit(u'2' + body), 12));
        }
    }
    QJsonObject attributes;
    if (row.volumeMl > 0) {
        attributes.insert("volumeMl", row.volumeMl);
    }
    if (row.abv > 0) {
        attributes.insert("abv", row.abv);
    }
    if (row.wine.country) {
        attributes.insert("country", row.wine.country);
        attributes.insert("region", row.wine.region);
        attributes.insert("grape", row.wine.grape);
        if (row.wine.vintage > 0) {
            attributes.insert("vintage", row.wine.vintage);
        }
    }
    const QJsonObject fiscal{{"ncm", row.tax.ncm},
                             {"cest", *row.tax.cest ? QJsonValue(row.tax.cest) : QJsonValue()},
                             {"origin", 0},
                             {"cfop", row.tax.cfop},
                             {"csosn", row.tax.csosn},
                             {"cst", QJsonValue()}};
    const QJsonValue dose =
        row.doseOf >= 0
            ? QJsonValue(QJsonObject{{"baseProductId", seed::id(seed::kProduct, row.doseOf)},
                                     {"volumeMl", row.volumeMl}})
            : QJsonValue();
    return {{"id", seed::id(seed::kProduct, index)},
            {"sku", sku},
            {"name", QString::fromUtf8(row.name)},
            {"description", QJsonValue()},
            {"categoryId", seed::id(kCategory, row.category)},
            {"brandId", seed::id(kBrand, row.brand)},
            {"unit", domain::enumName(row.unit).toString()},
            {"controlsExpiry", row.category == Beers},
            {"active", row.active},
            {"attributes", attributes},
            {"fiscal", fiscal},
            {"dose", dose},
            {"codes", codes},
            {"createdAt", kSince},
            {"updatedAt", kSince}};
}

QJsonObject priceJson(int number, int productIndex, qint64 cents, const QString& from,
                      const QJsonValue& storeId) {
    return {{"id", seed::id(seed::kPrice, number)},
            {"priceListId", seed::retailListId()},
            {"productId", seed::id(seed::kProduct, productIndex)},
            {"storeId", storeId},
            {"amountCents", cents},
            {"validFrom", from},
            {"validTo", QJsonValue()}};
}

void put(CatalogEditor& editor, PullEntity entity, const QJsonObject& data) {
    const auto written = editor.put(entity, data.value("id").toString(), data);
    if (!written) {
        throw std::logic_error(
            ("invalid seed record: " + data.value("id").toString() + " " + written.error().detail)
                .toStdString());
    }
}

// Midnight of tomorrow in the store's time zone.
QString tomorrowInStore(qint64 nowMs) {
    const QTimeZone zone("America/Sao_Paulo");
    const QDate tomorrow = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date().addDays(1);
    return core::toIsoUtc(QDateTime(tomorrow, QTime(0, 0), zone).toMSecsSinceEpoch());
}

}  // namespace

QString withGtinCheckDigit(const QString& digits) {
    int sum = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int weight = (digits.size() - i) % 2 == 1 ? 3 : 1;
        sum += digits.at(i).digitValue() * weight;
    }
    return digits + QString::number((10 - sum % 10) % 10);
}

QList<SeededOperator> Seed::operators() {
    return {{"101", "482915", "Ana Souza", "Operadora de caixa", true},
            {"201", "736204", "Carlos Lima", "Supervisor", true},
            {"301", "590317", "Bruno Reis", "Operador de outra loja", false}};
}

bool Seed::isSeeded(BackOffice& backOffice) {
    return backOffice.database().document(QStringLiteral("tenant")).has_value();
}

void Seed::write(BackOffice& backOffice) {
    if (isSeeded(backOffice)) {
        return;
    }
    SQLite::Transaction transaction(backOffice.database().db());
    backOffice.database().setDocument(QStringLiteral("tenant"),
                                      {{"id", seed::tenantId()},
                                       {"name", QStringLiteral("Empório Trelva Bebidas Ltda")},
                                       {"cnpj", "12345678000195"}});
    domain::StoreRecord store;
    store.id = seed::storeId();
    store.companyId = seed::tenantId();
    store.code = QStringLiteral("LJ01");
    store.name = QStringLiteral("Empório Trelva Vila Madalena");
    store.timezone = QStringLiteral("America/Sao_Paulo");
    store.address = domain::Address{QStringLiteral("Rua Harmonia"), QStringLiteral("123"),
                                    QStringLiteral("Loja 2"),       QStringLiteral("Vila Madalena"),
                                    QStringLiteral("São Paulo"),    domain::Uf::SP,
                                    QStringLiteral("05435000")};
    store.createdAt = kSince;
    store.updatedAt = kSince;
    CatalogEditor& editor = backOffice.editor();
    editor.putStore(store);
    if (!editor.putSettings(domain::StoreSettings::defaults().toJson())) {
        throw std::logic_error("invalid seed settings");
    }

    put(editor, PullEntity::PriceList,
        {{"id", seed::retailListId()},
         {"name", "Varejo"},
         {"kind", "retail"},
         {"isDefault", true},
         {"active", true}});
    put(editor, PullEntity::PriceList,
        {{"id", seed::id(kPriceList, 2)},
         {"name", "Atacado"},
         {"kind", "wholesale"},
         {"isDefault", false},
         {"active", true}});
    int number = 0;
    for (const char* name : kCategories) {
        put(editor, PullEntity::Category,
            {{"id", seed::id(kCategory, number)},
             {"parentId", QJsonValue()},
             {"name", QString::fromUtf8(name)},
             {"active", true},
             {"sortOrder", number}});
        ++number;
    }
    number = 0;
    for (const char* name : kBrands) {
        put(editor, PullEntity::Brand,
            {{"id", seed::id(kBrand, number++)},
             {"name", QString::fromUtf8(name)},
             {"active", true}});
    }

    // Prices first, so that every product is written once with its price in force.
    const QString tomorrow = tomorrowInStore(backOffice.clock().nowMs());
    int priceNumber = 0;
    for (int i = 0; i < static_cast<int>(std::size(kProducts)); ++i) {
        const ProductRow& row = kProducts[i];
        if (row.priceCents > 0) {
            put(editor, PullEntity::Price,
                priceJson(priceNumber++, i, row.priceCents, kSince, QJsonValue()));
        }
        if (row.storePriceCents > 0) {
            put(editor, PullEntity::Price,
                priceJson(priceNumber++, i, row.storePriceCents, kSince, seed::storeId()));
        }
        if (row.tomorrowPriceCents > 0) {
            put(editor, PullEntity::Price,
                priceJson(priceNumber++, i, row.tomorrowPriceCents, tomorrow, QJsonValue()));
        }
    }
    for (int i = 0; i < static_cast<int>(std::size(kProducts)); ++i) {
        put(editor, PullEntity::Product, productJson(i, kProducts[i]));
    }

    const QStringList cashier{"pdv:access", "sale:create", "sale:discount",
                              "cash:open",  "cash:close",  "cash:supply"};
    const QStringList supervisor{
        "pdv:access", "sale:create", "sale:cancel",   "sale:discount", "sale:discount_override",
        "cash:open",  "cash:close",  "cash:withdraw", "cash:supply"};
    int operatorNumber = 0;
    for (const auto& demo : operators()) {
        const bool isSupervisor = demo.roleName == u"Supervisor";
        backOffice.identity().addOperator(
            {seed::id(kOperator, operatorNumber++), demo.code, demo.name, demo.roleName,
             isSupervisor ? supervisor : cashier, demo.storeAccess, true},
            demo.pin);
    }
    transaction.commit();
}

}  // namespace trelva::backoffice
