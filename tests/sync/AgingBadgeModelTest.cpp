/*
 * Checks when the warning about old unsent records appears, stays and goes away. Tests put an
 * opening in the outbox, move the fake clock on and then trigger a check by watching, by the poll
 * timer or by a new pending count. Checks finish asynchronously, so a test settles the badge
 * before it expects a fresh result. The last test drives the badge through the shell and the
 * application's phases instead of calling it directly.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/AppShellModel.h"
#include "app/TestApplication.h"
#include "e2e/SampleTerminal.h"
#include "sync/AgingBadgeModel.h"
#include "sync/Outbox.h"
#include "sync/SyncEngine.h"

using namespace trelva;
using trelva::testing::await;

namespace {

const QString kDevice = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c01");
const QString kWarning = QStringLiteral(
    "Há registros antigos aguardando envio; conecte o caixa para não perder o prazo fiscal.");
// The tests age records by 144 of these, which is 518,400,000 ms or six days.
constexpr qint64 kHourMs = 3'600'000;

// The badge over a whole offline terminal (real database, fake time), watching one terminal.
class AgingBadgeModelTest : public ::testing::Test {
protected:
    // Declared first because the members below refer to its services; the badge, declared last, is
    // destroyed before them.
    app::testing::TestApplication terminal;
    sync::Outbox& outbox = *terminal.services().outbox;
    sync::SyncEngine& engine = *terminal.services().sync;
    sync::AgingBadgeModel badge{{.outbox = outbox,
                                 .engine = engine,
                                 .timers = *terminal.timers,
                                 .logger = *terminal.logger}};

    // A pending opening written now by the terminal's clock.
    void addOpening() {
        // Waits for the write, so the record is stored before the test moves the clock.
        await(outbox.enqueue(kDevice, QStringLiteral("cash.opened"),
                             {{"id", "0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9caa"},
                              {"openingAmountCents", 10000},
                              {"openedAt", "2025-12-15T12:00:00.000Z"}}));
    }
    // Lets time pass on the clock only: no timer fires.
    void age(qint64 ms) { terminal.clock->advance(ms); }
    void settle() { await(badge.whenIdle()); }
    // Another program removed the outbox table under the terminal: every outbox read fails.
    void breakOutbox() {
        // Uses a connection of its own, closed at the end of the statement, so the terminal's
        // connection learns of the loss only at its next read.
        SQLite::Database(terminal.db().filePath().toStdString(), SQLite::OPEN_READWRITE)
            .exec("DROP TABLE outbox");
    }
};

TEST_F(AgingBadgeModelTest, ChecksAtOnceWhenWatchingStartsAndHidesWhenItStops) {
    addOpening();
    age(144 * kHourMs);
    EXPECT_EQ(badge.text(), QString());

    badge.watch(kDevice);
    settle();
    EXPECT_EQ(badge.text(), kWarning);

    // Hiding needs no settle(): the text has to be empty as soon as watch() returns.
    badge.watch(QString());
    EXPECT_EQ(badge.text(), QString());
}

TEST_F(AgingBadgeModelTest, ChecksAgainEveryMinuteAndOnlyWhileWatching) {
    addOpening();
    badge.watch(kDevice);
    settle();
    // Half a minute short of 144 hours, 518,370,000 ms. The badge still holds the answer from the
    // check made when watching began.
    age(144 * kHourMs - 30'000);
    EXPECT_FALSE(badge.aging());

    // Stops one millisecond before the poll is due, so that the single millisecond below is what
    // sets it off.
    terminal.timers->advance(sync::AgingBadgeModel::kPollIntervalMs - 1);
    settle();
    EXPECT_FALSE(badge.aging()) << "no check before the minute is up";
    terminal.timers->advance(1);
    settle();
    EXPECT_TRUE(badge.aging());

    // Stops, starts and stops again, so that the timer of a second watch is shown to end too, not
    // just that of the first.
    badge.watch(QString());
    badge.watch(kDevice);
    settle();
    badge.watch(QString());
    addOpening();  // does not change the answer; the point is that no poll runs any more
    terminal.timers->advance(10 * sync::AgingBadgeModel::kPollIntervalMs);
    settle();
    EXPECT_FALSE(badge.aging());
}

TEST_F(AgingBadgeModelTest, ChecksAgainWhenThePendingCountChanges) {
    engine.start(kDevice, {QStringLiteral("000001"), QStringLiteral("u-1")});
    await(engine.whenIdle());
    badge.watch(kDevice);
    settle();
    age(144 * kHourMs);  // the heartbeat is old now, and never ages
    EXPECT_FALSE(badge.aging());

    // An opening recorded 144 h ago, as a terminal whose clock was right then would have.
    age(-144 * kHourMs);
    // Stored with the clock back at its starting point, so the opening is as old as the heartbeat
    // once time moves on again. What tells them apart is the kind of record, not the age.
    addOpening();
    age(144 * kHourMs);
    // The poll timer is not advanced here, so the changed count is what has to bring about the new
    // check.
    await(engine.refreshCounts());
    settle();
    EXPECT_TRUE(badge.aging());
    engine.stop();
}

TEST_F(AgingBadgeModelTest, AFailedCheckLogsAndKeepsTheBadge) {
    addOpening();
    age(144 * kHourMs);
    badge.watch(kDevice);
    settle();
    ASSERT_TRUE(badge.aging());
    // Created after the badge has appeared, so it counts only what the failed check emits.
    QSignalSpy changes(&badge, &sync::AgingBadgeModel::changed);

    breakOutbox();
    terminal.timers->advance(sync::AgingBadgeModel::kPollIntervalMs);
    settle();
    EXPECT_TRUE(badge.aging());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(
        terminal.logger->contains(QStringLiteral("não foi possível verificar registros antigos")));
}

TEST(AgingBadgeOnScreens, ShowsOnTheLoginScreenForRecordsOfAnEarlierShiftAndStopsWhenUnpaired) {
    app::testing::TestApplication terminal;
    const auto device = trelva::testing::sampleDevice();
    await(terminal.services().outbox->enqueue(device.deviceId, QStringLiteral("cash.opened"),
                                              {{"id", "0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9caa"},
                                               {"openingAmountCents", 10000},
                                               {"openedAt", "2025-12-15T12:00:00.000Z"}}));
    // The record is already old before anyone logs in, as if left over from an earlier shift.
    terminal.clock->advance(144 * kHourMs);
    app::AppShellModel shell(false, QStringLiteral("http://localhost:3333"));
    shell.attach(app::composeShell(terminal.application));
    EXPECT_EQ(shell.aging()->deviceId(), QString()) << "nothing watched before pairing";

    // Entering the login phase has to start the watch by itself, for the same device the record
    // was stored under.
    terminal.machine().set(app::AppPhase::login(device));
    await(shell.aging()->whenIdle());
    EXPECT_EQ(shell.aging()->text(), kWarning);

    terminal.machine().set(app::AppPhase::unpaired());
    EXPECT_EQ(shell.aging()->text(), QString());
}

}  // namespace
