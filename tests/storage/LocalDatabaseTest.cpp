/*
 * Tests a terminal's local SQLite database, from its outbox, ledger, key-value and catalogue calls
 * to schema upgrades and failures, and then the record cache and connection class on their own.
 * Most tests write through awaited calls and read back through others; some open the same file
 * directly to count rows, damage a record or ask for a query plan, and so rely on table and column
 * names. A ledger commit stores records with their events, and a pull stores changes with its
 * cursor, so the failure tests check that neither is left half done. Timers are fake: time passes
 * only when a test advances it.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include "StorageTestSupport.h"
#include "core/Json.h"
#include "core/Timers.h"
#include "storage/CatalogKeys.h"
#include "storage/Connection.h"
#include "storage/LocalDatabase.h"
#include "storage/LocalDatabaseSchema.h"
#include "storage/ParsedRecordCache.h"
#include "storage/StorageError.h"
#include "support/Await.h"
#include "support/FakeTime.h"

using namespace trelva::storage;
using trelva::core::FakeTimers;
using trelva::storage::testing::failureOf;
using trelva::storage::testing::outboxEvent;
using trelva::storage::testing::saleCommit;
using trelva::testing::await;

namespace {

// A record without the field adds an empty string instead of being dropped, so the list stays as
// long as the records and a missing field shows up as a mismatch.
QStringList idsOf(const QList<QJsonObject>& records, const char* field = "id") {
    QStringList ids;
    for (const auto& record : records) {
        ids.append(record.value(field).toString());
    }
    return ids;
}

// The number is padded to four digits so that text order is number order: 2 gives 0193b1f0-0002
// and 10 gives 0193b1f0-0010. From 10000 on the group grows to five digits and this order breaks,
// since 10000 sorts before 2000 as text.
QString eventId(int n) {
    return QStringLiteral("0193b1f0-%1-7000-8000-000000000000").arg(n, 4, 10, QChar('0'));
}

// The data is a plain JSON value, not an object, so that a test can also send null or a number
// where an object belongs.
QJsonObject change(const QString& entity, const QString& id, const QJsonValue& data,
                   const QString& op = QStringLiteral("upsert")) {
    return {{"entity", entity},
            {"entityId", id},
            {"op", op},
            {"data", data},
            {"changedAt", "2026-12-15T10:00:00.000Z"}};
}

// The session is a JSON value because a cash session's own record carries null there. The device
// is fixed to dev-1; a test that needs another one overwrites deviceId afterwards.
QJsonObject ledgerRecord(const QString& id, const QString& kind, const QJsonValue& session,
                         const QString& at) {
    return {{"id", id}, {"kind", kind},         {"deviceId", "dev-1"}, {"cashSessionId", session},
            {"at", at}, {"data", QJsonObject{}}};
}

class LocalDatabaseTest : public ::testing::Test {
protected:
    // The default name is the one the fixture's own database uses, so calling this again without
    // arguments gives a second database object on the same file, while another name starts from a
    // separate file.
    std::unique_ptr<LocalDatabase> openDatabase(const QString& fileName = "trelva-pdv.sqlite3",
                                                const QString& pragmas = {}) {
        LocalDatabaseOptions options;
        options.folder = dir.path();
        options.fileName = fileName;
        options.connectionPragmas = pragmas;
        return std::make_unique<LocalDatabase>(timers, options);
    }
    // Reads the file with a connection of its own, as support staff would.
    int rowCount(const char* table) {
        SQLite::Database file(db->filePath().toStdString(), SQLite::OPEN_READONLY);
        // A table name cannot be bound as a parameter, so it is joined into the text; callers pass
        // literals.
        return file.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt();
    }

    // The order of these members matters: openDatabase uses dir and timers, so they come before
    // db. Destruction runs the other way, so the database goes before the timers it refers to and
    // the folder it lives in.
    QTemporaryDir dir;
    FakeTimers timers;
    std::unique_ptr<LocalDatabase> db = openDatabase();
};

// ---- Outbox

TEST_F(LocalDatabaseTest, OutboxAddKeepsTheFirstRecordOfAnId) {
    auto first = outboxEvent(eventId(1));
    auto second = first;
    // Same id, different type: comparing the whole stored record with the first one shows that the
    // second add changed nothing, besides returning false.
    second.insert("type", "cash.opened");
    EXPECT_TRUE(await(db->outboxAdd(first)));
    EXPECT_FALSE(await(db->outboxAdd(second)));
    EXPECT_EQ(await(db->outboxListPending("dev-1")), QList<QJsonObject>{first});
}

TEST_F(LocalDatabaseTest, PendingListIsTheDevicesLowestIdsUpToTheLimit) {
    QStringList expected;
    // Added in descending order so that the order read back comes from the ids.
    for (int n = 501; n >= 1; --n) {
        await(db->outboxAdd(outboxEvent(eventId(n))));
    }
    for (int n = 1; n <= 500; ++n) {
        expected.append(eventId(n));
    }
    // Both of these ids sort before the wanted ones, 0193b1f0-0000 and 0000-sent against
    // 0193b1f0-0001 onwards. If device or status were filtered after the limit was applied, they
    // would use up places and fewer than 500 events would come back.
    await(db->outboxAdd(outboxEvent(eventId(0), "dev-2")));
    await(db->outboxAdd(outboxEvent("0000-sent", "dev-1", "sent")));

    EXPECT_EQ(idsOf(await(db->outboxListPending("dev-1", 500))), expected);
    // Without a limit all 501 come back, one more than the list above, so no default cuts the list
    // at 500. A limit of zero gives no events; it does not stand for no limit.
    EXPECT_EQ(await(db->outboxListPending("dev-1")).size(), 501);
    EXPECT_TRUE(await(db->outboxListPending("dev-1", 0)).isEmpty());
}

TEST_F(LocalDatabaseTest, StatusChangesApplyOnlyFromTheRequiredStatus) {
    for (int n = 1; n <= 3; ++n) {
        await(db->outboxAdd(outboxEvent(eventId(n))));
    }
    // The order of the calls sets up the cases. Event 2 is rejected first, so marking it sent must
    // pass it over; event 1 becomes sent, so acknowledging it must do nothing. The unknown id is
    // skipped without failing the rest of its batch, and event 3 is not named at all and stays
    // pending.
    await(db->outboxMarkRejected({{eventId(2), "VALIDATION", "sem estoque"}, {"missing", "X", "y"}},
                                 "2026-12-15T12:01:00.000Z"));
    await(db->outboxMarkSent({eventId(1), eventId(2), "missing"}, "2026-12-15T12:02:00.000Z"));
    await(db->outboxAcknowledge({eventId(1), eventId(2)}, "2026-12-15T12:03:00.000Z",
                                {"u-1", "Ana"}));
    // A second person acknowledges the same rejection a minute later; the time and name checked
    // below must still be Ana's.
    await(db->outboxAcknowledge({eventId(2)}, "2026-12-15T12:04:00.000Z", {"u-2", "Bia"}));

    EXPECT_EQ(idsOf(await(db->outboxListPending("dev-1"))), QStringList{eventId(3)});
    const auto rejected = await(db->outboxListRejected("dev-1"));
    ASSERT_EQ(rejected.size(), 1);
    const auto& event = rejected.first();
    EXPECT_EQ(event["error"].toObject(), (QJsonObject{{"code", "VALIDATION"},
                                                      {"message", "sem estoque"},
                                                      {"at", "2026-12-15T12:01:00.000Z"}}));
    // The first acknowledgement stays.
    EXPECT_EQ(event["acknowledgedAt"].toString(), "2026-12-15T12:03:00.000Z");
    EXPECT_EQ(event["acknowledgedBy"].toObject(),
              (QJsonObject{{"userId", "u-1"}, {"name", "Ana"}}));

    // The acknowledged rejection has left the count but is still in the rejected list read above,
    // so the two answer different questions: what still needs attention, and what was refused.
    const auto counts = await(db->outboxCounts("dev-1"));
    EXPECT_EQ(counts.pendingByType, (QMap<QString, int>{{"sale.completed", 1}}));
    EXPECT_EQ(counts.rejected, 0);
    EXPECT_EQ(counts.sent, 1);
}

TEST_F(LocalDatabaseTest, CountsGroupPendingByTypeAndSkipAcknowledgedRejections) {
    await(db->outboxAdd(outboxEvent("a", "dev-1", "pending", "device.heartbeat")));
    await(db->outboxAdd(outboxEvent("b", "dev-1", "pending", "device.heartbeat")));
    await(db->outboxAdd(outboxEvent("c", "dev-1", "pending", "cash.opened")));
    await(db->outboxAdd(outboxEvent("d", "dev-1", "rejected")));
    // An empty acknowledgedAt counts as no acknowledgement. So d and e make the 2 rejections
    // expected below, while f belongs to dev-2 and is left out.
    auto emptyAcknowledgement = outboxEvent("e", "dev-1", "rejected");
    emptyAcknowledgement.insert("acknowledgedAt", "");
    await(db->outboxAdd(emptyAcknowledgement));
    await(db->outboxAdd(outboxEvent("f", "dev-2", "rejected")));

    const auto counts = await(db->outboxCounts("dev-1"));
    EXPECT_EQ(counts.pendingByType,
              (QMap<QString, int>{{"device.heartbeat", 2}, {"cash.opened", 1}}));
    EXPECT_EQ(counts.rejected, 2);
    EXPECT_EQ(counts.sent, 0);

    // The result is the number of rows deleted, so the repeat gives 0. Only the pending heartbeats
    // go; cash.opened stays in the list.
    EXPECT_EQ(await(db->outboxDeletePendingByType("dev-1", "device.heartbeat")), 2);
    EXPECT_EQ(await(db->outboxDeletePendingByType("dev-1", "device.heartbeat")), 0);
    EXPECT_EQ(idsOf(await(db->outboxListPending("dev-1"))), QStringList{"c"});
}

TEST_F(LocalDatabaseTest, RejectionsAreCountedByTheirColumnsWithoutReadingTheRecords) {
    await(db->outboxAdd(outboxEvent("a", "dev-1", "rejected")));
    // An acknowledgement can arrive in two ways, already inside the record when it is added (b) or
    // through the later call (c). Both must reach the column that the count reads, which leaves a
    // as the only open rejection.
    auto seen = outboxEvent("b", "dev-1", "rejected");
    seen.insert("acknowledgedAt", "2026-12-15T12:03:00.000Z");
    await(db->outboxAdd(seen));
    await(db->outboxAdd(outboxEvent("c", "dev-1", "rejected")));
    await(db->outboxAcknowledge({"c"}, "2026-12-15T12:04:00.000Z", {"u-1", "Ana"}));
    await(db->outboxAdd(outboxEvent("d", "dev-2", "pending", "cash.opened")));
    {
        SQLite::Database file(db->filePath().toStdString(), SQLite::OPEN_READWRITE);
        // This text is not valid JSON, so a count that parsed the records would fail here. The id,
        // status and type columns are untouched.
        file.exec("UPDATE outbox SET record = '{broken' WHERE id = 'a'");
    }
    const auto counts = await(db->outboxCounts("dev-1"));
    EXPECT_EQ(counts.rejected, 1) << "a damaged record is counted all the same";
    EXPECT_EQ(counts.otherTerminalsPendingByType, (QMap<QString, int>{{"cash.opened", 1}}))
        << "pending events of another terminal id, for the earlier-pairing warning";
}

TEST_F(LocalDatabaseTest, ExportedEventsOfOtherTerminalsStayPendingAndLeaveTheirCount) {
    const QString kAt = QStringLiteral("2026-12-15T12:05:00.000Z");
    await(db->outboxAdd(outboxEvent("a", "dev-0", "pending", "cash.opened")));
    await(db->outboxAdd(outboxEvent("b", "dev-0", "pending", "cash.closed")));
    await(db->outboxAdd(outboxEvent("c", "dev-0", "sent", "cash.opened")));
    await(db->outboxAdd(outboxEvent("d", "dev-1", "pending", "cash.opened")));
    EXPECT_EQ(idsOf(await(db->outboxListOtherTerminalsPending("dev-1"))), (QStringList{"a", "b"}));

    // Event c was sent already, so exporting it must not add to the exported figure: cash.opened
    // is expected once below, not twice.
    await(db->outboxMarkExported({"a", "c"}, kAt));
    // Exporting a again an hour later must not move its first time, which is the moment the event
    // first left this terminal.
    await(db->outboxMarkExported({"a"}, QStringLiteral("2026-12-15T13:00:00.000Z")));
    const auto kept = await(db->outboxListOtherTerminalsPending("dev-1"));
    ASSERT_EQ(idsOf(kept), (QStringList{"a", "b"})) << "still pending";
    EXPECT_EQ(kept[0].value("exportedAt").toString(), kAt) << "stamped once";
    EXPECT_FALSE(kept[1].contains("exportedAt"));
    EXPECT_EQ(await(db->outboxCounts("dev-1")).otherTerminalsPendingByType,
              (QMap<QString, int>{{"cash.closed", 1}}));

    // The figures split what the pending list keeps together: b is still to be exported and a has
    // been, though both remain pending. Nothing is deleted on the way, so the outbox still has its
    // four rows.
    const auto figures = await(db->figures("dev-1"));
    ASSERT_EQ(figures.otherTerminalsPending.size(), 1);
    EXPECT_EQ(figures.otherTerminalsPending[0].type, "cash.closed");
    ASSERT_EQ(figures.otherTerminalsExported.size(), 1);
    EXPECT_EQ(figures.otherTerminalsExported[0].type, "cash.opened");
    EXPECT_EQ(figures.otherTerminalsExported[0].count, 1);
    EXPECT_EQ(rowCount("outbox"), 4);
}

TEST_F(LocalDatabaseTest, PruneDeletesSentRecordsStrictlyBeforeTheCutOffOfEveryDevice) {
    // The time is a JSON value so that one event can be marked sent with no time at all.
    const auto sent = [](const QString& id, const QString& device, const QJsonValue& at) {
        auto event = outboxEvent(id, device, "sent");
        event.insert("sentAt", at);
        return event;
    };
    await(db->outboxAdd(sent("old-1", "dev-1", "2026-12-14T11:59:59.999Z")));
    await(db->outboxAdd(sent("old-2", "dev-2", "2026-12-14T08:00:00.000Z")));
    await(db->outboxAdd(sent("at-cut", "dev-1", "2026-12-14T12:00:00.000Z")));
    await(db->outboxAdd(sent("no-time", "dev-1", QJsonValue::Null)));
    await(db->outboxAdd(outboxEvent("pending", "dev-1")));

    // With the cut at 12:00:00.000, old-1 goes because it is one millisecond earlier, and old-2
    // goes although it belongs to another device. The event exactly at the cut stays, and so does
    // the one without a time, which leaves 2 sent for dev-1 and none for dev-2.
    EXPECT_EQ(await(db->outboxPruneSent("2026-12-14T12:00:00.000Z")), 2);
    EXPECT_EQ(await(db->outboxCounts("dev-1")).sent, 2);
    EXPECT_EQ(await(db->outboxCounts("dev-2")).sent, 0);
}

// ---- Ledger

TEST_F(LocalDatabaseTest, LedgerCommitWritesRecordsAndEventsOnceEach) {
    const auto sale = saleCommit("sale-1", eventId(1));
    // With true as the second argument the commit is for new facts only: if the sale is already
    // stored, the whole commit is refused and returns false. Its event must not be queued either,
    // which is why the repeat carries a different event id; a second id in the pending list would
    // mean the sale is sent twice.
    EXPECT_TRUE(await(db->ledgerCommit(sale, true)));
    // Completing the same sale again writes nothing.
    EXPECT_FALSE(await(db->ledgerCommit(saleCommit("sale-1", eventId(2)), true)));
    EXPECT_EQ(idsOf(await(db->outboxListPending("dev-1"))), QStringList{eventId(1)});

    // A new state of the same fact replaces the records; the event already queued (and sent
    // meanwhile) is left as it is.
    await(db->outboxMarkSent({eventId(1)}, "2026-12-15T12:05:00.000Z"));
    // The copy still carries event 1, which is marked sent by now. Without the flag its records
    // are replaced, but queuing the event again must not turn it back to pending, hence one sent
    // and no pending event below.
    auto update = sale;
    update.records[1].insert("data", QJsonObject{{"status", "authorized"}});
    EXPECT_TRUE(await(db->ledgerCommit(update)));
    EXPECT_EQ((*await(db->ledgerGet("fiscal:sale-1")))["data"].toObject()["status"], "authorized");
    EXPECT_EQ(await(db->outboxCounts("dev-1")).sent, 1);
    EXPECT_TRUE(await(db->outboxListPending("dev-1")).isEmpty());
    EXPECT_FALSE(await(db->ledgerGet("sale-2")));
}

TEST_F(LocalDatabaseTest, FailedLedgerCommitLeavesNothingBehind) {
    auto broken = saleCommit("sale-1", eventId(1));
    // The faulty event is appended last, behind the sale's records and a valid event. Whatever was
    // written before the fault is found must be undone, so neither the sale nor the valid event
    // may remain.
    broken.events.append(QJsonObject{{"type", "sale.completed"}});  // no id
    EXPECT_EQ(failureOf<StorageError>(db->ledgerCommit(broken)).code(), "invalid_record");
    EXPECT_FALSE(await(db->ledgerGet("sale-1")));
    EXPECT_TRUE(await(db->outboxListPending("dev-1")).isEmpty());
}

TEST_F(LocalDatabaseTest, LedgerListScopesToASessionAndOrdersByTimeThenId) {
    const QString t1 = "2026-12-15T09:00:00.000Z";
    const QString t2 = "2026-12-15T10:00:00.000Z";
    // The records are given out of order on purpose, so the order read back cannot come from
    // insertion.
    await(db->ledgerCommit({.records =
                                {
                                    ledgerRecord("cs-1", "cash_session", QJsonValue::Null, t1),
                                    ledgerRecord("cs-2", "cash_session", QJsonValue::Null, t2),
                                    ledgerRecord("m-b", "cash_movement", "cs-1", t2),
                                    ledgerRecord("m-a", "cash_movement", "cs-1", t2),
                                    ledgerRecord("m-0", "cash_movement", "cs-1", t1),
                                    ledgerRecord("m-x", "cash_movement", "cs-2", t1),
                                },
                            .events = {}}));
    // m-0 has the earlier time; m-a and m-b share t2, so their ids decide, although m-b was stored
    // first.
    EXPECT_EQ(idsOf(await(db->ledgerList("dev-1", "cash_movement", QString("cs-1")))),
              (QStringList{"m-0", "m-a", "m-b"}));
    // A cash session's record holds null as its session, so a search by session has to match that
    // record by its own id. Without this, the session itself would be missing from its own
    // listing.
    EXPECT_EQ(idsOf(await(db->ledgerList("dev-1", "cash_session", QString("cs-1")))),
              QStringList{"cs-1"});
    EXPECT_EQ(idsOf(await(db->ledgerList("dev-1", "cash_movement"))),
              (QStringList{"m-0", "m-x", "m-a", "m-b"}));
    EXPECT_TRUE(await(db->ledgerList("dev-2", "cash_movement")).isEmpty());
}

TEST_F(LocalDatabaseTest, LedgerPagesWalkASessionNewestFirstThroughItsIndex) {
    const QString t1 = "2026-12-15T09:00:00.000Z";
    const QString t2 = "2026-12-15T10:00:00.000Z";
    const QString t3 = "2026-12-15T11:00:00.000Z";
    // Three records must stay out, and each differs from the wanted sales in one thing only: s-x
    // in its device, s-0 in its session, f-1 in its kind. All three carry the newest time, so a
    // lost filter would put one on the first page.
    auto otherDevice = ledgerRecord("s-x", "sale", "cs-1", t3);
    otherDevice["deviceId"] = "dev-2";
    await(db->ledgerCommit({.records = {ledgerRecord("s-1", "sale", "cs-1", t1),
                                        ledgerRecord("s-3b", "sale", "cs-1", t3),
                                        ledgerRecord("s-2", "sale", "cs-1", t2),
                                        ledgerRecord("s-3a", "sale", "cs-1", t3),
                                        ledgerRecord("s-0", "sale", "cs-0", t3),
                                        ledgerRecord("f-1", "fiscal", "cs-1", t3), otherDevice},
                            .events = {}}));
    // Each page is stored as one joined string, so the check sees where pages break as well as the
    // order of the records.
    QStringList walked;
    std::optional<LedgerPosition> after;
    for (int page = 0; page < 3; ++page) {
        const auto records = await(db->ledgerPageNewestFirst("dev-1", "sale", "cs-1", 2, after));
        walked.append(idsOf(records).join(","));
        if (records.isEmpty()) {
            break;
        }
        // The next page starts strictly after this record. The position needs the id as well as
        // the time because records can share a time, as s-3b and s-3a do; by time alone, a page
        // ending between them would lose or repeat one. Here page one ends at s-3a, page two gives
        // s-2 and s-1, and page three is empty.
        after = LedgerPosition{records.last()["at"].toString(), records.last()["id"].toString()};
    }
    EXPECT_EQ(walked, (QStringList{"s-3b,s-3a", "s-2,s-1", ""}))
        << "by time, then id, both descending; only the session's, the device's and the kind's";

    // The order is the index's own: no sort of the session's rows before the first one comes.
    SQLite::Database file(db->filePath().toStdString(), SQLite::OPEN_READONLY);
    // These texts stand apart from the calls above, so the check means something only while they
    // match the paging queries the database runs. The first is for the opening page, the second
    // for pages after a position. Explaining a query does not run it, so its parameters can stay
    // unbound.
    for (const char* sql :
         {"EXPLAIN QUERY PLAN SELECT record, id FROM ledger WHERE cash_session_id = ?1"
          " AND device_id = ?2 AND kind = ?3 ORDER BY at DESC, id DESC LIMIT ?6",
          "EXPLAIN QUERY PLAN SELECT record, id FROM ledger WHERE cash_session_id = ?1"
          " AND device_id = ?2 AND kind = ?3 AND (at, id) < (?4, ?5)"
          " ORDER BY at DESC, id DESC LIMIT ?6"}) {
        SQLite::Statement plan(file, sql);
        QStringList details;
        while (plan.executeStep()) {
            // Column 3 of a query plan row is its readable detail. SQLite mentions a temporary
            // B-tree there when it has to sort rows itself, and that would mean reading the whole
            // session before giving the first page.
            details.append(QString::fromStdString(plan.getColumn(3).getString()));
        }
        const QString joined = details.join(" / ");
        EXPECT_TRUE(joined.contains("ledger_by_session")) << joined.toStdString();
        EXPECT_FALSE(joined.contains("TEMP B-TREE")) << joined.toStdString();
    }
}

TEST_F(LocalDatabaseTest, LedgerGetManyKeepsTheOrderGivenAndSkipsMissingIds) {
    const QString t1 = "2026-12-15T09:00:00.000Z";
    await(db->ledgerCommit(
        {.records = {ledgerRecord("a", "sale", "cs-1", t1), ledgerRecord("b", "sale", "cs-1", t1)},
         .events = {}}));
    // Asking for b before a tells the given order apart from the order of ids. The missing id
    // leaves no gap or null in the result, so callers cannot match results to ids by position.
    EXPECT_EQ(idsOf(await(db->ledgerGetMany({"b", "missing", "a"}))), (QStringList{"b", "a"}));
    EXPECT_TRUE(await(db->ledgerGetMany({})).isEmpty());
}

TEST_F(LocalDatabaseTest, LedgerCountFollowsNewRecordsNotRewrites) {
    const QString t1 = "2026-12-15T09:00:00.000Z";
    auto other = ledgerRecord("x-1", "sale", "cs-1", t1);
    other["deviceId"] = "dev-2";
    await(db->ledgerCommit({.records = {ledgerRecord("s-1", "sale", "cs-1", t1),
                                        ledgerRecord("s-2", "sale", "cs-1", t1), other},
                            .events = {}}));
    // Rewritten in place (a closing, a fiscal answer): still one record each.
    await(db->ledgerCommit({.records = {ledgerRecord("s-1", "sale", "cs-1", t1)}, .events = {}}));
    // A refused commit must leave the counts alone too, so s-2 is offered again as a new record
    // and the count stays at 2.
    EXPECT_FALSE(await(db->ledgerCommit(
        {.records = {ledgerRecord("s-2", "sale", "cs-1", t1)}, .events = {}}, true)));
    EXPECT_EQ(await(db->ledgerCount("dev-1", "sale")), 2);
    EXPECT_EQ(await(db->ledgerCount("dev-2", "sale")), 1);
    EXPECT_EQ(await(db->ledgerCount("dev-1", "fiscal")), 0);
    // A rewrite under another kind moves the record between the counts.
    await(db->ledgerCommit({.records = {ledgerRecord("s-2", "fiscal", "cs-1", t1)}, .events = {}}));
    // Only the kind of s-2 changed, so one count falls from 2 to 1 as the other rises from 0 to 1.
    // Counting it as new without taking it off the old kind would leave three records counted
    // where two exist.
    EXPECT_EQ(await(db->ledgerCount("dev-1", "sale")), 1);
    EXPECT_EQ(await(db->ledgerCount("dev-1", "fiscal")), 1);
}

TEST_F(LocalDatabaseTest, LedgerListWithStatusKeepsTheLedgerOrder) {
    // The status sits inside the record's data, not beside kind and time at the top level.
    const auto fiscal = [](const QString& id, const QString& at, const QString& status,
                           const QString& session = "cs-1") {
        auto record = ledgerRecord(id, "fiscal", session, at);
        record["data"] = QJsonObject{{"status", status}};
        return record;
    };
    await(db->ledgerCommit(
        {.records = {fiscal("f-3", "2026-12-15T11:00:00.000Z", "pending"),
                     fiscal("f-1", "2026-12-15T09:00:00.000Z", "contingency_pending"),
                     fiscal("f-2", "2026-12-15T10:00:00.000Z", "authorized"),
                     fiscal("f-0", "2026-12-15T11:00:00.000Z", "pending"),
                     fiscal("f-9", "2026-12-15T08:00:00.000Z", "pending", "cs-2")},
         .events = {}}));
    // The two statuses must be merged into one order by time, then id, not listed one status after
    // the other: f-1, the only contingency_pending record, falls between pending ones. f-0 and f-3
    // share 11:00 and go by id, and f-2 is authorized and left out.
    EXPECT_EQ(idsOf(await(
                  db->ledgerListWithStatus("dev-1", "fiscal", {"pending", "contingency_pending"}))),
              (QStringList{"f-9", "f-1", "f-0", "f-3"}));
    EXPECT_EQ(idsOf(await(db->ledgerListWithStatus("dev-1", "fiscal", {"pending"}, "cs-1"))),
              (QStringList{"f-0", "f-3"}));
    EXPECT_TRUE(await(db->ledgerListWithStatus("dev-2", "fiscal", {"pending"})).isEmpty());
}

// ---- Key-value and catalogue

TEST_F(LocalDatabaseTest, KeyValueHoldsAnyJsonValue) {
    await(db->kvSet("server.url", "https://loja.example"));
    await(db->kvSet("bootstrap.settings", QJsonObject{{"a", QJsonArray{1, true}}}));
    // Setting a key again replaces its value. At the end a deleted key gives an empty optional,
    // which is different from a stored JSON null, and deleting a key that was not set is no error.
    await(db->kvSet("server.url", "https://outra.example"));
    EXPECT_EQ(await(db->kvGet("server.url")), QJsonValue("https://outra.example"));
    EXPECT_EQ(await(db->kvGet("bootstrap.settings")),
              QJsonValue(QJsonObject{{"a", QJsonArray{1, true}}}));
    await(db->kvDelete("server.url"));
    await(db->kvDelete("never-set"));
    EXPECT_FALSE(await(db->kvGet("server.url")));
}

TEST_F(LocalDatabaseTest, PulledCatalogueIsFoundByCodeNameAndProduct) {
    // The pull is deliberately out of order: p-2 comes before p-1 and pr-1 before pr-0, so sorted
    // results cannot come from the order of arrival. It also deletes a product that was not
    // stored, which must not fail the pull.
    await(db->applyPull(
        {
            change("product", "p-2",
                   QJsonObject{{"name", "Cachaça Velha"},
                               {"sku", "CACH-01"},
                               {"codes", QJsonArray{QJsonObject{{"code", "7891234567895"}}}}}),
            change("product", "p-1", QJsonObject{{"name", "Cachaça Nova"}, {"sku", "cach-02"}}),
            change("product", "p-3", QJsonObject{{"name", "Cerveja"}}),
            change("price", "pr-1", QJsonObject{{"productId", "p-2"}, {"priceCents", 4990}}),
            change("price", "pr-0", QJsonObject{{"productId", "p-2"}, {"priceCents", 3990}}),
            change("price", "pr-9", QJsonObject{{"productId", "p-1"}, {"priceCents", 100}}),
            change("brand", "b-1", QJsonObject{{"name", "CACHAÇA BRASIL"}}),
            change("category", "c-1", QJsonObject{{"name", "Destilados"}}),
            change("product", "gone", QJsonValue::Null, "delete"),
        },
        "cursor-1"));

    // Spaces around and inside a typed or scanned code are ignored, so this finds 7891234567895.
    // The SKU counts as a code as well, but the product's own id does not.
    EXPECT_EQ(idsOf(await(db->productsByCode(" 7891 234567895 ")), "entityId"), QStringList{"p-2"});
    EXPECT_EQ(idsOf(await(db->productsByCode("cach-02")), "entityId"), QStringList{"p-1"});
    EXPECT_TRUE(await(db->productsByCode("p-2")).isEmpty());
    // The typed prefix is trimmed and compared without case or accents, so it becomes cachaca and
    // matches both products. The brand CACHAÇA BRASIL matches the same prefix but is another
    // entity, so it appears only when brands are asked for.
    EXPECT_EQ(idsOf(await(db->entitiesByNamePrefix("product", "  CACHACA")), "entityId"),
              (QStringList{"p-1", "p-2"}));
    EXPECT_EQ(idsOf(await(db->entitiesByNamePrefix("product", "cachaça", 1)), "entityId"),
              QStringList{"p-1"});
    EXPECT_EQ(idsOf(await(db->entitiesByNamePrefix("brand", "cach")), "entityId"),
              QStringList{"b-1"});
    EXPECT_EQ(idsOf(await(db->pricesOfProduct("p-2")), "key"),
              (QStringList{"price:pr-0", "price:pr-1"}));
    EXPECT_EQ(idsOf(await(db->entitiesList("product")), "key"),
              (QStringList{"product:p-1", "product:p-2", "product:p-3"}));
    EXPECT_EQ(await(db->kvGet("sync.cursor")), QJsonValue("cursor-1"));

    // The search rows, read a chunk at a time in collation order.
    const auto row = [](const char* id, const char* nameKey, const char* skuKey,
                        std::optional<QString> brandId, bool active) {
        return ProductSearchRow{id,     nameKey,
                                skuKey, std::move(brandId),
                                active, collationKey(QString::fromUtf8(nameKey))};
    };
    // No position means the start of the list. The next chunk continues from the last row's
    // collation key and id together, so that rows with equal names are neither skipped nor
    // repeated.
    const auto firstTwo = await(db->productSearchRows(std::nullopt, 2));
    EXPECT_EQ(firstTwo, (QList<ProductSearchRow>{
                            row("p-1", "cachaca nova", "cach-02", std::nullopt, true),
                            row("p-2", "cachaca velha", "cach-01", std::nullopt, true)}));
    EXPECT_EQ(await(db->productSearchRows(
                  SearchRowPosition{firstTwo.last().collationKey, firstTwo.last().id}, 2)),
              QList<ProductSearchRow>{row("p-3", "cerveja", "", std::nullopt, true)});
    // This key holds the cursor of the last pull that changed searchable rows. It stays at
    // cursor-1 through the price pull and moves to cursor-2 once products change, so anyone
    // holding the search rows can tell whether to read them again.
    EXPECT_EQ(await(db->kvGet(kSearchVersionKey)), QJsonValue("cursor-1"));
    await(db->applyPull(
        {change("price", "pr-0", QJsonObject{{"productId", "p-2"}, {"amountCents", 1}})},
        "cursor-1b"));
    EXPECT_EQ(await(db->kvGet(kSearchVersionKey)), QJsonValue("cursor-1"))
        << "a price is not searched";

    // The stored record carries values worked out when it was pulled: a name folded to lower case
    // without accents, and one list of codes with the SKU ahead of the others.
    const auto stored = await(db->productsByCode("7891234567895")).first();
    EXPECT_EQ(stored["nameKey"], "cachaca velha");
    EXPECT_EQ(stored["codes"].toArray(), (QJsonArray{"CACH-01", "7891234567895"}));
    EXPECT_EQ(stored["changedAt"], "2026-12-15T10:00:00.000Z");

    // A later page: a delete, an upsert with null data, and a product whose codes changed.
    await(db->applyPull(
        {change("price", "pr-1", QJsonValue::Null, "delete"),
         change("product", "p-3", QJsonValue::Null),
         change("product", "p-2",
                QJsonObject{{"name", "Cachaça Velha"}, {"brandId", "b-1"}, {"active", false}})},
        "cursor-2"));
    // An upsert whose data is null removes the record as a delete would, so p-3 is gone. p-2 came
    // back without SKU or codes, so its SKU key is empty and its old code no longer finds it;
    // lookups left over from the earlier record would still point at it.
    EXPECT_EQ(await(db->productSearchRows(std::nullopt, 10)),
              (QList<ProductSearchRow>{row("p-1", "cachaca nova", "cach-02", std::nullopt, true),
                                       row("p-2", "cachaca velha", "", "b-1", false)}));
    EXPECT_EQ(await(db->kvGet(kSearchVersionKey)), QJsonValue("cursor-2"));
    EXPECT_EQ(idsOf(await(db->pricesOfProduct("p-2")), "key"), QStringList{"price:pr-0"});
    EXPECT_TRUE(await(db->productsByCode("7891234567895")).isEmpty());
    EXPECT_EQ(await(db->entitiesList("product")).size(), 2);
}

TEST_F(LocalDatabaseTest, FailedPullKeepsTheOldCursorAndRecords) {
    await(db->applyPull({change("brand", "b-1", QJsonObject{{"name", "A"}})}, "cursor-1"));
    // The value 42 is not an object, so the second change fails after a valid first one. b-2 must
    // be undone and the cursor must stay, because a cursor moved to cursor-2 would vouch for
    // changes that were not stored.
    EXPECT_ANY_THROW(await(db->applyPull(
        {change("brand", "b-2", QJsonObject{{"name", "B"}}), change("brand", "b-3", 42)},
        "cursor-2")));
    EXPECT_EQ(await(db->kvGet("sync.cursor")), QJsonValue("cursor-1"));
    EXPECT_EQ(await(db->entitiesList("brand")).size(), 1);
}

TEST_F(LocalDatabaseTest, ClearCachesKeepsOnlyTheServerAddressAndTheBusinessRecords) {
    await(db->ledgerCommit(saleCommit("sale-1", eventId(1))));
    await(db->applyPull({change("product", "p-1", QJsonObject{{"sku", "A"}})}, "c"));
    await(db->kvSet("bootstrap.store", QJsonObject{{"name", "Loja"}}));
    // No server address is set yet, so this first clear must leave the table quite empty, without
    // the pull's cursor or an address row made up on the way.
    await(db->clearCaches());
    EXPECT_EQ(rowCount("kv"), 0);

    await(db->kvSet("server.url", "https://loja.example"));
    await(db->kvSet("bootstrap.store", QJsonObject{{"name", "Loja"}}));
    await(db->clearCaches());
    EXPECT_EQ(rowCount("kv"), 1);
    EXPECT_EQ(await(db->kvGet("server.url")), QJsonValue("https://loja.example"));
    // Counts cannot be negative, so a sum of 0 shows that all three tables are empty.
    EXPECT_EQ(rowCount("entities") + rowCount("entity_codes") + rowCount("product_search"), 0);
    EXPECT_TRUE(await(db->ledgerGet("sale-1")));
    EXPECT_EQ(await(db->outboxListPending("dev-1")).size(), 1);
}

// ---- Lifecycle and failures

TEST_F(LocalDatabaseTest, OlderSchemasAreUpgradedInPlaceKeepingTheirRecords) {
    // One round for each earlier schema version, in a file of its own. The file is built as that
    // version would have left it, then opened in the normal way, which must bring it up to the
    // current version.
    for (const int version : {1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(version);
        const QString name = QStringLiteral("v%1.sqlite3").arg(version);
        {
            // The connection lives only inside this block, so it is closed before the database
            // under test opens the file. The upgrade is asked to stop at the round's version,
            // which gives the old tables without keeping old files as fixtures.
            Connection old(dir.filePath(name));
            configureConnection(old);
            upgradeSchema(old, version);
            // Outbox rows as the schema of the time wrote them; one rejection already seen, and
            // a pending event of an earlier pairing.
            auto seen = outboxEvent("r-1", "dev-1", "rejected");
            seen.insert("acknowledgedAt", "2026-12-15T12:03:00.000Z");
            for (const auto& event : {outboxEvent("e-1"), seen,
                                      outboxEvent("o-1", "dev-0", "pending", "cash.opened")}) {
                // The rows are written with plain SQL that names just the columns used since
                // version 1; the current outbox code may expect columns that the older tables do
                // not have.
                old.query(
                       "INSERT INTO outbox (id, device_id, status, type, sent_at, record)"
                       " VALUES (?, ?, ?, ?, NULL, ?)")
                    .bind(1, event.value("id").toString())
                    .bind(2, event.value("deviceId").toString())
                    .bind(3, event.value("status").toString())
                    .bind(4, event.value("type").toString())
                    .bind(5, trelva::core::toJsonText(event))
                    .run();
                // From version 5 on the acknowledgement has its own column, filled at the time of
                // writing. In the earlier rounds it is only in the record, and the upgrade has to
                // copy it out, or the rejection already seen would be counted as open again.
                if (version >= 5) {
                    old.query(
                           "UPDATE outbox SET acknowledged_at = json_extract(record,"
                           " '$.acknowledgedAt') WHERE id = ?")
                        .bind(1, event.value("id").toString())
                        .run();
                }
            }
            const QJsonObject product{{"key", "product:p-1"},       {"entity", "product"},
                                      {"entityId", "p-1"},          {"data", QJsonObject{}},
                                      {"codes", QJsonArray{"ABC"}}, {"nameKey", "agua"}};
            if (version == 1) {
                // Stored before the entity lookups existed: the upgrade indexes it.
                old.query("INSERT INTO entities (key, record) VALUES (?, ?)")
                    .bind(1, QString("product:p-1"))
                    .bind(2, trelva::core::toJsonText(product))
                    .run();
            } else {
                // From version 2 on the entity lookups exist, so the record is stored along with
                // them, and the searches by code and name below have to work in these rounds too.
                storeEntityRecord(old, product);
            }
            if (version >= 6) {
                // Written with its record from version 6, without a collation key before 8.
                old.exec(
                    "INSERT INTO product_search (id, name_key, sku_key, brand_id, active)"
                    " VALUES ('p-1', 'agua', '', NULL, 1)");
            }
            if (version == 3) {
                // Sales stored before the ledger kept its counts: the upgrade counts them.
                for (const char* id : {"s-1", "s-2"}) {
                    old.query(
                           "INSERT INTO ledger (id, device_id, kind, record) VALUES (?, ?, ?, ?)")
                        .bind(1, QString(id))
                        .bind(2, QString("dev-1"))
                        .bind(3, QString("sale"))
                        .bind(4, QString("{}"))
                        .run();
                }
            }
        }
        auto upgraded = openDatabase(name);
        EXPECT_EQ(idsOf(await(upgraded->outboxListPending("dev-1"))), QStringList{"e-1"});
        EXPECT_EQ(await(upgraded->productsByCode("abc")).size(), 1);
        EXPECT_EQ(await(upgraded->entitiesByNamePrefix("product", "ag")).size(), 1);
        // Products stored before the search rows existed get theirs.
        EXPECT_EQ(await(upgraded->productSearchRows(std::nullopt, 10)),
                  (QList<ProductSearchRow>{
                      {"p-1", "agua", "", std::nullopt, true, collationKey("agua")}}))
            << "with its collation key";
        // A new commit shows that the upgraded tables also take writes. It adds one sale, which
        // the count at the end of the round relies on.
        EXPECT_TRUE(await(upgraded->ledgerCommit(saleCommit("s", "e-2"))));
        SQLite::Database file(upgraded->filePath().toStdString(), SQLite::OPEN_READONLY);
        // SQLite keeps this number in the file itself. If the upgrade did not record it, the next
        // open would take the file for an old one.
        EXPECT_EQ(file.execAndGet("PRAGMA user_version").getInt(), kLocalDatabaseVersion);
        const auto counts = await(upgraded->outboxCounts("dev-1"));
        EXPECT_EQ(counts.rejected, 0) << "seen before the upgrade";
        EXPECT_EQ(counts.otherTerminalsPendingByType, (QMap<QString, int>{{"cash.opened", 1}}))
            << "an earlier pairing's event, not exported yet";
        // In round 3 the two sales stored before counts existed and the one just committed make 3.
        // The other rounds have only the new sale.
        EXPECT_EQ(await(upgraded->ledgerCount("dev-1", "sale")), version == 3 ? 3 : 1);
    }
}

// The collation keys depend on the system's collation data: an update of it (another version
// recorded) makes them again at the next open, and only then.
TEST_F(LocalDatabaseTest, CollationKeysAreMadeAgainWhenTheSystemCollationChanged) {
    await(db->applyPull({change("product", "p-1", QJsonObject{{"name", "Água"}})}, "c"));
    // Plays a past session that recorded the given collation version. The database is closed first
    // so that nothing else has the file open, and every key is overwritten with the single byte 01
    // as a marker: if it is still there after the next open, the keys were not made again. One
    // changed row proves that a version had been recorded at all.
    const auto rewrite = [&](const char* recorded) {
        await(db->close());
        SQLite::Database file(db->filePath().toStdString(), SQLite::OPEN_READWRITE);
        file.exec("UPDATE product_search SET collation_key = x'01'");
        SQLite::Statement record(file, "UPDATE kv SET value = ? WHERE key = 'catalog.collation'");
        record.bind(1, recorded);
        EXPECT_EQ(record.exec(), 1);
    };
    const auto keyRead = [&] {
        // Taking the first element this way gives a default row when the list is empty, so a
        // missing row ends in a failed comparison and not in an access out of range.
        return await(db->productSearchRows(std::nullopt, 1)).value(0).collationKey;
    };
    // Values in this table are stored as JSON text, so the version is written with its quotes,
    // here and in the made-up one below. The temporary byte array lives until the call returns, so
    // the pointer into it stays valid throughout.
    rewrite(trelva::core::toJsonText(collationVersion()).constData());
    db = openDatabase();
    EXPECT_EQ(keyRead(), QByteArray("\x01")) << "same collation: the keys are left alone";
    rewrite("\"pt_BR 0.0\"");
    db = openDatabase();
    EXPECT_EQ(keyRead(), collationKey("agua"));
}

TEST_F(LocalDatabaseTest, ClosedDatabaseReopensOnNextUseWithItsData) {
    await(db->ledgerCommit(saleCommit("sale-1", eventId(1))));
    await(db->close());
    // Closing twice must be harmless. The read that follows opens the file again by itself, with
    // no call to ask for it.
    await(db->close());
    EXPECT_TRUE(await(db->ledgerGet("sale-1")));
    // The new database object is made before the old one is destroyed, so for a moment two of them
    // share the file.
    db = openDatabase();
    EXPECT_TRUE(await(db->ledgerGet("fiscal:sale-1")));
    EXPECT_TRUE(QFile::exists(dir.filePath("trelva-pdv.sqlite3")));
}

TEST_F(LocalDatabaseTest, UnreadableRowIsReportedToItsReaderOnly) {
    await(db->ledgerCommit(saleCommit("sale-1", eventId(1))));
    await(db->kvSet("k", 1));
    {
        // The damage is done through another connection, as a fault outside the program would do
        // it. The error names the row by its id, and the sale's fiscal record in the same table
        // must still be readable.
        SQLite::Database file(db->filePath().toStdString(), SQLite::OPEN_READWRITE);
        file.exec("UPDATE ledger SET record = '{broken' WHERE id = 'sale-1'");
        file.exec("UPDATE kv SET value = 'nope' WHERE key = 'k'");
    }
    const auto error = failureOf<StorageError>(db->ledgerGet("sale-1"));
    EXPECT_EQ(error.code(), "unreadable_record");
    EXPECT_EQ(error.detail(), "sale-1");
    EXPECT_EQ(failureOf<StorageError>(db->kvGet("k")).code(), "unreadable_record");
    EXPECT_TRUE(await(db->ledgerGet("fiscal:sale-1")));
}

// Listings keep records parsed; a row changed by another program must still be read afresh.
TEST_F(LocalDatabaseTest, ListedOutboxRecordsFollowTheStoredTextWhoeverChangesIt) {
    await(db->outboxAdd(outboxEvent(eventId(1))));
    await(db->outboxAdd(outboxEvent(eventId(2))));
    // This first listing is needed: it reads both records, so a copy kept from it could be served
    // wrongly once the stored text changes.
    ASSERT_EQ(await(db->outboxListPending("dev-1")).size(), 2);

    // Only the record text is replaced. The id column keeps its value, so the row is still found
    // and sorted under its old id even when the JSON inside names another one.
    const auto setRecord = [&](const QString& id, const char* json) {
        SQLite::Database file(db->filePath().toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement update(file, "UPDATE outbox SET record = ? WHERE id = ?");
        update.bind(1, json);
        update.bind(2, id.toStdString());
        update.exec();
    };
    setRecord(eventId(2), R"({"id":"changed","status":"pending"})");
    EXPECT_EQ(idsOf(await(db->outboxListPending("dev-1"))), (QStringList{eventId(1), "changed"}));

    setRecord(eventId(1), "{broken");
    const auto error = failureOf<StorageError>(db->outboxListPending("dev-1"));
    EXPECT_EQ(error.code(), "unreadable_record");
    EXPECT_EQ(error.detail(), eventId(1));
    // Marking an event needs its record as well, so it must fail on broken text just as the
    // listing does, not pass the event over in silence.
    EXPECT_EQ(failureOf<StorageError>(db->outboxMarkSent({eventId(1)}, "2026-12-15T12:02:00.000Z"))
                  .code(),
              "unreadable_record");
}

TEST(ParsedRecordCacheTest, KeepsAtMostItsCapacityAndServesEqualRecords) {
    // Capacity 0 must still parse correctly while keeping nothing. With 3, the five keys push each
    // other out, so the second round also covers records that were evicted and come back.
    for (const qsizetype capacity : {0, 1, 3}) {
        ParsedRecordCache cache(capacity);
        for (int round = 0; round < 2; ++round) {
            for (int n = 0; n < 5; ++n) {
                const auto key = QString::number(n);
                EXPECT_EQ(cache.parse(key, QByteArray(R"({"n":)") + key.toUtf8() + "}"),
                          (QJsonObject{{"n", n}}));
                EXPECT_LE(cache.size(), capacity);
            }
        }
        // Five different keys are more than any of these capacities, so the cache must end exactly
        // full; a smaller size would mean it drops records too early.
        EXPECT_EQ(cache.size(), capacity);
    }
}

// Each step parses one record (its text is {"n":<key>} unless given) and lists the keys kept
// afterwards; a key is served, and so becomes the most recent, even when its text changed.
TEST(ParsedRecordCacheTest, EvictsTheRecordServedLeastRecently) {
    struct Step {
        int key;
        const char* text;
        QList<int> kept;
    };
    const Step steps[] = {
        {0, nullptr, {0}},
        {1, nullptr, {0, 1}},
        {2, nullptr, {0, 1, 2}},
        {0, nullptr, {0, 1, 2}},        // served again: 1 is now the least recent
        {3, nullptr, {0, 2, 3}},        // 1 leaves, not 0 which was read first
        {2, R"({"n":20})", {0, 2, 3}},  // changed text replaces the kept record, no eviction
        {4, nullptr, {2, 3, 4}},        // 0 was served before 3 and 2
    };
    ParsedRecordCache cache(3);
    for (const auto& step : steps) {
        const QByteArray text = step.text
                                    ? QByteArray(step.text)
                                    : QByteArray(R"({"n":)") + QByteArray::number(step.key) + "}";
        // The expected value is parsed straight from the same text, so an old copy fails the
        // check: for key 2 the cache must answer 20 once the text has changed, not the 2 it kept
        // before.
        EXPECT_EQ(cache.parse(QString::number(step.key), text), parseStoredObject(text, "check"));
        QList<int> kept;
        for (int key = 0; key <= 4; ++key) {
            // Asking whether a key is held must not count as serving it. If it did, this loop
            // would refresh the keys in ascending order after each step, and parsing 3 would push
            // out 0 where the table expects 1 to leave.
            if (cache.holds(QString::number(key))) {
                kept.append(key);
            }
        }
        EXPECT_EQ(kept, step.kept) << "after parsing " << step.key;
    }
}

// The sync engine lists the same pending batch until the server takes it, while marks and
// counts read other records once: with room for one record beside the batch, every listing
// after the first is served from the cache.
TEST(ParsedRecordCacheTest, KeepsABatchListedAgainWhileOtherRecordsPassThrough) {
    constexpr int kBatch = 5;
    // The one spare place is what makes this work. After round 0 the cache holds records 0 to 4
    // and once-0; round 1 serves the batch again, so once-0 is the oldest and makes way for
    // once-1. With room for 5 only, once-0 would push out record 0, reading 0 again would push out
    // 1, and the whole batch would miss in every round.
    ParsedRecordCache cache(kBatch + 1);
    const auto text = [](const QString& key) { return R"({"id":")" + key.toUtf8() + "\"}"; };
    for (int round = 0; round < 4; ++round) {
        for (int n = 0; n < kBatch; ++n) {
            const QString key = QString::number(n);
            EXPECT_EQ(cache.holds(key), round > 0) << "round " << round << " record " << n;
            cache.parse(key, text(key));
        }
        const QString once = QStringLiteral("once-%1").arg(round);
        cache.parse(once, text(once));
    }
}

// Statements are cached per text: a second live query of the same text would reset the
// first one's rows under it, so it is refused; other statements and later queries are free.
TEST(ConnectionTest, RefusesASecondLiveQueryOfTheSameStatement) {
    QTemporaryDir dir;
    Connection connection(dir.filePath("statements.sqlite3"));
    connection.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2);");
    const char* const listing = "SELECT n FROM t ORDER BY n";
    {
        // The block limits the life of this query. When it ends the statement is free again, which
        // is what allows the same text to be queried further down.
        auto rows = connection.query(listing);
        ASSERT_TRUE(rows.next());
        EXPECT_THROW(connection.query(listing), std::logic_error);
        auto count = connection.query("SELECT count(*) FROM t");
        ASSERT_TRUE(count.next());
        EXPECT_EQ(count.integer(0), 2);
        // The refused query and the count in between must not have moved the first query, so its
        // next row is 2. The later query of the same text starts over at 1.
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.integer(0), 2);
    }
    auto again = connection.query(listing);
    ASSERT_TRUE(again.next());
    EXPECT_EQ(again.integer(0), 1);
}

TEST_F(LocalDatabaseTest, FullDiskFailsTheCommitAndKeepsThePreviousState) {
    db = openDatabase("trelva-pdv.sqlite3", "PRAGMA max_page_count = 40");
    int committed = 0;
    std::optional<StorageError> failure;
    // Only a storage error ends the loop, and leaving it skips the increment. So committed is both
    // the number of sales stored and the number of the one that failed: if sale-5 fails, sales 0
    // to 4 are there and committed is 5.
    for (;; ++committed) {
        try {
            await(db->ledgerCommit(
                saleCommit(QString("sale-%1").arg(committed), eventId(committed))));
        } catch (const StorageError& error) {
            failure.emplace(error);
            break;
        }
    }
    // If even the first commit failed, the checks below would compare empty lists with 0 and prove
    // nothing about keeping earlier sales.
    ASSERT_GT(committed, 0);
    EXPECT_EQ(failure->code(), "disk_full");
    EXPECT_FALSE(await(db->ledgerGet(QString("sale-%1").arg(committed))));
    // Events and fiscal records must both match the number of successful commits. One more of
    // either would mean that the failed commit left a part of itself behind.
    EXPECT_EQ(await(db->outboxListPending("dev-1")).size(), committed);
    EXPECT_EQ(await(db->ledgerList("dev-1", "fiscal")).size(), committed);
    // Room made elsewhere lets the next commit through.
    await(db->outboxDeletePendingByType("dev-1", "sale.completed"));
    // Deleting rows frees pages inside the file, and SQLite uses those again before it needs to
    // grow, so this commit fits under the same page limit.
    EXPECT_TRUE(await(db->ledgerCommit(saleCommit("sale-next", eventId(9000)))));
}

TEST_F(LocalDatabaseTest, UnopenableFileFailsEachOperationWithATypedError) {
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder is a regular file, so the database cannot be created inside it.
    LocalDatabaseOptions options;
    options.folder = dir.filePath("blocked");
    // Creating the object does not report the failure; it comes with each operation. The second
    // call must give the same typed error, which shows that a failed opening does not leave the
    // database in some half-open state.
    LocalDatabase blocked(timers, options);
    EXPECT_EQ(failureOf<StorageError>(blocked.kvGet("server.url")).code(), "open_failed");
    EXPECT_EQ(failureOf<StorageError>(blocked.kvSet("server.url", "x")).code(), "open_failed");
}

TEST_F(LocalDatabaseTest, LogIsCheckpointedWhenIdleNotInsideTheCommit) {
    await(db->ledgerCommit(saleCommit("sale-1", eventId(1))));
    // Only the main file is copied: what the log holds is not in it yet.
    const auto mainFileHasSale = [&] {
        const QString copy = dir.filePath("copy.sqlite3");
        // Qt does not copy over an existing file, so without this removal the second check would
        // look at the first copy again.
        QFile::remove(copy);
        QFile::copy(db->filePath(), copy);
        SQLite::Database file(copy.toStdString(), SQLite::OPEN_READONLY);
        // The table itself may still be only in the log, and counting rows of a missing table
        // would throw, so its presence is checked first.
        return file.tableExists("ledger") &&
               file.execAndGet("SELECT count(*) FROM ledger").getInt() > 0;
    };
    EXPECT_FALSE(mainFileHasSale());
    // The fixture leaves the idle delay at its default, so advancing by that default is just
    // enough to make the checkpoint due.
    timers.advance(LocalDatabaseOptions{}.idleCheckpointMs);
    await(db->kvGet("x"));  // runs after the checkpoint
    EXPECT_TRUE(mainFileHasSale());
}

}  // namespace
