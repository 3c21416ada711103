/*
 * Seeds an in-process back office, copies its catalogue changes into a local database in a
 * temporary folder, and queries that database through the catalogue store. The back office lives
 * only during set-up, so lookups are answered from what the pull stored. One fake clock serves
 * both the seeding and the store, which keeps the two on the same time. The tests cover search by
 * words, a scanned pack code and a scale code.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "BackOffice.h"
#include "StarterData.h"
#include "catalog/CatalogStore.h"
#include "core/IdFactory.h"
#include "core/Random.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using trelva::testing::await;

namespace {

// The development back office's demonstration catalogue, pulled whole into a real database
// file as the sync engine stores it.
class DemoCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        backoffice::BackOfficeOptions options;
        options.adminToken = QStringLiteral("admin");
        options.identity.pinIterations = 1'000;
        backoffice::BackOffice backOffice(options, m_clock, m_random, m_ids);
        backoffice::Seed::write(backOffice);
        QList<QJsonObject> changes;
        // Starts from 0 with a high limit, so that one call brings the whole catalogue.
        for (const auto& row : backOffice.catalog().changesAfter(0, 100'000)) {
            changes.append(QJsonDocument::fromJson(row.change).object());
        }
        // Kept so that product() can read the data as it was sent, independently of the store
        // under test.
        m_changes = changes;
        // Waits for the pull to be applied, so each test starts with the catalogue in place.
        await(m_db->applyPull(changes, QStringLiteral("demo")));
    }

    // Runs as the initializer of m_db, so it may use only members declared above that one: the
    // timers and the folder.
    std::unique_ptr<storage::LocalDatabase> openDatabase() {
        storage::LocalDatabaseOptions options;
        options.folder = m_dir.path();
        return std::make_unique<storage::LocalDatabase>(m_timers, options);
    }

    // The pulled product data with this name.
    QJsonObject product(const QString& name) const {
        // The first product with exactly this name wins; an unknown name gives an empty object,
        // whose codes then read as an empty array.
        for (const auto& change : m_changes) {
            const auto data = change.value("data").toObject();
            if (change.value("entity") == QJsonValue("product") && data.value("name") == name) {
                return data;
            }
        }
        return {};
    }

    core::FakeClock m_clock{1'765'800'000'000};
    core::FakeTimers m_timers;
    core::SystemRandom m_random;
    core::UuidV7Factory m_ids{m_clock, m_random};
    QTemporaryDir m_dir;
    // Declared after the folder and before the catalogue store: members are destroyed in reverse,
    // so the store goes first, then the database, then the folder with its file.
    std::unique_ptr<storage::LocalDatabase> m_db = openDatabase();
    core::RecordingLogger m_logger;
    catalog::CatalogStore m_catalog{*m_db, m_clock, m_logger,
                                    [] { return std::optional(backoffice::seed::storeId()); }};
    QList<QJsonObject> m_changes;
};

}  // namespace

TEST_F(DemoCatalogTest, WordsAndAPackScanFindTheDemoProductsWithTheirPrices) {
    // Two fragments, neither a full product name: each hit must carry both words, "Cerveja" and
    // "Lata".
    const auto hits = await(m_catalog.search(QStringLiteral("cerv lata")));
    ASSERT_FALSE(hits.isEmpty());
    QStringList names;
    for (const auto& hit : hits) {
        names.append(hit.product.name);
        EXPECT_TRUE(hit.product.name.contains("Cerveja") && hit.product.name.contains("Lata"))
            << hit.product.name.toStdString();
        EXPECT_EQ(hit.matchedBy, catalog::MatchedBy::Name);
    }
    EXPECT_TRUE(names.contains("Cerveja Pilsen Serra Azul Lata 350ml"))
        << names.join(", ").toStdString();
    // Compares as the locale does, so accented names are not pushed behind the plain letters as
    // they would be by code point.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.localeAwareCompare(b) < 0;
    })) << names.join(", ").toStdString();

    const QString name = QStringLiteral("Cerveja Pilsen Serra Azul Lata 350ml");
    QString dun;
    // Takes the code from the pulled data instead of writing it out here, so the scan follows the
    // seed if its codes change.
    for (const auto& code : product(name).value("codes").toArray()) {
        if (code.toObject().value("type") == QJsonValue("dun") &&
            code.toObject().value("packFactor").toInt() == 12) {
            dun = code.toObject().value("code").toString();
        }
    }
    ASSERT_FALSE(dun.isEmpty()) << "the demo sells this beer by the dozen";
    const auto pack = await(m_catalog.lookupCode(dun));
    ASSERT_TRUE(pack.has_value());
    EXPECT_EQ(pack->product.name, name);
    EXPECT_EQ(pack->matchedBy, catalog::MatchedBy::Code);
    EXPECT_EQ(pack->codeType, domain::ProductCodeType::Dun);
    // The factor and the unit price come back separately: 12 at 449 cents makes 5388 for the pack,
    // a product the lookup leaves to its caller.
    EXPECT_EQ(pack->packFactor, 12);
    EXPECT_EQ(pack->matchedCode, dun);
    ASSERT_TRUE(pack->price.has_value());
    EXPECT_EQ(pack->price->amountCents, 449) << "the unit price: the cart multiplies";
    EXPECT_EQ(pack->brandName, QStringLiteral("Serra Azul"));
    EXPECT_EQ(pack->categoryName, QStringLiteral("Cervejas"));
}

TEST_F(DemoCatalogTest, TheScaleCodeOnAWeighedProductsLabelFindsIt) {
    // "Gelo em Cubos (kg)", SKU TRV-0030: its labels print 30 with leading zeros.
    const auto ice = await(m_catalog.lookupScaleCode(30));
    ASSERT_TRUE(ice.has_value());
    EXPECT_EQ(ice->product.name, QStringLiteral("Gelo em Cubos (kg)"));
    EXPECT_EQ(ice->product.unit, domain::Unit::KG);
    EXPECT_EQ(ice->codeType, domain::ProductCodeType::Internal);
    // The number 30 finds the stored text 0030, so the match is on the numeric value and the hit
    // reports the code as stored.
    EXPECT_EQ(ice->matchedCode, QStringLiteral("0030"));
    ASSERT_TRUE(ice->price.has_value());
    EXPECT_EQ(ice->price->amountCents, 590);
    // A beer's SKU is no scale code: only weighed goods carry one of digits.
    EXPECT_FALSE(await(m_catalog.lookupScaleCode(1)).has_value());
}
