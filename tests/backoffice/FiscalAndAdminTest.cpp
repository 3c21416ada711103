/*
 * Checks over loopback HTTP how fiscal notes are issued and what the admin routes change, plus the
 * access key arithmetic on its own. The fiscal tests log a terminal in, push a sale and then look
 * for its note, so the push has to be accepted first. The admin tests make a change with the admin
 * token and look for its effect from outside: in the pull feed, the bootstrap answer or a request
 * that fails. A fault lasts until its count is used up or it is deleted, which sets the order of
 * steps in those tests.
 */
#include <QTest>

#include "BackOfficeFixture.h"
#include "NfceKey.h"
#include "StarterData.h"

namespace trelva::backoffice::testing {
namespace {

class FiscalTest : public BackOfficeFixture {
protected:
    // Opens a drawer and pushes one sale in the given mode; returns the sale id.
    QString pushSale(const Terminal& terminal, const char* mode) {
        // New ids on each call let one terminal push several sales, each in a drawer session of
        // its own.
        const QString session = m_ids.newId();
        const QString sale = m_ids.newId();
        // The opening goes first in the batch because the sale refers to its session.
        const Answer answer =
            push(terminal,
                 {wireEvent(m_ids.newId(), "cash.opened",
                            cashOpened(session, 0, terminal.userId, now()), now()),
                  wireEvent(m_ids.newId(), "sale.completed",
                            saleCompleted(sale, session, terminal.userId, now(), mode), now())});
        EXPECT_EQ(answer.json.value("accepted").toArray().size(), 2) << answer.body.toStdString();
        return sale;
    }
};

// Weights 2 to 9 repeat from the right. The first body sums to 457, which leaves 6 when divided by
// 11, so the digit is 11 - 6 = 5. The second sums to 474 and leaves 1; 11 - 1 = 10 does not fit in
// one digit and becomes 0.
TEST(NfceKeyTest, CheckDigitIsModuloElevenOverTheFortyThreeDigits) {
    EXPECT_EQ(accessKeyCheckDigit(u"3519104720451300015465001000000123100001234"), 5);
    EXPECT_EQ(accessKeyCheckDigit(u"3525121234567800019565001000000001100000001"), 0);
    NfceKeyParts parts;
    parts.year = 2025;
    parts.month = 12;
    parts.cnpj = "12345678000195";
    parts.number = 1;
    parts.numericCode = 1;
    // Reads as state 35, year and month 2512, the 14 CNPJ digits, model 65, series 001, number
    // 000000001, emission type 1, code 00000001 and check digit 0. The year is cut to two digits,
    // and the parts not set above come from the defaults of NfceKeyParts.
    EXPECT_EQ(buildAccessKey(parts), "35251212345678000195650010000000011000000010");
}

TEST_F(FiscalTest, EmissionNeedsThePushedSaleAndAuthorisesItWithGrowingNumbers) {
    const Terminal terminal = login();
    const QString unknownSale = m_ids.newId();
    // The id is well formed but its sale was not pushed, so the answer is a conflict and no note
    // is made.
    EXPECT_EQ(
        call("POST", "/v1/fiscal/nfce", QJsonObject{{"saleId", unknownSale}}, terminal.accessToken)
            .code(),
        "CONFLICT");

    const QString first = pushSale(terminal, "normal");
    const Answer note =
        call("POST", "/v1/fiscal/nfce", QJsonObject{{"saleId", first}}, terminal.accessToken);
    ASSERT_EQ(note.status, 200) << note.body.toStdString();
    const auto document = domain::FiscalDocument::fromJson(note.json);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->status, domain::FiscalStatus::Authorized);
    // Offset 20 comes after the state (2 digits), year and month (4) and CNPJ (14); 65 is the
    // NFC-e model.
    EXPECT_EQ(document->accessKey.mid(20, 2), "65");
    // The 44th digit has to match the one computed from the 43 before it.
    EXPECT_EQ(accessKeyCheckDigit(QStringView(document->accessKey).left(43)),
              document->accessKey.back().digitValue());
    EXPECT_TRUE(document->protocol.has_value());
    EXPECT_TRUE(document->qrCodeUrl->contains(document->accessKey));

    // Asking again gives the same note; the next sale gets the next number.
    EXPECT_EQ(
        call("POST", "/v1/fiscal/nfce", QJsonObject{{"saleId", first}}, terminal.accessToken).json,
        note.json);
    // The repeated request above must not have used up a number, or the difference checked below
    // would be 2.
    const QString second = pushSale(terminal, "normal");
    const Answer next =
        call("POST", "/v1/fiscal/nfce", QJsonObject{{"saleId", second}}, terminal.accessToken);
    EXPECT_EQ(next.json.value("number").toInteger(), document->number + 1);

    // Another terminal cannot ask for this store's notes by sale id.
    const Terminal other = login(kSupervisor, kSupervisorPin);
    // The sale exists, yet a caller on another device gets NOT_FOUND, unlike the CONFLICT for an
    // id that was not pushed at all.
    EXPECT_EQ(
        call("POST", "/v1/fiscal/nfce", QJsonObject{{"saleId", first}}, other.accessToken).code(),
        "NOT_FOUND");
}

// No emission request is made here: pushing a contingency sale is enough for its note to appear
// among the documents.
TEST_F(FiscalTest, ContingencySaleIsAuthorisedOnceItArrives) {
    const Terminal terminal = login();
    const QString notYet = m_ids.newId();
    const Answer empty =
        call("GET", "/v1/fiscal/documents?saleId=" + notYet, std::nullopt, terminal.accessToken);
    ASSERT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.json.value("items").toArray().isEmpty());
    // The key has to be present with a null value, since isNull is false for a missing key.
    EXPECT_TRUE(empty.json.value("nextCursor").isNull());

    const QString sale = pushSale(terminal, "contingency");
    const Answer page =
        call("GET", "/v1/fiscal/documents?saleId=" + sale, std::nullopt, terminal.accessToken);
    const auto parsed = domain::DocumentPage::fromJson(page.json);
    ASSERT_TRUE(parsed.has_value()) << page.body.toStdString();
    ASSERT_EQ(parsed->items.size(), 1);
    EXPECT_EQ(parsed->items[0].status, domain::FiscalStatus::Authorized);
    // Offset 34 comes after 2 + 4 + 14 + 2 + 3 + 9 digits; a key of normal emission has 1 there.
    EXPECT_EQ(parsed->items[0].accessKey.at(34), u'9');  // offline contingency emission

    // This id is malformed and so refused, while the unknown but well-formed one above got an
    // empty page.
    EXPECT_EQ(
        call("GET", "/v1/fiscal/documents?saleId=x", std::nullopt, terminal.accessToken).status,
        400);
}

class AdminTest : public BackOfficeFixture {};

TEST_F(AdminTest, AdministrationNeedsTheTokenEvenOnLoopback) {
    // A missing token and a wrong one get the same code, so the answer does not tell them apart.
    EXPECT_EQ(call("POST", "/admin/pairing-codes", QJsonObject{}).code(), "UNAUTHENTICATED");
    EXPECT_EQ(call("POST", "/admin/pairing-codes", QJsonObject{}, "guess").code(),
              "UNAUTHENTICATED");
    EXPECT_EQ(admin("POST", "/admin/pairing-codes", QJsonObject{}).status, 201);
}

TEST_F(AdminTest, CatalogueAndSettingsChangesReachThePullFeed) {
    const Terminal terminal = login();
    QString cursor;
    // Reads past the seeded catalogue first, so that the pull from this cursor further down holds
    // just the changes made in between.
    while (true) {
        const Answer page = call(
            "GET", "/v1/sync/pull?limit=500" + (cursor.isEmpty() ? QString() : "&cursor=" + cursor),
            std::nullopt, terminal.accessToken);
        cursor = page.json.value("nextCursor").toString();
        if (!page.json.value("hasMore").toBool()) {
            break;
        }
    }
    const QString brand = seed::id(4, 900);
    ASSERT_EQ(admin("PUT", "/admin/catalog/brand/" + brand,
                    QJsonObject{{"name", "Nova Marca"}, {"active", true}})
                  .status,
              200);
    // The price names the store and starts in June 2025, before the fixture clock's December 2025,
    // so it applies at once; the null validTo leaves it without an end.
    const QString price = seed::id(seed::kPrice, 900);
    const Answer priced = admin("PUT", "/admin/catalog/price/" + price,
                                QJsonObject{{"priceListId", seed::retailListId()},
                                            {"productId", seed::id(seed::kProduct, 0)},
                                            {"storeId", seed::storeId()},
                                            {"amountCents", 399},
                                            {"validFrom", "2025-06-01T00:00:00Z"},
                                            {"validTo", QJsonValue()}});
    ASSERT_EQ(priced.status, 200) << priced.body.toStdString();
    ASSERT_EQ(
        admin("PUT", "/admin/settings",
              QJsonObject{
                  {"values",
                   QJsonObject{
                       {"expiryAlerts", QJsonObject{{"criticalDays", 10}, {"warningDays", 30}}},
                       {"offline", QJsonObject{{"operatorCredentialTtlHours", 24}}},
                       {"cash", QJsonObject{{"maxCountDifferenceCents", 0},
                                            {"withdrawalAlertCents", 50'000}}},
                       {"discount", QJsonObject{{"maxPercentWithoutApproval", 5}}},
                       {"catalog", QJsonObject{{"public", false}, {"showPrices", false}}}}}})
            .status,
        200);
    ASSERT_EQ(admin("DELETE", "/admin/catalog/brand/" + brand).status, 204);

    const Answer page =
        call("GET", "/v1/sync/pull?cursor=" + cursor, std::nullopt, terminal.accessToken);
    QStringList seen;
    for (const auto& value : page.json.value("changes").toArray()) {
        const QJsonObject change = value.toObject();
        seen.append(change.value("entity").toString() + ":" + change.value("op").toString());
        if (change.value("entity") == "product") {
            // The product now carries the store price that beats the general one.
            EXPECT_EQ(change.value("data")
                          .toObject()
                          .value("price")
                          .toObject()
                          .value("amountCents")
                          .toInt(),
                      399);
        }
    }
    // The price write also republishes its product. The brand shows up once, as a delete at the
    // end: its earlier upsert is no longer in the feed because the later change took its place.
    EXPECT_EQ(seen,
              (QStringList{"price:upsert", "product:upsert", "settings:upsert", "brand:delete"}));
    // Bootstrap has to give the same new settings as the feed, here the 5 percent limit.
    EXPECT_EQ(call("GET", "/v1/pdv/bootstrap", std::nullopt, terminal.accessToken)
                  .json.value("settings")
                  .toObject()
                  .value("values")
                  .toObject()
                  .value("discount")
                  .toObject()
                  .value("maxPercentWithoutApproval")
                  .toDouble(),
              5);
}

TEST_F(AdminTest, InvalidRecordsNeverReachTheFeed) {
    // Read straight from the catalogue, so a refused write that still took a sequence number would
    // show up in the last check.
    const qint64 before = m_backOffice->catalog().lastSeq();
    const QString product = seed::id(seed::kProduct, 900);
    const Answer refused =
        admin("PUT", "/admin/catalog/product/" + product,
              QJsonObject{{"sku", "X"}, {"name", "Dose sem garrafa"}, {"unit", "DOSE"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.code(), "VALIDATION_FAILED");
    EXPECT_EQ(admin("PUT", "/admin/settings", QJsonObject{{"values", QJsonObject{}}}).status, 400);
    EXPECT_EQ(admin("DELETE", "/admin/catalog/brand/" + seed::id(4, 999)).status, 404);
    EXPECT_EQ(m_backOffice->catalog().lastSeq(), before);
}

TEST_F(AdminTest, FaultsAnswerForTheNextRequestsThenStop) {
    ASSERT_EQ(admin("POST", "/admin/faults",
                    QJsonObject{{"path", "/health"},
                                {"count", 2},
                                {"status", 503},
                                {"body", QJsonObject{{"status", "down"}}},
                                {"retryAfter", 30}})
                  .status,
              201);
    // Uses up the count of 2, which is why the request after the loop gets the normal answer.
    for (int i = 0; i < 2; ++i) {
        const Answer faulty = call("GET", "/health");
        EXPECT_EQ(faulty.status, 503);
        EXPECT_EQ(faulty.retryAfter, "30");
        EXPECT_EQ(faulty.json.value("status").toString(), "down");
    }
    EXPECT_EQ(call("GET", "/health").status, 200);

    // The HTTP client repeats a GET once on a closed connection: every try is dropped.
    ASSERT_EQ(admin("POST", "/admin/faults",
                    QJsonObject{{"path", "/health"}, {"count", 3}, {"drop", true}})
                  .status,
              201);
    // finish returns here too, because Qt signals finished for a broken connection as well; with
    // no status line received, status stays 0.
    const Answer dropped = call("GET", "/health");
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    EXPECT_EQ(dropped.status, 0);
    // One request and its repeat use at most two of the three drops, so the rest must be cleared
    // before the next request can succeed.
    ASSERT_EQ(admin("DELETE", "/admin/faults").status, 204);
    EXPECT_EQ(call("GET", "/health").status, 200);
}

TEST_F(AdminTest, AFaultWithBodyContainsHitsOnlyRequestsCarryingThatText) {
    const Terminal terminal = login();
    // A count of 5 leaves faults over when the second push goes out, so that push succeeds because
    // its text does not match, not because the fault ran out.
    ASSERT_EQ(admin("POST", "/admin/faults",
                    QJsonObject{{"path", "/v1/sync/push"},
                                {"count", 5},
                                {"status", 400},
                                {"bodyContains", "Caixa rejeitado"}})
                  .status,
              201);
    // The text travels as appVersion, so the two pushes differ in that value and in their new
    // event id.
    const auto heartbeat = [&](const char* version) {
        return QJsonArray{wireEvent(
            m_ids.newId(), "device.heartbeat",
            QJsonObject{
                {"appVersion", version}, {"pendingEvents", 0}, {"offlineSince", QJsonValue::Null}},
            now())};
    };
    EXPECT_EQ(push(terminal, heartbeat("Caixa rejeitado")).status, 400);
    EXPECT_EQ(push(terminal, heartbeat("1.0")).status, 200);
}

TEST_F(AdminTest, DelayHoldsTheAnswerUntilTheTimeHasPassed) {
    ASSERT_EQ(
        admin("POST", "/admin/faults", QJsonObject{{"path", "/health"}, {"delayMs", 5'000}}).status,
        201);
    // Uses start because finish would block: nothing advances the fake timers while it waits.
    QNetworkReply* reply = start("GET", "/health");
    // The pending timer shows that the request has arrived and its delay is running; time advanced
    // before that would not count towards the delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_timers.pending() == 1; }));
    // Stops one millisecond short of 5'000. Processing events then gives an answer sent too early
    // the chance to arrive before the check.
    m_timers.advance(4'999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(reply->isFinished());
    m_timers.advance(1);
    EXPECT_EQ(finish(reply).status, 200);
}

}  // namespace
}  // namespace trelva::backoffice::testing
