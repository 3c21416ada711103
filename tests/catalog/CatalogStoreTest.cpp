/*
 * Checks the product catalogue over a real database that is filled by pulls of change records.
 * Scans and prices are read from the database, while word search answers from a snapshot built for
 * a version of the searched data. Tests therefore call loadCurrent after a pull when they need the
 * snapshot to have caught up, and load when the one at hand will do. The shared demo shop holds
 * inactive, invalid and clashing products on purpose, so changing an entry can affect several
 * tests. The last test needs no database and gives lists of price records straight to the price
 * rules.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>
#include <memory>

#include "CatalogTestSupport.h"
#include "StarterData.h"
#include "catalog/CatalogStore.h"
#include "catalog/PriceResolution.h"
#include "core/Timestamp.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using namespace trelva::catalog;
using namespace trelva::catalog::testing;
using backoffice::withGtinCheckDigit;
using trelva::testing::await;

namespace {

// The first number given to uuidOf stands for the kind of record here: 1 products, 2 prices, 3
// price lists, 4 brands and 5 stores. Records of different kinds can then share the second number.
const QString kStore = uuidOf(5, 1);
const QString kOtherStore = uuidOf(5, 2);
const QString kList = uuidOf(3, 1);
const QString kBrand = uuidOf(4, 1);
// The check digit is calculated and appended, so 12 digits become an EAN of 13 and 13 digits a DUN
// of 14.
const QString kEan = withGtinCheckDigit(QStringLiteral("789100000001"));
const QString kDun = withGtinCheckDigit(QStringLiteral("1789100000001"));
const QString kBockEan = withGtinCheckDigit(QStringLiteral("789100000009"));

// The text has to be a well-formed UTC time, since the parsed result is used without a check.
qint64 msOf(const char* iso) {
    return *core::parseIsoUtc(QString::fromLatin1(iso));
}

// Products in index order (the record key grows with the number).
struct Seeded {
    int n;
    const char* name;
    const char* sku;
    QJsonArray codes = {};
    bool active = true;
    // When false, the fiscal data is taken out of the record, so it is stored but does not read as
    // a product.
    bool valid = true;
};

// The products are made to clash: 5 and 6 share a code and 5 is inactive; 7 and 8 share another
// and 7 is active but invalid. Product 4 has a one-letter SKU that a search for that letter finds.
QList<QJsonObject> demoShop() {
    const Seeded products[] = {
        {1, "Cerveja Pilsen Lata 350ml", "CERV-001",
         QJsonArray{codeEntry(1, "ean", kEan), codeEntry(2, "dun", kDun, 12)}},
        {2, "Chopp de Cerveja", "CHOP-1"},
        {3, "Cerveja", "CERV-002"},
        {4, "Cachaça Velha", "A"},
        {5, "Cerveja Inativa", "INAT", QJsonArray{codeEntry(5, "internal", "SHARED")}, false},
        {6, "Caipirinha", "CAIP", QJsonArray{codeEntry(6, "internal", "SHARED")}},
        {7, "Cerveja Quebrada", "BROKEN", QJsonArray{codeEntry(7, "internal", "DECIDES")}, true,
         false},
        {8, "Cerveja Boa", "BOA", QJsonArray{codeEntry(8, "internal", "DECIDES")}},
    };
    // Two lists are marked as default, but the first is inactive, so picking the default has to
    // look at both flags. The second has no active member and still serves as the default.
    QList<QJsonObject> changes{
        change("brand", kBrand, {{"id", kBrand}, {"name", "Serra Azul"}, {"active", true}}),
        change("price_list", uuidOf(3, 0),
               {{"id", uuidOf(3, 0)}, {"name", "Antiga"}, {"isDefault", true}, {"active", false}}),
        change("price_list", kList, {{"id", kList}, {"name", "Varejo"}, {"isDefault", true}}),
    };
    for (const auto& p : products) {
        const QString id = uuidOf(1, p.n);
        // Product 1 alone has a brand, which lets a search by brand name point to a single
        // product.
        auto data = productData(id, QString::fromUtf8(p.name), p.sku, p.codes, p.active,
                                p.n == 1 ? QJsonValue(kBrand) : QJsonValue::Null);
        if (!p.valid) {
            data.remove("fiscal");
        }
        changes.append(change("product", id, data));
        // The price is 100 times the product's number, so an amount shows whose price was read:
        // 300 belongs to product 3.
        changes.append(change("price", uuidOf(2, p.n),
                              priceData(uuidOf(2, p.n), id, kList, 100 * p.n, QJsonValue::Null,
                                        "2026-01-01T00:00:00.000Z")));
    }
    return changes;
}

class CatalogStoreTest : public ::testing::Test {
protected:
    // Also runs as the initialiser of m_db, so the folder and the timers it uses have to be
    // declared before that member.
    std::unique_ptr<storage::LocalDatabase> openDatabase() {
        storage::LocalDatabaseOptions options;
        options.folder = m_dir.path();
        return std::make_unique<storage::LocalDatabase>(m_timers, options);
    }
    // The cursor marks how far the terminal has pulled. Tests give a new one with each pull and
    // later find it as the snapshot's version.
    void pull(const QList<QJsonObject>& changes, const QString& cursor) {
        await(m_db->applyPull(changes, cursor));
    }
    // Keeps the order of the hits, so comparing with a list checks the ranking too.
    QStringList names(const QList<CatalogHit>& hits) {
        QStringList list;
        for (const auto& hit : hits) {
            list.append(hit.product.name);
        }
        return list;
    }

    // The order of these members matters: the database needs the folder and the timers, and the
    // catalogue needs the database, clock and logger. Destruction runs the other way, so the
    // folder goes last.
    QTemporaryDir m_dir;
    core::FakeTimers m_timers;
    // Lies after the start of the demo prices in January 2026, so they are in force.
    core::FakeClock m_clock{msOf("2026-06-15T12:00:00.000Z")};
    std::optional<QString> m_storeId = kStore;
    std::unique_ptr<storage::LocalDatabase> m_db = openDatabase();
    core::RecordingLogger m_logger;
    // The store id is handed over as a callback that reads the member, not as a copied value.
    CatalogStore m_catalog{*m_db, m_clock, m_logger, [this] { return m_storeId; }};
};

}  // namespace

TEST_F(CatalogStoreTest, LookupCodeFindsByCodeOrSkuThroughTheCodeIndex) {
    pull(demoShop(), "c1");
    // The defaults describe a hit by code for a single unit, so a case with no name states that
    // nothing is found.
    struct Case {
        QString input;
        std::optional<QString> name;
        MatchedBy by = MatchedBy::Code;
        qint64 packFactor = 1;
        QString matchedCode = {};
        std::optional<domain::ProductCodeType> codeType = {};
    };
    using domain::ProductCodeType;
    // The matched code is the one stored, not the text typed: spaces inside the barcode are
    // dropped and lower-case letters come back as kept. A hit by SKU has no code type.
    const Case cases[] = {
        {kEan, "Cerveja Pilsen Lata 350ml", MatchedBy::Code, 1, kEan, ProductCodeType::Ean},
        {kEan.left(3) + "  " + kEan.mid(3, 5) + " " + kEan.mid(8), "Cerveja Pilsen Lata 350ml",
         MatchedBy::Code, 1, kEan, ProductCodeType::Ean},
        {kDun, "Cerveja Pilsen Lata 350ml", MatchedBy::Code, 12, kDun, ProductCodeType::Dun},
        {"cerv-001", "Cerveja Pilsen Lata 350ml", MatchedBy::Sku, 1, "CERV-001", std::nullopt},
        // The inactive product comes first in index order: the next one is found.
        {"shared", "Caipirinha", MatchedBy::Code, 1, "SHARED", ProductCodeType::Internal},
        // The first active record decides, even when its data is invalid.
        {"DECIDES", std::nullopt},
        {"INAT", std::nullopt},
        {"7890000000000", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto hit = await(m_catalog.lookupCode(c.input));
        // Stops the test when just one side has a value, so the name can be read below without
        // another check.
        ASSERT_EQ(hit.has_value(), c.name.has_value()) << c.input.toStdString();
        if (!hit) {
            continue;
        }
        EXPECT_EQ(hit->product.name, *c.name) << c.input.toStdString();
        EXPECT_EQ(hit->matchedBy, c.by) << c.input.toStdString();
        EXPECT_EQ(hit->packFactor, c.packFactor) << c.input.toStdString();
        EXPECT_EQ(hit->matchedCode, c.matchedCode) << c.input.toStdString();
        EXPECT_EQ(hit->codeType, c.codeType) << c.input.toStdString();
    }
    // The code stands for a pack of 12, yet the price is still the product's 100. The pack factor
    // is reported beside it and not multiplied in.
    const auto pilsen = await(m_catalog.lookupCode(kDun));
    ASSERT_TRUE(pilsen && pilsen->price);
    EXPECT_EQ(pilsen->price->amountCents, 100);
    EXPECT_EQ(pilsen->brandName, QStringLiteral("Serra Azul"));
    EXPECT_EQ(pilsen->categoryName, std::nullopt);
}

TEST_F(CatalogStoreTest, SearchListsTheCodeHitThenWordMatchesInOrder) {
    pull(demoShop(), "c1");
    struct Case {
        const char* query;
        int limit;
        QStringList names;
    };
    // Typed words may come in any order and case, and each has to be found in the name, SKU or
    // brand. The limit cuts the list after it is ordered, so 2 gives the first two of the four.
    // Inactive and invalid products are left out.
    const Case cases[] = {
        {"a", 30, {"Cachaça Velha"}},  // its SKU; one letter finds no words
        {"ca", 30, {"Cachaça Velha", "Caipirinha"}},
        {"cerv lata", 30, {"Cerveja Pilsen Lata 350ml"}},
        {"LATA  cerv", 30, {"Cerveja Pilsen Lata 350ml"}},
        {"cerveja",
         30,
         {"Cerveja", "Cerveja Boa", "Cerveja Pilsen Lata 350ml", "Chopp de Cerveja"}},
        {"cerveja", 2, {"Cerveja", "Cerveja Boa"}},
        {"cerveja", 0, {}},
        {"CERV-001", 30, {"Cerveja Pilsen Lata 350ml"}},  // the SKU hit is not listed twice
        {"serra", 30, {"Cerveja Pilsen Lata 350ml"}},     // the brand's name
        {"cachaça", 30, {"Cachaça Velha"}},
        {"inativa", 30, {}},
        {"quebrada", 30, {}},
        {"  ", 30, {}},
    };
    for (const auto& c : cases) {
        const auto hits = await(m_catalog.search(QString::fromUtf8(c.query), c.limit));
        EXPECT_EQ(names(hits), c.names) << c.query << " limit " << c.limit;
    }
    // Uses the default limit. A hit by words has no matched code and counts as one unit.
    const auto words = await(m_catalog.search("cerveja"));
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(words[0].matchedBy, MatchedBy::Name);
    EXPECT_EQ(words[0].matchedCode, std::nullopt);
    EXPECT_EQ(words[0].packFactor, 1);
    // The first hit is product 3, whose name is just the word searched, at 3 x 100 cents.
    EXPECT_EQ(words[0].price->amountCents, 300);
}

TEST_F(CatalogStoreTest, WithoutAnActiveDefaultListNothingHasAPrice) {
    auto changes = demoShop();
    // Comes after the shop's own entry for the same list in one pull, and the later change wins.
    // The other default list is inactive, so none is left to price from.
    changes.append(change("price_list", kList, {{"id", kList}, {"isDefault", false}}));
    pull(changes, "c1");
    // The product is still found by its code; just the price is missing.
    EXPECT_EQ(await(m_catalog.lookupCode(kEan))->price, std::nullopt);
    EXPECT_EQ(await(m_catalog.search("cerveja"))[0].price, std::nullopt);
    EXPECT_EQ(await(m_catalog.effectivePrice(uuidOf(1, 1))), std::nullopt);
}

TEST_F(CatalogStoreTest, SnapshotIsBuiltOncePerCursorAndSharedByConcurrentLoads) {
    // Asking before the first pull leaves an empty snapshot behind, which must not be taken as the
    // answer after the pull.
    EXPECT_EQ(await(m_catalog.productCount()), 0) << "never synchronised";
    pull(demoShop(), "c1");
    EXPECT_EQ(await(m_catalog.productCount()), 8)
        << "an empty snapshot does not answer once products arrived";
    // Both loads are started before either is awaited, so the second finds the first one's build
    // under way.
    auto first = m_catalog.loadCurrent();
    auto second = m_catalog.loadCurrent();
    const auto a = await(std::move(first));
    const auto b = await(std::move(second));
    EXPECT_EQ(a, b) << "one build for both";
    EXPECT_EQ(a->version, QStringLiteral("c1"));
    EXPECT_EQ(await(m_catalog.load()), a) << "unchanged cursor, same snapshot";
    EXPECT_EQ(await(m_catalog.productCount()), 8) << "inactive and invalid ones included";

    // A load that starts while the snapshot of an older cursor is being built builds again.
    pull({change("product", uuidOf(1, 9), productData(uuidOf(1, 9), "Cerveja Nova", "NOVA"))},
         "c2");
    // Left unawaited on purpose, so that the next pull moves the cursor on while this load is
    // still open.
    auto older = m_catalog.loadCurrent();
    pull({change("product", uuidOf(1, 10), productData(uuidOf(1, 10), "Cerveja Mais", "MAIS"))},
         "c3");
    auto newer = m_catalog.loadCurrent();
    // The newer load must not settle for the c2 build it may find running, while the older one
    // still returns the version it started with.
    EXPECT_EQ(await(std::move(newer))->version, QStringLiteral("c3"));
    EXPECT_EQ(await(std::move(older))->version, QStringLiteral("c2"));
    // The c2 build must not take the place of c3 in the store, whichever of them ends last.
    EXPECT_EQ(await(m_catalog.load())->version, QStringLiteral("c3"));
    // The shop's eight products and the two pulled here.
    EXPECT_EQ(await(m_catalog.productCount()), 10);
}

// After a pull, a scan finds the new code and the new price at once, from the database; word
// search goes on answering from the previous snapshot while the next one is built behind it,
// and answers from the new one as soon as it is there.
TEST_F(CatalogStoreTest, APullIsScannedAtOnceAndSearchedFromTheNextSnapshot) {
    pull(demoShop(), "c1");
    // Builds the c1 snapshot first; without it there would be no earlier one to go on answering
    // from.
    const auto previous = await(m_catalog.loadCurrent());
    EXPECT_EQ(names(await(m_catalog.search("bock"))), QStringList());

    const QString bock = uuidOf(1, 9);
    // One pull changes four things: a new product with its code, the price of that product, the
    // price of product 1 from 100 to 150 under the same price id, and the brand's name.
    pull({change(
              "product", bock,
              productData(bock, "Cerveja Bock", "BOCK", QJsonArray{codeEntry(9, "ean", kBockEan)})),
          change("price", uuidOf(2, 9),
                 priceData(uuidOf(2, 9), bock, kList, 990, QJsonValue::Null,
                           "2026-01-01T00:00:00.000Z")),
          change("price", uuidOf(2, 1),
                 priceData(uuidOf(2, 1), uuidOf(1, 1), kList, 150, QJsonValue::Null,
                           "2026-01-01T00:00:00.000Z")),
          change("brand", kBrand, {{"id", kBrand}, {"name", "Serra Nova"}})},
         "c2");
    // These scans come before a new snapshot is asked for, so their answers must come from the
    // database.
    const auto scanned = await(m_catalog.lookupCode(kBockEan));
    ASSERT_TRUE(scanned && scanned->price);
    EXPECT_EQ(scanned->product.name, QStringLiteral("Cerveja Bock"));
    EXPECT_EQ(scanned->price->amountCents, 990);
    const auto repriced = await(m_catalog.lookupCode(kEan));
    ASSERT_TRUE(repriced && repriced->price);
    EXPECT_EQ(repriced->price->amountCents, 150);
    EXPECT_EQ(repriced->brandName, QStringLiteral("Serra Nova"));

    EXPECT_EQ(await(m_catalog.load()), previous) << "the previous snapshot keeps answering";
    // Waits for the new build, so the searches below cannot be answered from the old snapshot.
    const auto next = await(m_catalog.loadCurrent());
    EXPECT_EQ(next->version, QStringLiteral("c2"));
    EXPECT_EQ(names(await(m_catalog.search("bock"))), QStringList{"Cerveja Bock"});
    EXPECT_EQ(names(await(m_catalog.search("serra nova"))),
              QStringList{"Cerveja Pilsen Lata 350ml"})
        << "the brand's new name is searched";
}

// Word search reads names, SKUs and brands, never prices: a pull of a price, and of the product
// sent again with it (codes changed, searched fields not), keeps the snapshot (no build of the
// whole catalogue after each price), and a pull that removes a product builds the next one. A
// database pulled before the search rows had their own version uses the cursor.
TEST_F(CatalogStoreTest, OnlyPullsThatChangeWhatIsSearchedBuildAgain) {
    pull(demoShop(), "c1");
    const auto built = await(m_catalog.loadCurrent());
    EXPECT_EQ(built->version, QStringLiteral("c1"));
    // The product comes again with the same name, SKU and brand but without its DUN code, so
    // nothing that is searched has changed.
    pull({change("price", uuidOf(2, 1),
                 priceData(uuidOf(2, 1), uuidOf(1, 1), kList, 150, QJsonValue::Null,
                           "2026-01-01T00:00:00.000Z")),
          change("product", uuidOf(1, 1),
                 productData(uuidOf(1, 1), "Cerveja Pilsen Lata 350ml", "CERV-001",
                             QJsonArray{codeEntry(1, "ean", kEan)}, true, kBrand))},
         "c2");
    // The very same snapshot is returned, still with version c1 although the cursor is now at c2.
    EXPECT_EQ(await(m_catalog.loadCurrent()), built);
    EXPECT_FALSE(await(m_catalog.lookupCode(kDun))) << "the product as sent again is stored";
    const auto hits = await(m_catalog.search("pilsen"));
    ASSERT_EQ(hits.size(), 1);
    ASSERT_TRUE(hits.first().price);
    EXPECT_EQ(hits.first().price->amountCents, 150) << "the new price, read with the hit";

    // A deletion has no data to compare, yet it changes what can be found and so calls for a new
    // build.
    pull({{{"entity", "product"},
           {"entityId", uuidOf(1, 1)},
           {"op", "delete"},
           {"data", QJsonValue::Null},
           {"changedAt", "2026-01-01T00:00:00.000Z"}}},
         "c3");
    const auto next = await(m_catalog.loadCurrent());
    EXPECT_EQ(next->version, QStringLiteral("c3"));
    EXPECT_TRUE(await(m_catalog.search("pilsen")).isEmpty());

    // Without this key the version is taken from the cursor, which also stands at c3, so the
    // answer stays the same.
    await(m_db->kvDelete(storage::kSearchVersionKey));
    EXPECT_EQ(await(m_catalog.loadCurrent())->version, QStringLiteral("c3"))
        << "the cursor stands for it";
}

// A build that fails, ahead of the first search or behind a pull, leaves a warning with its
// reason; the code index still answers scans, and the previous snapshot still answers words.
TEST_F(CatalogStoreTest, AFailedSnapshotBuildIsLoggedAndScansGoOn) {
    pull(demoShop(), "c1");
    const auto previous = await(m_catalog.loadCurrent());
    // Adds a product, so the searched data changes and the next load has to try a build.
    pull({change("product", uuidOf(1, 9), productData(uuidOf(1, 9), "Cerveja Nova", "NOVA"))},
         "c2");
    // Another program removed the search rows under the terminal.
    SQLite::Database(m_db->filePath().toStdString(), SQLite::OPEN_READWRITE)
        .exec("DROP TABLE product_search");

    EXPECT_EQ(await(m_catalog.load()), previous) << "the previous snapshot keeps answering";
    // The build runs behind the load and fails after that has returned, so the test has to wait
    // for the warning to arrive.
    ASSERT_TRUE(trelva::testing::eventually([&] { return !m_logger.entries().isEmpty(); }));
    ASSERT_EQ(m_logger.entries().size(), 1) << m_logger.lines().join(u'\n').toStdString();
    EXPECT_EQ(m_logger.entries().first().level, core::Logger::Level::Warn);
    EXPECT_TRUE(m_logger.contains(QStringLiteral("falha ao montar a busca do catálogo")));
    EXPECT_TRUE(m_logger.contains(QStringLiteral("product_search")))
        << "the reason names what failed";

    // Cleared so that the next check cannot be met by the earlier warning.
    m_logger.clear();
    // Waits for the build and reports its failure in the log; the await itself does not throw.
    await(m_catalog.prepare());
    EXPECT_TRUE(m_logger.contains(QStringLiteral("falha ao montar a busca do catálogo")));
    EXPECT_TRUE(await(m_catalog.lookupCode(kEan))) << "scans do not need the snapshot";
}

TEST(PriceResolution, StorePriceBeatsGeneralAndValidityBoundsAreExact) {
    const qint64 now = msOf("2026-06-15T12:00:00.000Z");
    const QString product = uuidOf(1, 1);
    // Makes a general price on the default list with no end date unless a case says otherwise. The
    // data is wrapped as in a stored record, where the price rules look for it.
    const auto price = [&](int n, qint64 cents, const QJsonValue& store, const char* from,
                           const QJsonValue& to = QJsonValue::Null, const QString& list = kList) {
        return QJsonObject{
            {"data", priceData(uuidOf(2, n), product, list, cents, store, from, to)}};
    };
    struct Case {
        const char* name;
        QList<QJsonObject> prices;
        std::optional<QString> store;
        std::optional<qint64> cents;
        // True when the price found was set for the store itself and is not a general one.
        bool storeSpecific = false;
    };
    // A price applies from validFrom up to, but not including, validTo. Among those that apply,
    // one for this store wins whatever its date: 950 from May beats 1,000 from June. After that
    // the latest validFrom decides, and on equal dates the record that comes first.
    const Case cases[] = {
        {"an older store price beats a newer general one",
         {price(1, 1000, QJsonValue::Null, "2026-06-14T12:00:00.000Z"),
          price(2, 950, kStore, "2026-05-15T12:00:00.000Z")},
         kStore,
         950,
         true},
        {"another store's price does not apply",
         {price(1, 1000, QJsonValue::Null, "2026-06-14T12:00:00.000Z"),
          price(2, 950, kOtherStore, "2026-05-15T12:00:00.000Z")},
         kStore,
         1000},
        {"no store id: general prices only",
         {price(1, 1000, QJsonValue::Null, "2026-06-14T12:00:00.000Z"),
          price(2, 950, kStore, "2026-05-15T12:00:00.000Z")},
         std::nullopt,
         1000},
        {"the latest validFrom wins",
         {price(1, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z"),
          price(2, 1100, QJsonValue::Null, "2026-06-10T00:00:00.000Z"),
          price(3, 1200, QJsonValue::Null, "2026-06-05T00:00:00.000Z")},
         kStore,
         1100},
        {"validTo equal to now no longer applies",
         {price(1, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z"),
          price(2, 800, QJsonValue::Null, "2026-06-10T00:00:00.000Z", "2026-06-15T12:00:00.000Z")},
         kStore,
         1000},
        {"validTo one millisecond ahead still applies",
         {price(1, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z"),
          price(2, 800, QJsonValue::Null, "2026-06-10T00:00:00.000Z", "2026-06-15T12:00:00.001Z")},
         kStore,
         800},
        {"validFrom one millisecond ahead does not apply yet",
         {price(1, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z"),
          price(2, 800, QJsonValue::Null, "2026-06-15T12:00:00.001Z")},
         kStore,
         1000},
        {"validFrom equal to now applies",
         {price(1, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z"),
          price(2, 800, QJsonValue::Null, "2026-06-15T12:00:00.000Z")},
         kStore,
         800},
        {"ties go to the first record",
         {price(1, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z"),
          price(2, 900, QJsonValue::Null, "2026-06-01T00:00:00.000Z")},
         kStore,
         1000},
        {"another list is never used",
         {price(1, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z", QJsonValue::Null,
                uuidOf(3, 7))},
         kStore,
         std::nullopt},
        {"a price failing its schema is ignored",
         {price(1, -5, QJsonValue::Null, "2026-06-10T00:00:00.000Z"),
          price(2, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z")},
         kStore,
         1000},
        {"nothing in force", {}, kStore, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto resolved = resolvePrice(c.prices, kList, c.store, now);
        // Ends the test here if just one side has a price, so the expected amount can be read
        // safely below.
        ASSERT_EQ(resolved.has_value(), c.cents.has_value()) << c.name;
        if (resolved) {
            EXPECT_EQ(resolved->amountCents, *c.cents) << c.name;
            EXPECT_EQ(resolved->storeSpecific, c.storeSpecific) << c.name;
            EXPECT_EQ(resolved->priceListId, kList) << c.name;
        }
    }
    // The price itself would apply, so the missing list alone is the reason that nothing is found.
    EXPECT_EQ(resolvePrice({price(1, 1000, QJsonValue::Null, "2026-06-01T00:00:00.000Z")},
                           std::nullopt, kStore, now),
              std::nullopt)
        << "no default list, no price";
}
