// Builds the database the sales benchmarks read: kProducts generated drinks, each under three
// codes, spread over kBrands brands and kCategories categories, with their prices (some per
// store). The file is made once in the build folder and copied for each run.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include "StarterData.h"
#include "catalog/CatalogStore.h"
#include "catalog/CatalogTestSupport.h"
#include "core/Clock.h"
#include "core/Timers.h"
#include "storage/LocalDatabase.h"
#include "storage/LocalDatabaseSchema.h"
#include "support/Await.h"
#include "support/RecordingLogger.h"

namespace trelva::bench {

using namespace trelva::catalog;
using namespace trelva::catalog::testing;
using trelva::testing::await;

// A benchmark that draws n below this gets a code and a name that exist in the database.
constexpr int kProducts = 100'000;
constexpr int kBrands = 400;
constexpr int kCategories = 40;
const QString kSeedFolder = QStringLiteral(TRELVA_BENCH_DATA_DIR "/seed");
const QString kWorkFolder = QStringLiteral(TRELVA_BENCH_DATA_DIR "/work");
// The first argument of uuidOf keeps the kinds of record apart: 1 for products, 2 for prices, 3
// for the price list, 4 for brands, 5 for the store and 6 for categories.
const QString kStore = uuidOf(5, 1);
const QString kList = uuidOf(3, 1);

const QStringList kKinds{"Cerveja",      "Vinho Tinto",  "Vinho Branco", "Espumante",
                         "Cachaça",      "Vodka",        "Whisky",       "Gin",
                         "Refrigerante", "Água Mineral", "Suco",         "Energético",
                         "Licor",        "Rum",          "Tequila",      "Chopp"};
const QStringList kStyles{"Pilsen", "Puro Malte",  "IPA",       "Lager",   "Weiss",
                          "Stout",  "Reserva",     "Seco",      "Suave",   "Ouro",
                          "Prata",  "Tradicional", "Artesanal", "Premium", "Clássico",
                          "Limão",  "Laranja",     "Uva",       "Maçã",    "Sem Álcool"};
const QStringList kPacks{"Lata", "Long Neck", "Garrafa", "Pet", "Caixa", "Barril"};
const QStringList kVolumes{"269ml", "350ml", "473ml", "600ml", "750ml", "1L", "2L", "5L"};
const QStringList kBrandFirst{"Serra", "Vale", "Ponte", "Monte", "Rio", "Porto", "Campo", "Mar"};
const QStringList kBrandSecond{"Azul", "Dourado", "Velha", "Verde", "Alto", "Novo", "Real", "Sul"};

// The pair of words repeats after 64 brands, and the number keeps the names distinct: brand 70 is
// "Campo Azul 70". The literal 8s are the lengths of the two word lists and must change with them.
QString brandName(int b) {
    return kBrandFirst[b % 8] + u' ' + kBrandSecond[(b / 8) % 8] + u' ' + QString::number(b);
}
// The parts advance at different rates, so neighbouring products differ in several words: product
// 17 is "Vinho Tinto Puro Malte Vale Velha 17 Garrafa 350ml". The style moves on every 16
// products, the number of kinds, so 320 products in a row cover each pairing of kind and style.
QString productName(int n) {
    return kKinds[n % kKinds.size()] + u' ' + kStyles[(n / 16) % kStyles.size()] + u' ' +
           brandName(n % kBrands) + u' ' + kPacks[(n / 7) % kPacks.size()] + u' ' +
           kVolumes[(n / 11) % kVolumes.size()];
}
// The prefix and n padded to nine digits make 12, and the check digit completes an EAN-13. The
// scan benchmark calls this too, so the codes it types follow the same rule as the stored ones.
QString ean(int n) {
    return backoffice::withGtinCheckDigit(QStringLiteral("789%1").arg(n, 9, 10, QChar(u'0')));
}

// Product n owns code numbers 3n to 3n + 2 and price numbers 2n and 2n + 1, so products never
// share one: product 10 has codes 30 to 32 and prices 20 and 21.
QList<QJsonObject> productChanges(int n) {
    const QString id = uuidOf(1, n);
    const QString digits = QStringLiteral("%1").arg(n, 9, 10, QChar(u'0'));
    auto data = productData(
        id, productName(n), QStringLiteral("SKU-%1").arg(n, 6, 10, QChar(u'0')),
        QJsonArray{codeEntry(3 * n, "ean", ean(n)),
                   codeEntry(3 * n + 1, "dun", backoffice::withGtinCheckDigit("1789" + digits), 12),
                   codeEntry(3 * n + 2, "internal", QStringLiteral("INT-%1").arg(n))},
        true, uuidOf(4, n % kBrands));
    data.insert("categoryId", uuidOf(6, n % kCategories));
    QList<QJsonObject> changes{change("product", id, data),
                               change("price", uuidOf(2, 2 * n),
                                      priceData(uuidOf(2, 2 * n), id, kList, 499 + n % 5000,
                                                QJsonValue::Null, "2026-01-01T00:00:00.000Z"))};
    // One product in ten also has a price for kStore, 49 below its general one: product 10 gets
    // 509 and 460.
    if (n % 10 == 0) {
        changes.append(change("price", uuidOf(2, 2 * n + 1),
                              priceData(uuidOf(2, 2 * n + 1), id, kList, 450 + n % 5000, kStore,
                                        "2026-01-01T00:00:00.000Z")));
    }
    return changes;
}

// The price list, brands and categories open the first page, ahead of the products that refer to
// them.
void writeCatalogue(storage::LocalDatabase& database) {
    QList<QJsonObject> page{
        change("price_list", kList, {{"id", kList}, {"name", "Varejo"}, {"isDefault", true}})};
    for (int b = 0; b < kBrands; ++b) {
        page.append(change("brand", uuidOf(4, b), {{"id", uuidOf(4, b)}, {"name", brandName(b)}}));
    }
    for (int c = 0; c < kCategories; ++c) {
        page.append(change("category", uuidOf(6, c),
                           {{"id", uuidOf(6, c)}, {"name", kKinds[c % kKinds.size()]}}));
    }
    for (int n = 0; n < kProducts; ++n) {
        page.append(productChanges(n));
        // Tested after a whole product, so its changes stay in one page, which may run slightly
        // past 5,000. The second condition sends what is left after the last product.
        if (page.size() >= 5'000 || n + 1 == kProducts) {
            await(database.applyPull(page, "seed"), 600'000);
            page.clear();
        }
    }
}

QString copySeed() {
    // Seeded again for each database layout version: a copy written by an older terminal would
    // be migrated at each run, and the run would time the migration.
    const QString complete =
        kSeedFolder + QStringLiteral("/complete-v%1").arg(storage::kLocalDatabaseVersion);
    if (!QFile::exists(complete)) {
        QDir(kSeedFolder).removeRecursively();
        core::QtTimers timers;
        storage::LocalDatabase database(timers, {.folder = kSeedFolder});
        writeCatalogue(database);
        await(database.close());
        // The marker is created last, once the database has closed: a run stopped halfway leaves
        // none, and the next run deletes the folder and starts over.
        QFile(complete).open(QIODevice::WriteOnly);
    }
    // QFile::copy does not overwrite an existing file, so the previous run's copy has to go first.
    QDir(kWorkFolder).removeRecursively();
    QDir().mkpath(kWorkFolder);
    // The pattern also matches files that SQLite keeps beside the database under the same name,
    // such as a write-ahead log.
    for (const auto& name : QDir(kSeedFolder).entryList({"trelva-pdv.sqlite3*"})) {
        QFile::copy(kSeedFolder + u'/' + name, kWorkFolder + u'/' + name);
    }
    return kWorkFolder;
}

// Members are initialised in the order declared: the folder is filled before the database opens
// it, and the catalogue comes last because it is built from the database, clock and logger.
struct Fixture {
    core::QtTimers timers;
    core::SystemClock clock;
    core::RecordingLogger logger;
    QString folder = copySeed();
    storage::LocalDatabase database{timers, {.folder = folder}};
    CatalogStore catalog{database, clock, logger, [] { return std::optional(kStore); }};
};

// Built at the first call and then shared, so the benchmarks of one process work on the same copy
// and the same open database.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

}  // namespace trelva::bench
