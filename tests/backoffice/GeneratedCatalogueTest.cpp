/*
 * Checks the generated products that can be added on top of the seeded catalogue: their content,
 * their delivery through the pull feed, and what happens when they are written again. The fixture
 * keeps its state in a temporary folder, so a test can restart the back office and find the same
 * data. Tests pull to the end of the feed, write products, then pull from the saved cursor, so
 * that what comes back is just the effect of that write. A last test covers the parsing of the
 * product count without a back office.
 */
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <utility>

#include "BackOfficeFixture.h"
#include "StarterData.h"
#include "domain/DomainValues.h"

namespace trelva::backoffice::testing {
namespace {

using domain::PullEntity;

// A seeded back office on a state folder, restarted on it as the program would be.
class GeneratedCatalogueTest : public BackOfficeFixture {
protected:
    // The folder has to be set before SetUp runs, since that is where the back office opens on it.
    GeneratedCatalogueTest() { m_stateFolder = m_folder.path(); }

    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        BackOfficeFixture::SetUp();
        m_terminal = login();
    }

    // The database closes before its folder goes.
    void TearDown() override {
        // Members of this class are destroyed before those of the base, so without these resets
        // m_folder would be removed while the back office is still open on it. The server goes
        // first because it was built on the back office.
        m_server.reset();
        m_backOffice.reset();
    }

    // The clock object and m_terminal live on, so the old access token is used again against the
    // reopened back office.
    void restart() {
        m_server.reset();
        m_backOffice.reset();
        openBackOffice();
    }

    struct Feed {
        QList<QJsonObject> changes;
        QString cursor;
    };
    // Every change after `cursor`, page by page, as a terminal pulls them.
    Feed pullAfter(const QString& cursor) {
        Feed feed{{}, cursor};
        bool hasMore = true;
        // The cap of 100 pages, or 5000 changes at 50 each, stops a feed that keeps reporting
        // more; the check after the loop turns that into a failure.
        for (int pages = 0; hasMore && pages < 100; ++pages) {
            QUrlQuery query;
            query.addQueryItem("limit", "50");
            if (!feed.cursor.isEmpty()) {
                query.addQueryItem("cursor", feed.cursor);
            }
            const Answer page = call("GET", "/v1/sync/pull?" + query.toString(QUrl::FullyEncoded),
                                     std::nullopt, m_terminal.accessToken);
            EXPECT_EQ(page.status, 200) << page.body.toStdString();
            for (const auto& change : page.json.value("changes").toArray()) {
                feed.changes.append(change.toObject());
            }
            // Also taken from the last page, so the returned cursor marks the end of the feed and
            // can start a later pull.
            feed.cursor = page.json.value("nextCursor").toString();
            hasMore = page.json.value("hasMore").toBool();
        }
        EXPECT_FALSE(hasMore);
        return feed;
    }

    // The generated products among the changes, by id.
    static QMap<QString, domain::Product> generatedProducts(const QList<QJsonObject>& changes) {
        QMap<QString, domain::Product> products;
        // Cutting the last 12 characters removes the part that holds the number and leaves what
        // ids of this kind share.
        const QString prefix = seed::id(seed::kGeneratedProduct, 0).chopped(12);
        for (const auto& change : changes) {
            // The op is not checked, so pass a range without deletions of generated products: an
            // entry without readable product data fails below.
            if (change.value("entity").toString() != u"product" ||
                !change.value("entityId").toString().startsWith(prefix)) {
                continue;
            }
            auto product = domain::Product::fromJson(change.value("data"));
            // The text after << is evaluated on failure only, so error() is read just when there
            // is one.
            EXPECT_TRUE(product.has_value()) << product.error().summary().toStdString();
            if (product) {
                products.insert(product->id, std::move(*product));
            }
        }
        return products;
    }

    QTemporaryDir m_folder;
    Terminal m_terminal;
};

TEST_F(GeneratedCatalogueTest, PullDeliversGeneratedProductsWithBarCodesAndRetailPrices) {
    const Feed demo = pullAfter({});
    EXPECT_TRUE(generatedProducts(demo.changes).isEmpty());
    // Collected before generating, so that the new bar codes can be checked against those already
    // in use.
    QSet<QString> demoCodes;
    for (const auto& json : m_backOffice->catalog().all(PullEntity::Product)) {
        for (const auto& code : json.value("codes").toArray()) {
            demoCodes.insert(code.toObject().value("code").toString());
        }
    }

    EXPECT_EQ(Seed::writeGenerated(*m_backOffice, 25), 25);
    const auto products = generatedProducts(pullAfter(demo.cursor).changes);
    ASSERT_EQ(products.size(), 25);
    QSet<QString> names, skus, eans;
    QMap<QString, int> namesPerWord;
    for (int number = 1; number <= 25; ++number) {
        const auto found = products.constFind(seed::id(seed::kGeneratedProduct, number));
        // Has to stop the test here, because the iterator is dereferenced next.
        ASSERT_NE(found, products.cend()) << number;
        const domain::Product& product = *found;
        names.insert(product.name);
        skus.insert(product.sku);
        // Counts how often each word occurs in the 25 names; the number at the end of a name is
        // counted as a word too.
        for (const QString& word : product.name.split(u' ')) {
            ++namesPerWord[word];
        }
        EXPECT_TRUE(product.name.endsWith(u' ' + QString::number(number)))
            << product.name.toStdString();
        EXPECT_EQ(product.unit, domain::Unit::UN);
        EXPECT_TRUE(product.active);
        EXPECT_TRUE(
            m_backOffice->catalog().find(PullEntity::Category, product.categoryId.value_or("")));
        EXPECT_TRUE(m_backOffice->catalog().find(PullEntity::Brand, product.brandId.value_or("")));
        EXPECT_FALSE(product.fiscal.ncm.isEmpty());
        EXPECT_FALSE(product.fiscal.cfop.isEmpty());
        ASSERT_TRUE(product.price.has_value()) << number;
        EXPECT_EQ(product.price->priceListId, seed::retailListId());
        EXPECT_GT(product.price->amountCents, 0);
        // Other code types are allowed beside it, but a product must have exactly one EAN.
        int ean13 = 0;
        for (const auto& code : product.codes) {
            if (code.type == domain::ProductCodeType::Ean) {
                ++ean13;
                EXPECT_EQ(code.code.size(), 13);
                EXPECT_TRUE(domain::isValidGtin(code.code)) << code.code.toStdString();
                EXPECT_FALSE(demoCodes.contains(code.code)) << code.code.toStdString();
                eans.insert(code.code);
            }
        }
        EXPECT_EQ(ean13, 1) << number;
    }
    // The sets drop duplicates, so a size of 25 means that no name, SKU or EAN occurs twice.
    EXPECT_EQ(names.size(), 25);
    EXPECT_EQ(skus.size(), 25);
    EXPECT_EQ(eans.size(), 25);
    // Names share words, as a shop's do.
    const QList<int> counts = namesPerWord.values();
    EXPECT_GE(*std::max_element(counts.cbegin(), counts.cend()), 5);
}

TEST_F(GeneratedCatalogueTest, SeedingAgainWritesOnlyTheMissingProducts) {
    ASSERT_EQ(Seed::writeGenerated(*m_backOffice, 25), 25);
    const QString cursor = pullAfter({}).cursor;
    const qint64 lastSeq = m_backOffice->catalog().lastSeq();

    restart();
    // The result counts the products held, not those written: it is 25 again although the
    // unchanged sequence shows that nothing was added.
    EXPECT_EQ(Seed::writeGenerated(*m_backOffice, 25), 25);
    EXPECT_EQ(m_backOffice->catalog().lastSeq(), lastSeq);
    const Feed same = pullAfter(cursor);
    EXPECT_TRUE(same.changes.isEmpty());
    EXPECT_EQ(same.cursor, cursor);

    // A smaller count leaves the catalogue as it is and still counts what it holds.
    EXPECT_EQ(Seed::writeGenerated(*m_backOffice, 10), 25);
    EXPECT_EQ(m_backOffice->catalog().lastSeq(), lastSeq);

    // A product deleted in the back office stays deleted.
    const QString deleted = seed::id(seed::kGeneratedProduct, 7);
    ASSERT_EQ(admin("DELETE", "/admin/catalog/product/" + deleted).status, 204);
    // Moves past the deletion, so that the next pull holds just the products added after it.
    const QString afterDelete = pullAfter(cursor).cursor;

    // Of the first 25, 24 are left after the deletion; numbers 26 to 40 add 15, which makes 39.
    // Number 7 is not written again.
    EXPECT_EQ(Seed::writeGenerated(*m_backOffice, 40), 39);
    const Feed added = pullAfter(afterDelete);
    const auto products = generatedProducts(added.changes);
    QList<QString> expected;
    for (int number = 26; number <= 40; ++number) {
        expected.append(seed::id(seed::kGeneratedProduct, number));
    }
    // QMap returns its keys in ascending order, which is the order in which the expected ids were
    // built.
    EXPECT_EQ(products.keys(), expected);
    int prices = 0;
    for (const auto& change : added.changes) {
        prices += change.value("entity").toString() == u"price" ? 1 : 0;
    }
    EXPECT_EQ(prices, 15);
    // Two changes for each of the 15 new products, one price and one product, and nothing for the
    // older ones.
    EXPECT_EQ(added.changes.size(), 30);
}

TEST(GeneratedProductCountTest, TakesWholeNumbersFromOneToTheLimitOnly) {
    // Leading zeros are accepted, and the limit of 200000 itself is still valid.
    const std::pair<const char*, int> accepted[] = {
        {"1", 1}, {"25", 25}, {"0025", 25}, {"200000", 200'000}};
    for (const auto& [text, count] : accepted) {
        EXPECT_EQ(parseGeneratedProductCount(QString::fromLatin1(text)), count) << text;
    }
    // Just outside the range at both ends, then text that is not purely digits, and a number too
    // large for an int.
    for (const char* text :
         {"0", "-1", "abc", "200001", "", "+5", " 5", "5 ", "1e3", "2.5", "99999999999"}) {
        EXPECT_EQ(parseGeneratedProductCount(QString::fromLatin1(text)), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace trelva::backoffice::testing
