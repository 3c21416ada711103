/*
 * Pushes events to the back office and pulls its catalog over the /v1/sync endpoints, then checks
 * the JSON answers. Most push tests open a drawer first, because sales and cash movements name a
 * session the server must already know. Events are judged one by one: an answer with status 200
 * sorts them into accepted, duplicates and rejected, while a malformed or oversized request fails
 * as a whole. Pull tests follow nextCursor from page to page until hasMore turns false.
 */
#include <SQLiteCpp/Transaction.h>

#include <QSet>
#include <QUrlQuery>

#include "BackOfficeFixture.h"
#include "StarterData.h"
#include "core/Timestamp.h"

namespace trelva::backoffice::testing {
namespace {

class SyncTest : public BackOfficeFixture {
protected:
    QString newId() { return m_ids.newId(); }

    // A logged-in cashier whose drawer opened with R$ 100,00.
    void openDrawer() {
        // Kept in members because later events must name the same cashier and drawer. A failed
        // assertion below returns from openDrawer alone, so the calling test carries on.
        m_terminal = login();
        m_session = newId();
        const Answer opened =
            push(m_terminal,
                 {wireEvent(newId(), "cash.opened",
                            cashOpened(m_session, 10'000, m_terminal.userId, now()), now())});
        ASSERT_EQ(opened.json.value("accepted").toArray().size(), 1) << opened.body.toStdString();
    }

    Terminal m_terminal;
    QString m_session;
};

TEST_F(SyncTest, PushAcceptsNewEventsAndRecognisesRepeats) {
    openDrawer();
    const QJsonObject sale =
        wireEvent(newId(), "sale.completed",
                  saleCompleted(newId(), m_session, m_terminal.userId, now()), now());
    const QJsonObject heartbeat = wireEvent(
        newId(), "device.heartbeat",
        {{"appVersion", "0.1.0"}, {"pendingEvents", 2}, {"offlineSince", QJsonValue()}}, now());
    const Answer first = push(m_terminal, {sale, heartbeat});
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.json.value("accepted").toArray(),
              (QJsonArray{sale.value("id"), heartbeat.value("id")}));

    // The first push already stored the sale, so both copies are duplicates. The list has one
    // entry for each copy sent, hence 2 and not 1.
    const Answer again = push(m_terminal, {sale, sale});
    EXPECT_TRUE(again.json.value("accepted").toArray().isEmpty());
    EXPECT_EQ(again.json.value("duplicates").toArray().size(), 2);
    EXPECT_TRUE(domain::PushAnswer::fromJson(again.json).has_value());
}

TEST_F(SyncTest, RefusedEventsCarryTheirReasonWord) {
    openDrawer();
    const QString cashier = m_terminal.userId;
    const QString supervisor = seed::id(20, 1);
    const QString foreigner = seed::id(20, 2);
    const QString tomorrow = core::toIsoUtc(m_clock.nowMs() + 86'400'000);
    // The answer carries the reason word in its message field. Several cases share a code, so both
    // are compared.
    struct Case {
        const char* name;
        QJsonObject event;
        const char* code;
        const char* reason;
    };
    // The drawer holds 10'000 cents throughout, as no case is accepted. The 20'000 withdrawal has
    // a supervisor's approval, so missing cash is what stops it; the 500 withdrawals are covered
    // by the cash, so permission is. The last case has a new event id but the open drawer's
    // session id, which makes it a conflict and not a duplicate.
    const Case cases[] = {
        {"withdrawal above the cash in the drawer",
         wireEvent(
             newId(), "cash.movement",
             cashMovement(newId(), m_session, "withdrawal", 20'000, cashier, now(), supervisor),
             now()),
         "CONFLICT", "insufficient_cash"},
        {"withdrawal by an operator without the permission",
         wireEvent(newId(), "cash.movement",
                   cashMovement(newId(), m_session, "withdrawal", 500, cashier, now()), now()),
         "FORBIDDEN", "withdrawal_requires_approval"},
        {"withdrawal approved by someone who may not",
         wireEvent(newId(), "cash.movement",
                   cashMovement(newId(), m_session, "withdrawal", 500, cashier, now(), cashier),
                   now()),
         "FORBIDDEN", "approver_not_allowed"},
        {"supply by an operator of another store",
         wireEvent(newId(), "cash.movement",
                   cashMovement(newId(), m_session, "supply", 500, foreigner, now()), now()),
         "FORBIDDEN", "operator_not_allowed"},
        {"sale on an unknown drawer",
         wireEvent(newId(), "sale.completed", saleCompleted(newId(), newId(), cashier, now()),
                   now()),
         "NOT_FOUND", "cash_session_not_found"},
        {"a fraction of a product sold by the unit",
         wireEvent(newId(), "sale.completed",
                   saleCompleted(newId(), m_session, cashier, now(), "normal", 0, 1.5), now()),
         "VALIDATION_FAILED", "quantity_not_allowed_for_unit"},
        {"discount above the store's limit without approval",
         wireEvent(newId(), "sale.completed",
                   saleCompleted(newId(), m_session, cashier, now(), "normal", 0, 2, 449, 200),
                   now()),
         "FORBIDDEN", "discount_requires_approval"},
        {"a record from a clock a day ahead",
         wireEvent(newId(), "sale.completed", saleCompleted(newId(), m_session, cashier, tomorrow),
                   tomorrow),
         "VALIDATION_FAILED", "timestamp_out_of_range"},
        {"a payload outside its layout",
         wireEvent(newId(), "sale.completed", QJsonObject{{"id", newId()}}, now()),
         "VALIDATION_FAILED", "invalid_payload"},
        {"an event type nobody knows", wireEvent(newId(), "stock.adjusted", QJsonObject{}, now()),
         "UNKNOWN_EVENT_TYPE", "invalid_payload"},
        {"a drawer opened twice",
         wireEvent(newId(), "cash.opened", cashOpened(m_session, 0, cashier, now()), now()),
         "CONFLICT", "id_conflict"},
    };
    for (const Case& c : cases) {
        const Answer answer = push(m_terminal, {c.event});
        // The status is 200 although the event is refused: the refusal belongs to the event, not
        // to the request.
        ASSERT_EQ(answer.status, 200) << c.name;
        const QJsonArray rejected = answer.json.value("rejected").toArray();
        ASSERT_EQ(rejected.size(), 1) << c.name << answer.body.toStdString();
        EXPECT_EQ(rejected[0].toObject().value("code").toString(), c.code) << c.name;
        EXPECT_EQ(rejected[0].toObject().value("message").toString(), c.reason) << c.name;
    }

    // With a supervisor's approval the same withdrawal goes through, and the drawer then
    // holds less cash.
    const Answer approved =
        push(m_terminal, {wireEvent(newId(), "cash.movement",
                                    cashMovement(newId(), m_session, "withdrawal", 9'000, cashier,
                                                 now(), supervisor),
                                    now())});
    // 10'000 less 9'000 leaves 1'000 cents, so the next withdrawal of 1'001 is one cent too much.
    // A supervisor's approval does not lift the cash check.
    EXPECT_EQ(approved.json.value("accepted").toArray().size(), 1) << approved.body.toStdString();
    const Answer overdrawn =
        push(m_terminal, {wireEvent(newId(), "cash.movement",
                                    cashMovement(newId(), m_session, "withdrawal", 1'001, cashier,
                                                 now(), supervisor),
                                    now())});
    EXPECT_EQ(overdrawn.json.value("rejected").toArray()[0].toObject().value("message").toString(),
              "insufficient_cash");
}

TEST_F(SyncTest, ClosingWithADifferenceNeedsASupervisor) {
    openDrawer();
    // Sends a cash.closed event with a fresh event id on each call, so a second try is judged anew
    // and not taken for a repeat. Without an approver the approvedBy member is left out of the
    // payload.
    auto closing = [&](qint64 cashCounted, const std::optional<QString>& approvedBy) {
        QJsonObject counted{{"cash", cashCounted}, {"pix", 0},        {"debit", 0},
                            {"credit", 0},         {"pos_manual", 0}, {"voucher", 0}};
        QJsonObject payload{{"cashSessionId", m_session},
                            {"counted", counted},
                            {"operatorUserId", m_terminal.userId},
                            {"closedAt", now()}};
        if (approvedBy) {
            payload.insert("approvedBy", *approvedBy);
        }
        return push(m_terminal, {wireEvent(newId(), "cash.closed", payload, now())}).json;
    };
    // The drawer opened with 10'000 and sold nothing, so counting 9'499 is 501 short. The refusal
    // must leave the drawer open, or the approved closing with the same count could not follow.
    EXPECT_EQ(closing(9'499, std::nullopt)
                  .value("rejected")
                  .toArray()[0]
                  .toObject()
                  .value("message")
                  .toString(),
              "count_difference_requires_approval");
    EXPECT_EQ(closing(9'499, seed::id(20, 1)).value("accepted").toArray().size(), 1);
    const Answer late =
        push(m_terminal,
             {wireEvent(newId(), "sale.completed",
                        saleCompleted(newId(), m_session, m_terminal.userId, now()), now())});
    EXPECT_EQ(late.json.value("rejected").toArray()[0].toObject().value("message").toString(),
              "cash_session_closed");
}

TEST_F(SyncTest, PushRefusesOversizedAndMalformedRequestsAsAWhole) {
    const Terminal terminal = login();
    QJsonArray many;
    // 501 events are more than one push may carry; the request is refused before any answer per
    // event.
    for (int i = 0; i < 501; ++i) {
        many.append(wireEvent(newId(), "device.heartbeat", {}, now()));
    }
    const Answer tooMany = push(terminal, many);
    EXPECT_EQ(tooMany.status, 413);
    EXPECT_EQ(tooMany.code(), "PAYLOAD_TOO_LARGE");

    struct Case {
        const char* name;
        QByteArray body;
    };
    // These bodies go out through start and finish, because push takes a list of events and could
    // not express broken JSON or a wrong outer layout. In the last case one unusable id sinks the
    // whole request.
    const Case cases[] = {
        {"not JSON", "{events: ["},
        {"no events", R"({"events": []})"},
        {"events not a list", R"({"events": {}})"},
        {"an unlisted member", R"({"events": [], "more": 1})"},
        {"an event without a usable id",
         R"({"events": [{"id": "42", "type": "device.heartbeat"}]})"},
    };
    for (const Case& c : cases) {
        const Answer answer = finish(start("POST", "/v1/sync/push", c.body, terminal.accessToken));
        EXPECT_EQ(answer.status, 400) << c.name;
        EXPECT_EQ(answer.code(), "VALIDATION_FAILED") << c.name;
    }
}

TEST_F(SyncTest, PullPagesThroughAHundredThousandProductsWithNothingLostOrRepeated) {
    constexpr int kProducts = 100'000;
    {
        CatalogStore& catalog = m_backOffice->catalog();
        // One transaction holds all the inserts, which spares a commit for each row. SQLiteCpp
        // rolls back when the object is destroyed without a commit, so the call below is needed to
        // keep the rows. They share one changedAt, so the change time alone cannot order the
        // pages.
        SQLite::Transaction transaction(m_backOffice->database().db());
        const QString changedAt = now();
        for (int i = 0; i < kProducts; ++i) {
            const QString id = seed::id(99, i);
            catalog.upsertText(domain::PullEntity::Product, id,
                               R"({"id":")" + id.toLatin1() + R"(","name":"Produto"})", changedAt);
        }
        transaction.commit();
    }
    // The last sequence number serves as the number of changes to expect, starter rows included.
    // That holds while the numbers run from 1 without gaps, one for each entity.
    const qint64 total = m_backOffice->catalog().lastSeq();
    const Terminal terminal = login();

    QSet<QString> seen;
    qsizetype received = 0;
    QString cursor;
    bool hasMore = true;
    int pages = 0;
    // At 500 per page the products alone fill 200 pages. The cap ends the loop if the server keeps
    // reporting more, and the check of hasMore then fails.
    while (hasMore && pages < 1'000) {
        QUrlQuery query;
        query.addQueryItem("limit", "500");
        if (!cursor.isEmpty()) {
            query.addQueryItem("cursor", cursor);
        }
        const Answer page = call("GET", "/v1/sync/pull?" + query.toString(QUrl::FullyEncoded),
                                 std::nullopt, terminal.accessToken);
        ASSERT_EQ(page.status, 200) << page.body.toStdString();
        for (const auto& change : page.json.value("changes").toArray()) {
            seen.insert(change.toObject().value("entity").toString() +
                        change.toObject().value("entityId").toString());
            ++received;
        }
        cursor = page.json.value("nextCursor").toString();
        hasMore = page.json.value("hasMore").toBool();
        ++pages;
    }
    EXPECT_FALSE(hasMore);
    // Both counts are needed: if one change were lost and another sent twice, received would still
    // equal total, but seen would be one short.
    EXPECT_EQ(received, total);
    EXPECT_EQ(seen.size(), total);

    // Nothing new: an empty page that keeps the cursor.
    const Answer tail =
        call("GET", "/v1/sync/pull?cursor=" + cursor, std::nullopt, terminal.accessToken);
    EXPECT_TRUE(tail.json.value("changes").toArray().isEmpty());
    EXPECT_EQ(tail.json.value("nextCursor").toString(), cursor);
}

TEST_F(SyncTest, PullPagesByTwoHundredAndRefusesBadLimitsAndCursors) {
    const Terminal terminal = login();
    const Answer first = call("GET", "/v1/sync/pull", std::nullopt, terminal.accessToken);
    ASSERT_TRUE(domain::PullAnswer::fromJson(first.json).has_value());
    // Without a limit a page holds 200 changes, or the whole catalog when that is smaller.
    EXPECT_EQ(first.json.value("changes").toArray().size(),
              qMin<qint64>(200, m_backOffice->catalog().lastSeq()));

    // The paging test shows that 500 is accepted, so 501 is the first limit too high. The last
    // cursor decodes to c1.!! on the server.
    for (const char* query :
         {"limit=0", "limit=501", "limit=abc", "cursor=nonsense", "cursor=c1.%21%21"}) {
        const Answer answer = call("GET", QStringLiteral("/v1/sync/pull?") + query, std::nullopt,
                                   terminal.accessToken);
        EXPECT_EQ(answer.status, 400) << query;
        EXPECT_EQ(answer.code(), "VALIDATION_FAILED") << query;
    }
    const Answer longCursor = call("GET", "/v1/sync/pull?cursor=" + QString(257, 'a'), std::nullopt,
                                   terminal.accessToken);
    EXPECT_EQ(longCursor.status, 400);
}

}  // namespace
}  // namespace trelva::backoffice::testing
