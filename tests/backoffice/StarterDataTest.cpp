/*
 * Checks that the seeded data is valid, varied enough for the other tests and stable when written
 * again. The catalogue is read directly from the back office that the fixture has seeded, not over
 * HTTP; the check digit test needs no back office.
 */
#include "BackOfficeFixture.h"
#include "StarterData.h"
#include "domain/DomainValues.h"

namespace trelva::backoffice::testing {
namespace {

class SeedTest : public BackOfficeFixture {};

TEST_F(SeedTest, CatalogueIsValidAndCoversWhatADrinksShopSells) {
    const auto products = m_backOffice->catalog().all(domain::PullEntity::Product);
    EXPECT_GE(products.size(), 40);
    // These are compared with lower bounds, so the seed can grow without breaking the test.
    int inactive = 0, withoutPrice = 0, storePrices = 0, doses = 0, byWeight = 0, packs = 0;
    for (const auto& json : products) {
        const auto product = domain::Product::fromJson(json);
        ASSERT_TRUE(product.has_value()) << json.value("name").toString().toStdString() << " "
                                         << product.error().summary().toStdString();
        inactive += product->active ? 0 : 1;
        withoutPrice += product->price ? 0 : 1;
        storePrices += product->price && product->price->storeSpecific ? 1 : 0;
        doses += product->unit == domain::Unit::DOSE ? 1 : 0;
        byWeight += product->unit == domain::Unit::KG ? 1 : 0;
        for (const auto& code : product->codes) {
            // Counts codes, not products: one product with packs of 6 and of 12 adds 2.
            packs += code.type == domain::ProductCodeType::Dun &&
                     (code.packFactor == 6 || code.packFactor == 12);
        }
        // A dose is poured from another product, which has to exist in the catalogue.
        if (product->dose) {
            EXPECT_TRUE(m_backOffice->catalog().find(domain::PullEntity::Product,
                                                     product->dose->baseProductId));
        }
    }
    EXPECT_GE(inactive, 1);
    EXPECT_GE(withoutPrice, 1);
    EXPECT_GE(storePrices, 1);
    EXPECT_GE(doses, 1);
    EXPECT_GE(byWeight, 1);
    EXPECT_GE(packs, 2);

    int startsLater = 0;
    for (const auto& json : m_backOffice->catalog().all(domain::PullEntity::Price)) {
        const auto price = domain::Price::fromJson(json);
        ASSERT_TRUE(price.has_value());
        // Compares ISO texts, which sort by time because the year comes first.
        startsLater += price->validFrom > now() ? 1 : 0;
    }
    EXPECT_GE(startsLater, 1);
}

TEST_F(SeedTest, PinsFollowTheServerRule) {
    for (const auto& demo : Seed::operators()) {
        ASSERT_TRUE(domain::isValidPin(demo.pin));
        const QString& pin = demo.pin;
        bool same = true, up = true, down = true;
        for (int i = 1; i < pin.size(); ++i) {
            // The step between neighbouring digits wraps at ten: 0 means a repeat, 1 a rise and 9
            // a fall. So 9 to 0 counts as rising, (0 - 9 + 10) % 10 = 1, and 3 to 2 as falling, 9.
            const int step = (pin[i].digitValue() - pin[i - 1].digitValue() + 10) % 10;
            same = same && step == 0;
            up = up && step == 1;
            down = down && step == 9;
        }
        EXPECT_FALSE(same || up || down) << demo.code.toStdString();
    }
}

TEST(GtinTest, CheckDigitMatchesTheSharedRule) {
    // Bodies of 12 and of 13 digits: 789600000001 gets 9, and with a 1 in front it gets 6.
    for (const char* body : {"789600000001", "1789600000001", "2789600000042", "400638133393"}) {
        EXPECT_TRUE(domain::isValidGtin(withGtinCheckDigit(QString::fromLatin1(body)))) << body;
    }
}

TEST_F(SeedTest, SeedingTwiceChangesNothing) {
    const qint64 before = m_backOffice->catalog().lastSeq();
    // SetUp has already seeded once, so this is the second run.
    Seed::write(*m_backOffice);
    EXPECT_EQ(m_backOffice->catalog().lastSeq(), before);
}

}  // namespace
}  // namespace trelva::backoffice::testing
