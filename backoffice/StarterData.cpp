/*
 * Fills an empty back office with a demo shop and, on request, adds a generated catalogue of a
 * chosen size. Seed::write turns the constant tables into JSON records and passes them to the
 * catalog editor inside one transaction: store and settings, price lists, categories, brands,
 * prices, products, then operators. Seed::writeGenerated calls it first, then adds the numbered
 * products that are not there yet. Ids, SKUs and barcodes are computed from table positions or
 * product numbers, so records can refer to one another without lookups and a repeated run arrives
 * at the same ids.
 */
#include "StarterData.h"

#include <SQLiteCpp/Transaction.h>

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "BackOffice.h"
#include "core/Clock.h"
#include "core/Timestamp.h"

namespace trelva::backoffice {

using domain::PullEntity;

namespace seed {

// Kind and number are zero-padded to fixed widths, so ids of one kind sort by number as plain
// strings, which the range query in writeGenerated depends on. Kind 5 with number 1 gives
// 01900000-0000-7000-8005-000000000001.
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
// The 5 has to stay equal to kPriceList, whose number 2 is the wholesale list.
QString retailListId() {
    return id(5, 1);
}

}  // namespace seed

namespace {

// Kinds keep the id ranges of different records apart: two record types sharing a kind would
// produce the same ids. Changing one gives its records new ids and breaks references already
// stored.
constexpr int kCategory = 3;
constexpr int kBrand = 4;
constexpr int kPriceList = 5;
constexpr int kCode = 12;
constexpr int kOperator = 20;
// Midnight of 1 January 2025 in São Paulo, written in UTC. It serves both as the creation time of
// records and as the start of prices, so seeded prices are in force from that date.
const QString kSince = QStringLiteral("2025-01-01T03:00:00.000Z");

// The values index kCategories and are also the numbers in the category ids, so both lists need
// the same order and a new entry belongs at the end.
enum Category { Beers, Cachacas, Spirits, Doses, Wines, Ice, SoftDrinks, EnergyAndJuices };
const char* const kCategories[] = {"Cervejas",
                                   "Cachaças",
                                   "Destilados",
                                   "Doses",
                                   "Vinhos e espumantes",
                                   "Gelo",
                                   "Refrigerantes e águas",
                                   "Energéticos e sucos"};
// Rows and generated lines name a brand by its position here, and that position also goes into the
// brand id. Inserting in the middle would move later products to another brand.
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
// Ice, like juice below, has no CEST and takes the 102 and 5102 pair in place of the 500 and 5405
// used for the goods under substitution.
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
    // Index into kBrands.
    int brand;
    domain::Unit unit;
    bool barcode;  // EAN-13 on the unit
    bool packs;    // 6- and 12-packs with DUN-14
    Tax tax;
    qint64 priceCents;  // 0: no price in force
    // 0 leaves the attribute out, as for ice sold by the kilo. For a dose this is the amount
    // poured, not the size of the bottle.
    int volumeMl;
    double abv;
    // A null country, the default, marks a product without wine attributes.
    Wine wine{};
    // -1 means not a dose, since 0 is a valid index.
    int doseOf = -1;  // index of the bottle a dose is poured from
    bool active = true;
    // 0 means no such price. The third row has 499 in general and 479 in this store.
    qint64 storePriceCents = 0;     // a store price below the general one
    qint64 tomorrowPriceCents = 0;  // a general price that starts tomorrow
};

using domain::Unit;
// A row's position is its identity: it goes into the product id, the SKU, the barcodes and the
// code ids, and doseOf points at it. Row 10 is the Cachaça Prata bottle that the first dose is
// poured from. Add rows at the end; inserting or removing one elsewhere renumbers those after it.
// The last two rows cover an inactive product and one with no price.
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

// packFactor is how many units the code stands for: 1 for a single item, 6 or 12 for a pack.
QJsonObject codeOf(int kind, int number, const char* type, const QString& code, int packFactor) {
    return {
        {"id", seed::id(kind, number)}, {"type", type}, {"code", code}, {"packFactor", packFactor}};
}

QJsonObject fiscalJson(const Tax& tax) {
    // An empty CEST becomes JSON null, not an empty string. CST is null because these products
    // carry a CSOSN.
    return {{"ncm", tax.ncm},     {"cest", *tax.cest ? QJsonValue(tax.cest) : QJsonValue()},
            {"origin", 0},        {"cfop", tax.cfop},
            {"csosn", tax.csosn}, {"cst", QJsonValue()}};
}

// What a demo product and a generated one have in common.
struct ProductBase {
    QString id;
    QString sku;
    QString name;
    Category category;
    int brand;
    Unit unit;
    bool active;
    QJsonObject attributes;
    // A reference, so the Tax must outlive the ProductBase. Both callers pass one that belongs to
    // a constant table or to a namespace constant.
    const Tax& tax;
    QJsonArray codes;
};

// The one place that fixes the shape of a product record, shared by demo and generated products.
// Category and brand ids are derived from their table positions, so those records must be seeded
// with the same numbering. Expiry control is switched on for beers alone.
QJsonObject productRecord(const ProductBase& base) {
    return {{"id", base.id},
            {"sku", base.sku},
            {"name", base.name},
            {"description", QJsonValue()},
            {"categoryId", seed::id(kCategory, base.category)},
            {"brandId", seed::id(kBrand, base.brand)},
            {"unit", domain::enumName(base.unit).toString()},
            {"controlsExpiry", base.category == Beers},
            {"active", base.active},
            {"attributes", base.attributes},
            {"fiscal", fiscalJson(base.tax)},
            {"dose", QJsonValue()},
            {"codes", base.codes},
            {"createdAt", kSince},
            {"updatedAt", kSince}};
}

QJsonObject productJson(int index, const ProductRow& row) {
    QJsonArray codes;
    // SKUs count from 1 while the index counts from 0, so the first row is TRV-0001.
    const QString sku = QStringLiteral("TRV-%1").arg(index + 1, 4, 10, QLatin1Char('0'));
    // Ten code numbers are reserved per product: offset 0 for the SKU, 1 for the EAN, 2 and 3 for
    // the packs and 4 for the scale code. Product 3 therefore uses 30 to 34, and an eleventh code
    // would run into the next product's range.
    codes.append(codeOf(kCode, index * 10, "internal", sku, 1));
    // Goods sold by the kilo also carry the code their label scales print: the SKU's number.
    if (row.unit == Unit::KG) {
        // Dropping the four characters of TRV- leaves the padded number: TRV-0030 becomes 0030.
        codes.append(codeOf(kCode, index * 10 + 4, "internal", sku.mid(4), 1));
    }
    if (row.barcode) {
        // Twelve digits, five of prefix and seven of number, to which the check digit adds the
        // thirteenth.
        const QString body = QStringLiteral("78960%1").arg(index + 1, 7, 10, QLatin1Char('0'));
        codes.append(codeOf(kCode, index * 10 + 1, "ean", withGtinCheckDigit(body), 1));
        if (row.packs) {
            // The pack code is built from the body without the EAN's check digit, because the
            // leading digit changes the sum. For the first product the EAN is 7896000000019, the
            // 6-pack 17896000000016 and the 12-pack 27896000000013.
            codes.append(codeOf(kCode, index * 10 + 2, "dun", withGtinCheckDigit(u'1' + body), 6));
            codes.append(codeOf(kCode, index * 10 + 3, "dun", withGtinCheckDigit(u'2' + body), 12));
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
        // A wine without a vintage, such as the sparkling one, gets no vintage attribute rather
        // than a 0.
        if (row.wine.vintage > 0) {
            attributes.insert("vintage", row.wine.vintage);
        }
    }
    QJsonObject product =
        productRecord({seed::id(seed::kProduct, index), sku, QString::fromUtf8(row.name),
                       row.category, row.brand, row.unit, row.active, attributes, row.tax, codes});
    if (row.doseOf >= 0) {
        // Overwrites the null that productRecord set. The base id is computed from the row index,
        // so doseOf must name an existing row.
        product.insert("dose", QJsonObject{{"baseProductId", seed::id(seed::kProduct, row.doseOf)},
                                           {"volumeMl", row.volumeMl}});
    }
    return product;
}

// Lines of the generated catalogue: a product is a line's kind, one of its styles, one of its
// brands and one of its sizes, so that names repeat words as a shop's catalogue does.
struct GeneratedLine {
    const char* kind;
    Category category;
    const Tax& tax;
    // The sizes of these three arrays are repeated as the divisors 4, 2 and 3 in generatedChoice;
    // change them together. They give 24 combinations for a line.
    std::array<const char*, 4> styles;
    // Indexes into kBrands. A line with a single brand repeats it, so two different choices can
    // then read the same apart from the number.
    std::array<int, 2> brands;
    std::array<int, 3> volumesMl;
    qint64 cents;  // the smallest size
};
const GeneratedLine kGeneratedLines[] = {
    {"Cerveja",
     Beers,
     kBeerTax,
     {"Pilsen", "Puro Malte", "IPA", "Weiss"},
     {0, 2},
     {350, 473, 600},
     449},
    {"Cachaça",
     Cachacas,
     kSpiritTax,
     {"Prata", "Ouro", "Envelhecida", "Artesanal"},
     {3, 4},
     {600, 700, 1000},
     3990},
    {"Vodka",
     Spirits,
     kVodkaTax,
     {"Tradicional", "Premium", "Limão", "Frutas Vermelhas"},
     {5, 8},
     {700, 1000, 1750},
     4490},
    {"Gin",
     Spirits,
     kGinTax,
     {"London Dry", "Rosé", "Cítrico", "Tropical"},
     {6, 9},
     {700, 750, 1000},
     8990},
    {"Whisky",
     Spirits,
     kWhiskyTax,
     {"Blended", "Malte", "12 Anos", "Reserva"},
     {7, 6},
     {700, 750, 1000},
     11990},
    {"Vinho Tinto",
     Wines,
     kWineTax,
     {"Cabernet Sauvignon", "Malbec", "Merlot", "Tannat"},
     {10, 11},
     {375, 750, 1500},
     3990},
    {"Espumante",
     Wines,
     kSparklingTax,
     {"Brut", "Demi-Sec", "Moscatel", "Rosé"},
     {12, 13},
     {375, 750, 1500},
     4990},
    {"Refrigerante",
     SoftDrinks,
     kSodaTax,
     {"Cola", "Guaraná", "Laranja", "Limão"},
     {15, 15},
     {350, 600, 2000},
     429},
    {"Água Mineral",
     SoftDrinks,
     kWaterTax,
     {"sem Gás", "com Gás", "Alcalina", "Saborizada"},
     {14, 14},
     {500, 1500, 5000},
     249},
    {"Energético",
     EnergyAndJuices,
     kOtherDrinkTax,
     {"Tradicional", "Tropical", "Sem Açúcar", "Melancia"},
     {15, 15},
     {250, 473, 1000},
     899},
    {"Suco",
     EnergyAndJuices,
     kJuiceTax,
     {"Uva Integral", "Laranja", "Maracujá", "Pêssego"},
     {12, 15},
     {300, 1000, 1500},
     699},
};
// Separate from kCode, so that the code ids of generated products cannot meet those of the demo
// rows.
constexpr int kGeneratedCode = 32;

// "350ml", "1L", "1,5L".
QString volumeLabel(int ml) {
    if (ml < 1000) {
        return QString::number(ml) + QStringLiteral("ml");
    }
    // The division is in floating point and number() prints no trailing zeros: 1000 gives 1L, 1750
    // gives 1,75L.
    return QString::number(ml / 1000.0).replace(u'.', u',') + u'L';
}

// Which line, style, brand and size the generated product `number` is.
struct GeneratedChoice {
    const GeneratedLine& line;
    int style;
    int brand;
    int size;
};
GeneratedChoice generatedChoice(int number) {
    constexpr int kLines = static_cast<int>(std::size(kGeneratedLines));
    const int rest = number / kLines;
    return {kGeneratedLines[number % kLines], rest % 4, (rest / 4) % 2, (rest / 8) % 3};
}

// A retail price.
QJsonObject priceJson(const QString& id, const QString& productId, qint64 cents,
                      const QString& from, const QJsonValue& storeId) {
    // A null storeId makes the price general and a store's id limits it to that store. validTo is
    // null, so the price has no end date; the list is the retail one in both cases.
    return {{"id", id},
            {"priceListId", seed::retailListId()},
            {"productId", productId},
            {"storeId", storeId},
            {"amountCents", cents},
            {"validFrom", from},
            {"validTo", QJsonValue()}};
}

void put(CatalogEditor& editor, PullEntity entity, const QJsonObject& data) {
    const auto written = editor.put(entity, data.value("id").toString(), data);
    // A refused record means the tables here are wrong, so it stops the seeding. The exception
    // leaves the caller's transaction uncommitted, and its destructor rolls it back.
    if (!written) {
        throw std::logic_error(
            ("invalid seed record: " + data.value("id").toString() + " " + written.error().detail)
                .toStdString());
    }
}

// Midnight of tomorrow in the store's time zone.
QString tomorrowInStore(qint64 nowMs) {
    const QTimeZone zone("America/Sao_Paulo");
    // The date is taken in the store's zone, not in UTC. At 01:00 UTC on 11 March it is still
    // 22:00 on the 10th in São Paulo, so tomorrow is the 11th and the result is 03:00 UTC on the
    // 11th.
    const QDate tomorrow = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date().addDays(1);
    return core::toIsoUtc(QDateTime(tomorrow, QTime(0, 0), zone).toMSecsSinceEpoch());
}

}  // namespace

// Expects decimal digits without the check digit. Weights alternate 3 and 1 starting from the
// right, so the same code serves bodies of 12 and 13 digits. For 789600000001 the sum is 61 and
// the digit appended is 9.
QString withGtinCheckDigit(const QString& digits) {
    int sum = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int weight = (digits.size() - i) % 2 == 1 ? 3 : 1;
        sum += digits.at(i).digitValue() * weight;
    }
    // The outer modulo turns 10 into 0 when the sum is already a multiple of ten.
    return digits + QString::number((10 - sum % 10) % 10);
}

std::optional<int> parseGeneratedProductCount(QStringView text) {
    // Digits only: no sign, blank or exponent; nine of them stay clear of int's limit.
    const bool digits = !text.isEmpty() && text.size() <= 9 &&
                        std::ranges::all_of(text, [](QChar c) { return c >= u'0' && c <= u'9'; });
    // Bad text becomes 0, which the range check below rejects together with a typed 0. Leading
    // zeros are accepted, so 007 is 7.
    const int count = digits ? text.toInt() : 0;
    if (count < 1 || count > kMaxGeneratedProducts) {
        return std::nullopt;
    }
    return count;
}

// Depends on the number alone, so the same number gives the same product on each run.
QJsonObject Seed::generatedProduct(int number) {
    const GeneratedChoice choice = generatedChoice(number);
    const GeneratedLine& line = choice.line;
    const int brand = line.brands.at(choice.brand);
    const int volumeMl = line.volumesMl.at(choice.size);
    // The number closes the name because the choices repeat after 264 products; without it, names
    // would too.
    const QString name = QString::fromUtf8(line.kind) + u' ' +
                         QString::fromUtf8(line.styles.at(choice.style)) + u' ' +
                         QString::fromUtf8(kBrands[brand]) + u' ' + volumeLabel(volumeMl) + u' ' +
                         QString::number(number);
    const QString sku = QStringLiteral("TRV-G%1").arg(number, 6, 10, QLatin1Char('0'));
    // 78970 keeps clear of the demo catalogue's 78960.
    const QString ean =
        withGtinCheckDigit(QStringLiteral("78970%1").arg(number, 7, 10, QLatin1Char('0')));
    // Two code ids per product: number 5 takes 10 and 11, number 6 starts at 12.
    const QJsonArray codes{codeOf(kGeneratedCode, 2 * number, "internal", sku, 1),
                           codeOf(kGeneratedCode, 2 * number + 1, "ean", ean, 1)};
    return productRecord({seed::id(seed::kGeneratedProduct, number), sku, name, line.category,
                          brand, Unit::UN, true, QJsonObject{{"volumeMl", volumeMl}}, line.tax,
                          codes});
}

QJsonObject Seed::generatedPrice(int number) {
    const GeneratedChoice choice = generatedChoice(number);
    // Each size step adds half the base price, and the last term spreads prices by up to 90 cents.
    // Number 88 is a beer of size 1: 449 + 224 + 80 = 753, the half being cut to whole cents.
    const qint64 cents =
        choice.line.cents + choice.size * choice.line.cents / 2 + 10 * (number % 10);
    return priceJson(seed::id(seed::kGeneratedPrice, number),
                     seed::id(seed::kGeneratedProduct, number), cents, kSince, QJsonValue());
}

// Safe to repeat with a larger count: with products 1 to 100 present, a count of 150 writes 101 to
// 150. A smaller count removes nothing, so the result can be higher than the count asked for.
qsizetype Seed::writeGenerated(BackOffice& backOffice, int count) {
    // Generated products refer to the demo categories, brands and price list, so these must exist
    // first. It also has to finish before the transaction below begins, since it opens its own and
    // SQLite does not nest them.
    write(backOffice);
    // Every generated id sorts between the first id of its kind and the first of the next.
    auto held =
        backOffice.catalog().idsBetween(PullEntity::Product, seed::id(seed::kGeneratedProduct, 0),
                                        seed::id(seed::kGeneratedProduct + 1, 0));
    SQLite::Transaction transaction(backOffice.database().db());
    CatalogEditor& editor = backOffice.editor();
    bool written = false;
    for (int number = 1; number <= count; ++number) {
        const QString id = seed::id(seed::kGeneratedProduct, number);
        if (held.contains(id)) {
            continue;
        }
        // The price first, so that the product is written once, with its price in force.
        put(editor, PullEntity::Price, generatedPrice(number));
        put(editor, PullEntity::Product, generatedProduct(number));
        // Adds the new product to the map so that the final count includes it.
        held.insert(id, true);
        written = true;
    }
    // Must come before the checkpoint, which SQLite refuses while this connection is inside a
    // write transaction.
    transaction.commit();
    if (written) {
        // The log of one large transaction is as large as the transaction: give the space back
        // when no statement holds it (otherwise it is reused as it is).
        backOffice.database().db().tryExec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Counts the entries whose value is true. An id held with false is still skipped by the loop
    // above, but is not counted.
    return std::count(held.cbegin(), held.cend(), true);
}

// Covers a cashier, a supervisor and someone without access to this store. write() compares the
// role name with Supervisor to choose permissions, so renaming that role here needs the same
// change there.
QList<SeededOperator> Seed::operators() {
    return {{"101", "482915", "Ana Souza", "Operadora de caixa", true},
            {"201", "736204", "Carlos Lima", "Supervisor", true},
            {"301", "590317", "Bruno Reis", "Operador de outra loja", false}};
}

// The tenant document is the mark of a seeded database. write() sets it within its transaction, so
// a seeding that fails before the commit does not leave the mark behind.
bool Seed::isSeeded(BackOffice& backOffice) {
    return backOffice.database().document(QStringLiteral("tenant")).has_value();
}

void Seed::write(BackOffice& backOffice) {
    if (isSeeded(backOffice)) {
        return;
    }
    // From here to the commit, an exception undoes the transaction's writes, and the next start
    // can seed again from the beginning.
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
    // The same zone is written out in tomorrowInStore; the two must agree for tomorrow's price to
    // start at the store's midnight.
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
    // Starts at 0 to match the Category enum, from which productRecord computes the ids; sortOrder
    // follows the same order.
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
    const auto demoPrice = [](int n) { return seed::id(seed::kPrice, n); };
    const auto demoProduct = [](int index) { return seed::id(seed::kProduct, index); };
    // Counts the prices written, not the rows. Row 2 has a general and a store price and takes
    // numbers 2 and 3, so row 3 gets 4. Adding a price to an earlier row shifts the ids of later
    // ones.
    int priceNumber = 0;
    for (int i = 0; i < static_cast<int>(std::size(kProducts)); ++i) {
        const ProductRow& row = kProducts[i];
        if (row.priceCents > 0) {
            put(editor, PullEntity::Price,
                priceJson(demoPrice(priceNumber++), demoProduct(i), row.priceCents, kSince,
                          QJsonValue()));
        }
        if (row.storePriceCents > 0) {
            put(editor, PullEntity::Price,
                priceJson(demoPrice(priceNumber++), demoProduct(i), row.storePriceCents, kSince,
                          seed::storeId()));
        }
        // The current general price is left open-ended, so from tomorrow two general prices have
        // started: the ninth row has 549 from kSince and 579 from tomorrow.
        if (row.tomorrowPriceCents > 0) {
            put(editor, PullEntity::Price,
                priceJson(demoPrice(priceNumber++), demoProduct(i), row.tomorrowPriceCents,
                          tomorrow, QJsonValue()));
        }
    }
    // Bottles stand before their doses in the table, so a dose's base product is already written
    // when the dose is put.
    for (int i = 0; i < static_cast<int>(std::size(kProducts)); ++i) {
        put(editor, PullEntity::Product, productJson(i, kProducts[i]));
    }

    const QStringList cashier{"pdv:access", "sale:create", "sale:discount",
                              "cash:open",  "cash:close",  "cash:supply"};
    // The cashier's permissions plus sale:cancel, sale:discount_override and cash:withdraw.
    const QStringList supervisor{
        "pdv:access", "sale:create", "sale:cancel",   "sale:discount", "sale:discount_override",
        "cash:open",  "cash:close",  "cash:withdraw", "cash:supply"};
    int operatorNumber = 0;
    for (const auto& demo : operators()) {
        // Another role name falls back to the cashier's permissions. The operator of the other
        // store gets them too; the storeAccess flag is what sets that account apart.
        const bool isSupervisor = demo.roleName == u"Supervisor";
        backOffice.identity().addOperator(
            {seed::id(kOperator, operatorNumber++), demo.code, demo.name, demo.roleName,
             isSupervisor ? supervisor : cashier, demo.storeAccess, true},
            demo.pin);
    }
    transaction.commit();
}

}  // namespace trelva::backoffice
