/*
 * Runs the outbox over a real database file with a fake clock and counted ids, so that times,
 * order and counts can be foretold exactly. An event is stored as pending, read back oldest first
 * in batches, then marked sent or rejected, and the tests follow what each state means for the
 * summary, pruning, export and aging. The fixture's parts share one clock, which the tests move
 * with advance, so the order of marks and advances in a test decides the stamps it expects. Events
 * of a second terminal id are mixed in to show which calls keep to one terminal and which look at
 * the others.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "core/Timestamp.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "sync/EarlierPairingExport.h"
#include "sync/Outbox.h"

using namespace trelva;
using sync::OutboxEvent;
using trelva::testing::await;

namespace {

// The two terminal ids differ in their last digit only, and kDevice sorts before kOtherDevice. The
// export test relies on the digits when it adds an id that sorts between them.
const QString kDevice = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c01");
const QString kOtherDevice = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c09");
constexpr qint64 kHourMs = 3'600'000;

// Ids in a known increasing order, so that tests can name the events they made.
class SequenceIds final : public core::IdFactory {
public:
    // The counter is raised before use and padded with zeros to 12 decimal digits, so the first id
    // ends in 000000000001 and the tenth in 000000000010. Without the padding "10" would sort
    // before "9", and comparing ids as text would no longer give the order of creation.
    QString newId() override {
        return QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-%1").arg(++m_next, 12, 10, QChar('0'));
    }

private:
    int m_next = 0;
};

// The payload is the same on each call, its "id" included, so tests must tell stored events apart
// by the event's own id and not by the payload.
QJsonObject cashOpened() {
    return {{"id", "0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9caa"},
            {"openingAmountCents", 10000},
            {"openedAt", "2025-12-15T12:00:00.000Z"}};
}

QJsonObject heartbeat(int pending = 0) {
    return {
        {"appVersion", "1.0.0"}, {"pendingEvents", pending}, {"offlineSince", QJsonValue::Null}};
}

// The outbox over a real SQLite file in a temporary folder.
class OutboxTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the timers need the clock, the
    // database needs the timers and the folder, and the outbox needs the database, clock and ids.
    // The folder therefore outlives the open database file, and moving a member up would hand out
    // a reference to something not yet built.
    QTemporaryDir dir;
    core::FakeClock clock;
    core::FakeTimers timers{&clock};
    SequenceIds ids;
    storage::LocalDatabase db{timers, {.folder = dir.path()}};
    sync::Outbox outbox{db, clock, ids};

    // Only the heartbeat type gets the heartbeat payload; any other type is sent with the cash
    // opening. A test that needs, say, a sale must pass its own payload to the outbox, since this
    // one would not match the type.
    OutboxEvent enqueue(const QString& type = QStringLiteral("cash.opened"),
                        const QString& device = kDevice) {
        return await(outbox.enqueue(device, type,
                                    type == sync::kHeartbeatType ? heartbeat() : cashOpened()));
    }
};

TEST_F(OutboxTest, BuildMakesAPendingEventInNormalFormAndWritesNothing) {
    // No await here: build returns the event at once and leaves storing it to the caller.
    const auto event = outbox.build(kDevice, QStringLiteral("cash.opened"), cashOpened());

    EXPECT_EQ(event.value("deviceId").toString(), kDevice);
    EXPECT_EQ(event.value("schemaVersion").toInt(), 1);
    EXPECT_EQ(event.value("clientTs").toString(), core::toIsoUtc(clock.nowMs()));
    EXPECT_EQ(event.value("createdAt"), event.value("clientTs"));
    EXPECT_EQ(event.value("status").toString(), QStringLiteral("pending"));
    EXPECT_TRUE(event.value("sentAt").isNull());
    EXPECT_TRUE(event.value("error").isNull());
    // A default summary has all its counts at zero, so equality shows that build left no row
    // behind.
    EXPECT_EQ(await(outbox.summary(kDevice)), sync::OutboxSummary{});
}

// The cases go through enqueue, not build alone, so that the summary at the end can also show that
// a refused event never reaches the database.
TEST_F(OutboxTest, BuildRefusesUnknownTypesAndBadPayloads) {
    struct Case {
        const char* name;
        QString type;
        QJsonObject payload;
        QString path;
    };
    auto tooLong = heartbeat();
    // 33 characters, one more than the 32 allowed, so the length alone makes this payload invalid.
    tooLong.insert("appVersion", QString(33, QChar('9')));
    auto extra = cashOpened();
    extra.insert("note", "x");
    const Case cases[] = {
        {"unknown type", QStringLiteral("sale.refunded"), cashOpened(), QStringLiteral("type")},
        {"version over 32", QString(sync::kHeartbeatType), tooLong, QStringLiteral("appVersion")},
        {"member the layout lacks", QStringLiteral("cash.opened"), extra, QStringLiteral("note")},
        {"missing member", QStringLiteral("cash.opened"), QJsonObject{}, QStringLiteral("id")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            await(outbox.enqueue(kDevice, c.type, c.payload));
            // Reached only when enqueue did not throw. The failure is recorded without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const sync::InvalidEventError& error) {
            // One matching issue is enough, because a payload can have several: the empty object
            // lacks openingAmountCents and openedAt as well as the id that its case names.
            EXPECT_TRUE(std::ranges::any_of(error.error().issues, [&](const auto& issue) {
                return issue.path == c.path;
            })) << error.what();
        }
    }
    EXPECT_EQ(await(outbox.summary(kDevice)), sync::OutboxSummary{}) << "nothing written";
}

// Both limits are checked: the caller's own when it is small, and the fixed cap of 500 when the
// caller asks for more.
TEST_F(OutboxTest, NextBatchGivesAtMostFiveHundredOldestFirstOfThisTerminal) {
    const auto oldest = enqueue().value("id").toString();
    // Counting from 1 makes 519 more events, 520 with the one above, which leaves 20 beyond the
    // cap.
    for (int i = 1; i < 520; ++i) {
        enqueue();
    }
    enqueue(QStringLiteral("cash.opened"), kOtherDevice);

    const auto batch = await(outbox.nextBatch(kDevice, 1'000));

    ASSERT_EQ(batch.size(), 500);
    // Strictly increasing ids prove the order and rule out duplicates in one pass. This works on
    // text because SequenceIds pads its numbers.
    for (qsizetype i = 1; i < batch.size(); ++i) {
        ASSERT_LT(batch[i - 1].value("id").toString(), batch[i].value("id").toString());
    }
    // Order alone would also hold for the newest 500 events; the first id shows that the batch
    // starts at the old end and that the 20 left out are the newest.
    EXPECT_EQ(batch.front().value("id").toString(), oldest);
    EXPECT_EQ(await(outbox.nextBatch(kDevice, 3)).size(), 3);
}

TEST_F(OutboxTest, ToWireCarriesOnlyTheWireFields) {
    const auto event = enqueue();
    const auto wire = sync::Outbox::toWire(event).toJson();

    // QJsonObject gives its keys sorted, so the expected list is alphabetical. An exact comparison
    // also catches a local field, such as status or deviceId, slipping into what is sent.
    EXPECT_EQ(QStringList(wire.keys()),
              (QStringList{"clientTs", "id", "payload", "schemaVersion", "type"}));
    EXPECT_EQ(wire.value("payload").toObject(), event.value("payload").toObject());
}

// Each event gets its first mark and then the opposite one. The second mark must change neither
// the status nor the stored error.
TEST_F(OutboxTest, MarksChangeOnlyPendingEvents) {
    const auto sent = enqueue().value("id").toString();
    const auto rejected = enqueue().value("id").toString();
    await(outbox.markSent({sent}));
    await(outbox.markRejected({{rejected, QStringLiteral("VALIDATION_FAILED"), "bad"}}));

    // Moving the clock between the two rounds makes a late overwrite visible, since it would carry
    // a stamp one second newer.
    clock.advance(1'000);
    await(outbox.markRejected({{sent, QStringLiteral("CONFLICT"), "late"}}));
    await(outbox.markSent({rejected}));

    const auto summary = await(outbox.summary(kDevice));
    EXPECT_EQ(summary.sent, 1);
    EXPECT_EQ(summary.rejected, 1);
    const auto list = await(outbox.rejected(kDevice));
    ASSERT_EQ(list.size(), 1);
    const auto error = list.front().value("error").toObject();
    EXPECT_EQ(error.value("code").toString(), QStringLiteral("VALIDATION_FAILED"));
    EXPECT_EQ(error.value("message").toString(), QStringLiteral("bad"));
    // The stamp is that of the first mark, one second before the present fake time.
    EXPECT_EQ(error.value("at").toString(), core::toIsoUtc(clock.nowMs() - 1'000));
}

// This terminal stores three openings and one heartbeat. Refusing one opening leaves 2 pending, 1
// rejected and the heartbeat under telemetryPending, while the other terminal's opening counts
// only as an earlier pairing.
TEST_F(OutboxTest, SummaryCountsTheHeartbeatApartAndAcknowledgedRejectionsNot) {
    enqueue();
    enqueue();
    const auto refused = enqueue().value("id").toString();
    enqueue(QString(sync::kHeartbeatType));
    enqueue(QStringLiteral("cash.opened"), kOtherDevice);
    await(outbox.markRejected({{refused, QStringLiteral("CONFLICT"), "x"}}));
    // The other terminal id's event is one of an earlier pairing, counted apart.
    EXPECT_EQ(await(outbox.summary(kDevice)),
              (sync::OutboxSummary{
                  .pending = 2, .telemetryPending = 1, .rejected = 1, .earlierPairings = 1}));

    // Acknowledging takes the event out of the rejected count but not out of the rejected list, so
    // the two numbers differ from here on: 0 counted, 1 listed.
    await(outbox.acknowledge({refused}, {QStringLiteral("u1"), QStringLiteral("Ana")}));
    EXPECT_EQ(await(outbox.summary(kDevice)).rejected, 0);
    EXPECT_EQ(await(outbox.rejected(kDevice)).size(), 1) << "kept for good";
}

TEST_F(OutboxTest, EarlierPairingsAreExportedToAFileAndKeptPendingOutOfTheCount) {
    // This id sorts before kOtherDevice, yet its event is created last. An export ordered by time
    // and one ordered by terminal id would therefore differ.
    const QString kEarliest = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c05");
    const auto current = enqueue();
    const auto first = enqueue(QStringLiteral("cash.opened"), kOtherDevice);
    enqueue(QString(sync::kHeartbeatType), kOtherDevice);
    const auto second = enqueue(QStringLiteral("cash.opened"), kEarliest);
    // Three events belong to other terminals, but the heartbeat is telemetry and is not counted,
    // which leaves 2.
    ASSERT_EQ(await(outbox.summary(kDevice)).earlierPairings, 2);
    // If the file does not open, the failure is recorded and an empty object comes back, so the
    // size checks that follow fail too instead of the test crashing.
    const auto readFile = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };

    const QString path = dir.filePath(QStringLiteral("anteriores.json"));
    // Taken before the export while the clock stands still, so it must equal the stamp in the file
    // and the one on the exported rows.
    const QString exportedAt = core::toIsoUtc(clock.nowMs());
    EXPECT_EQ(await(sync::exportEarlierPairings(outbox, kDevice, path, clock)), 2);

    const auto document = readFile(path);
    EXPECT_EQ(document.value("deviceId").toString(), kDevice);
    EXPECT_EQ(document.value("exportedAt").toString(), exportedAt);
    const auto events = document.value("events").toArray();
    ASSERT_EQ(events.size(), 2) << "business events only, by terminal id";
    // The expected order is by terminal id: second, from the id ending in 05, comes before first,
    // from the id ending in 09, although first was created earlier.
    const QList<OutboxEvent> stored{second, first};
    for (qsizetype i = 0; i < events.size(); ++i) {
        const auto event = events[i].toObject();
        for (const char* field :
             {"deviceId", "id", "type", "schemaVersion", "clientTs", "createdAt", "payload"}) {
            EXPECT_EQ(event.value(field), stored[i].value(field)) << field;
        }
        EXPECT_FALSE(event.contains("status"));
    }

    // Read straight from the database, because the outbox summary no longer counts these rows once
    // they are exported.
    const auto kept = await(db.outboxListOtherTerminalsPending(kDevice));
    ASSERT_EQ(kept.size(), 3) << "every row kept, the heartbeat too";
    for (const auto& event : kept) {
        EXPECT_EQ(event.value("status").toString(), QStringLiteral("pending"));
        const bool business = !sync::isTelemetryType(event.value("type").toString());
        // The heartbeat was not exported, so it carries no stamp; a missing value reads as an
        // empty string here.
        EXPECT_EQ(event.value("exportedAt").toString(), business ? exportedAt : QString());
    }
    EXPECT_EQ(await(outbox.summary(kDevice)),
              (sync::OutboxSummary{.pending = 1, .earlierPairings = 0}))
        << "the warning ends; this pairing's events are untouched";
    // value(0) gives an empty event when the batch is empty, so a lost event shows as a failed
    // comparison and not as an index out of range.
    EXPECT_EQ(await(outbox.nextBatch(kDevice)).value(0).value("id"), current.value("id"));

    // A file that cannot be written marks nothing: a later event keeps the warning up. The next
    // export holds every kept event again, the first stamps as they were.
    const auto later = enqueue(QStringLiteral("cash.opened"), kOtherDevice);
    // One hour separates the two exports, so that the final loop can tell an old stamp from a new
    // one.
    clock.advance(kHourMs);
    // The folder "faltando" does not exist, so the file cannot be created there.
    const QString unwritable = dir.filePath(QStringLiteral("faltando/anteriores.json"));
    const auto failed = await(sync::exportEarlierPairings(outbox, kDevice, unwritable, clock));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().isEmpty());
    EXPECT_FALSE(QFile::exists(unwritable));
    // Only the later event counts: the failed export gave it no stamp, and the two exported before
    // still have theirs.
    EXPECT_EQ(await(outbox.summary(kDevice)).earlierPairings, 1);

    // The count covers all business events written, 2 from the first export and the later one, not
    // just those newly stamped.
    EXPECT_EQ(await(sync::exportEarlierPairings(outbox, kDevice, path, clock)), 3);
    EXPECT_EQ(readFile(path).value("events").toArray().size(), 3);
    EXPECT_EQ(await(outbox.summary(kDevice)).earlierPairings, 0);
    for (const auto& event : await(db.outboxListOtherTerminalsPending(kDevice))) {
        if (event.value("id") == first.value("id")) {
            EXPECT_EQ(event.value("exportedAt").toString(), exportedAt);
        } else if (event.value("id") == later.value("id")) {
            EXPECT_EQ(event.value("exportedAt").toString(), core::toIsoUtc(clock.nowMs()));
        }
    }
}

// Three heartbeats are written but two stay: the second takes the place of the first for the same
// terminal, and the other terminal's is left alone.
TEST_F(OutboxTest, AHeartbeatReplacesThePendingOne) {
    const auto beat = [](int pending) {
        return domain::HeartbeatPayload{QStringLiteral("1"), pending, std::nullopt};
    };
    const auto first = await(outbox.enqueueHeartbeat(kDevice, beat(1)));
    const auto second = await(outbox.enqueueHeartbeat(kDevice, beat(2)));
    await(outbox.enqueueHeartbeat(kOtherDevice, beat(0)));

    const auto pending = await(outbox.nextBatch(kDevice));
    ASSERT_EQ(pending.size(), 1);
    // The survivor has the new id as well as the new payload, so a replacement is a new event and
    // not an edit of the old row.
    EXPECT_EQ(pending.front().value("id"), second.value("id"));
    EXPECT_EQ(pending.front().value("payload").toObject().value("pendingEvents").toInt(), 2);
    EXPECT_EQ(await(outbox.nextBatch(kOtherDevice)).size(), 1) << "another terminal's stays";
    EXPECT_NE(first.value("id"), second.value("id"));
}

// The age runs from sentAt, not from creation. All four events are created at the same moment, and
// only the hour between the two markSent calls sets old and recent apart.
TEST_F(OutboxTest, PruneDeletesOnlySentEventsOlderThanADay) {
    const auto old = enqueue().value("id").toString();
    const auto recent = enqueue().value("id").toString();
    const auto refused = enqueue().value("id").toString();
    enqueue();  // stays pending
    await(outbox.markSent({old}));
    await(outbox.markRejected({{refused, QStringLiteral("CONFLICT"), "x"}}));
    clock.advance(kHourMs);
    await(outbox.markSent({recent}));

    clock.advance(24 * kHourMs);  // old: 25 h after sentAt; recent: exactly 24 h
    // The limit is strict: recent, at exactly 24 h, stays and is the one still counted as sent.
    EXPECT_EQ(await(outbox.pruneSent()), 1);
    EXPECT_EQ(await(outbox.summary(kDevice)),
              (sync::OutboxSummary{.pending = 1, .rejected = 1, .sent = 1}));

    // One millisecond more takes recent past the day.
    clock.advance(1);
    EXPECT_EQ(await(outbox.pruneSent()), 1);
    // However much time passes, the pending and the rejected event remain, since pruning looks at
    // sent events alone.
    clock.advance(1'000 * kHourMs);
    EXPECT_EQ(await(outbox.pruneSent()), 0);
    EXPECT_EQ(await(outbox.summary(kDevice)), (sync::OutboxSummary{.pending = 1, .rejected = 1}));
}

// Sales and cancellations age at 20 h and cash events at 144 h, with the threshold itself
// included. A heartbeat does not age even after 168 h, and a client time that is missing or cannot
// be parsed counts as not aging.
TEST(OutboxAging, AnEventAgesAtItsTypesThresholdCountedFromItsClientTime) {
    constexpr qint64 kMinuteMs = 60'000;
    const qint64 now = 1'765'800'000'000;
    struct Case {
        const char* name;
        const char* type;
        QString clientTs;
        bool aging;
    };
    const auto ago = [now](qint64 ms) { return core::toIsoUtc(now - ms); };
    const Case cases[] = {
        {"sale exactly 20 h old", "sale.completed", ago(20 * kHourMs), true},
        {"sale 19 h 59 min old", "sale.completed", ago(20 * kHourMs - kMinuteMs), false},
        {"cancellation exactly 20 h old", "sale.canceled", ago(20 * kHourMs), true},
        {"movement 143 h old", "cash.movement", ago(143 * kHourMs), false},
        {"movement 144 h old", "cash.movement", ago(144 * kHourMs), true},
        {"opening 144 h old", "cash.opened", ago(144 * kHourMs), true},
        {"closing 143 h old", "cash.closed", ago(143 * kHourMs), false},
        {"sale 20 h old in another offset", "sale.completed",
         core::toIsoUtc(now - 20 * kHourMs).replace("Z", "+00:00"), true},
        {"heartbeat a week old", "device.heartbeat", ago(168 * kHourMs), false},
        {"unparsable time", "sale.completed", "yesterday", false},
        {"impossible date", "cash.movement", "2025-02-30T10:00:00.000Z", false},
        {"no time", "sale.completed", QString(), false},
    };
    for (const auto& c : cases) {
        // Type and client time are all that isAging needs here, so the event has no status;
        // keeping to pending events is left to hasAgingPending.
        const OutboxEvent event{{"type", c.type}, {"clientTs", c.clientTs}};
        EXPECT_EQ(sync::isAging(event, now), c.aging) << c.name;
    }
}

TEST_F(OutboxTest, HasAgingPendingLooksAtPendingEventsOfThisTerminalOnly) {
    // Built and then added directly to the database, because the client time has to be spoilt
    // between the two steps, which enqueue leaves no room for.
    auto unparsable = outbox.build(kDevice, QStringLiteral("cash.opened"), cashOpened());
    unparsable["clientTs"] = QStringLiteral("not a time");
    await(db.outboxAdd(unparsable));
    const auto refused = enqueue();
    enqueue(QStringLiteral("cash.opened"), kOtherDevice);
    await(
        outbox.markRejected({{.id = refused.value("id").toString(), .code = "x", .message = "y"}}));
    clock.advance(143 * kHourMs);
    // Created 143 h after the others, so it is new while they come near the 144 h threshold.
    const auto waiting = enqueue();
    EXPECT_FALSE(await(outbox.hasAgingPending(kDevice)));

    clock.advance(kHourMs);  // the refused and the other terminal's events are 144 h old now
    EXPECT_FALSE(await(outbox.hasAgingPending(kDevice)));

    // Now waiting is 1 + 143 = 144 h old and reaches the threshold, the first readable pending
    // event of this terminal to do so.
    clock.advance(143 * kHourMs);
    EXPECT_TRUE(await(outbox.hasAgingPending(kDevice)));
    await(outbox.markSent({waiting.value("id").toString()}));
    // With waiting sent, the unparsable event is the only one still pending here. Its createdAt is
    // 287 h back, so the answer shows that aging does not fall back on that field.
    EXPECT_FALSE(await(outbox.hasAgingPending(kDevice)));
}

}  // namespace
