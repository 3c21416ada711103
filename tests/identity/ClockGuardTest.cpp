/*
 * Checks how the guard remembers the latest time seen and reports the clock as behind once it is
 * more than five minutes before that mark. Tests move a fake clock and read or plant the mark in
 * an in-memory store. A guard keeps the mark it has loaded, so tests that change the stored text
 * or imitate a restart build a new guard over the same store.
 */
#include <gtest/gtest.h>

#include "IdentityTestSupport.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "identity/ClockGuard.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

namespace trelva::identity {
namespace {

using trelva::testing::await;

constexpr qint64 kMinute = 60'000;
const QString kKey(kMaxSeenAtKey);

class ClockGuardTest : public ::testing::Test {
protected:
    bool isBehind() { return await(guard.isBehind()); }
    void observe() { await(guard.observe()); }
    QString stored() const { return store.entries.value(kKey); }

    testing::MemorySecureStore store;
    core::FakeClock clock;
    core::RecordingLogger logger;
    // Declared last because it is built from the three members above and must be destroyed before
    // them.
    ClockGuard guard{store, clock, logger};
};

TEST_F(ClockGuardTest, BehindOnlyBeyondFiveMinutesOfTheStoredMark) {
    const qint64 mark = clock.nowMs();
    struct Case {
        const char* name;
        qint64 offset;
        bool behind;
    };
    // The limit itself is still tolerated: 300,000 ms back is not behind, 300,001 ms back is.
    for (const Case& c :
         {Case{"ahead", kMinute, false}, Case{"same time", 0, false},
          Case{"4 min back", -4 * kMinute, false}, Case{"exactly 5 min back", -5 * kMinute, false},
          Case{"5 min 1 ms back", -5 * kMinute - 1, true},
          Case{"6 min back", -6 * kMinute, true}}) {
        SCOPED_TRACE(c.name);
        store.entries.insert(kKey, QString::number(mark));
        ClockGuard fresh(store, clock, logger);
        clock.set(mark + c.offset);
        EXPECT_EQ(await(fresh.isBehind()), c.behind);
    }
}

TEST_F(ClockGuardTest, UnusableStoredMarkCountsAsZero) {
    // With the clock at 1,000 ms, infinity or a number as large as 1e300 would report it as behind
    // if taken as a mark. Bad text is dropped without a log entry, unlike a failed read.
    for (const char* text : {"", "abc", "nan", "inf", "-inf", "1e400", "1e300", "12abc"}) {
        SCOPED_TRACE(text);
        store.entries.insert(kKey, QString::fromLatin1(text));
        ClockGuard fresh(store, clock, logger);
        clock.set(1'000);  // far before any real mark
        EXPECT_FALSE(await(fresh.isBehind()));
    }
    EXPECT_TRUE(logger.entries().isEmpty());
}

TEST_F(ClockGuardTest, MarkIsLoadedOnceAndKeptInMemory) {
    store.entries.insert(kKey, QString::number(clock.nowMs()));
    clock.advance(-6 * kMinute);
    EXPECT_TRUE(isBehind());
    // A second read would now find no mark and answer false, so a true answer can come only from
    // memory.
    store.entries.remove(kKey);
    EXPECT_TRUE(isBehind());
}

// The desktop store passes the vault's errors on unchanged; the file store raises its own.
// Each rule below holds for both.
TEST_F(ClockGuardTest, UnreadableStoreRestartsFromZeroWithAWarning) {
    for (const bool failAsStore : {false, true}) {
        SCOPED_TRACE(failAsStore ? "store error" : "vault error");
        // The mark lies an hour ahead and would mean behind if it were read; the false answer
        // below shows the guard started from zero instead.
        store.entries.insert(kKey, QString::number(clock.nowMs() + 60 * kMinute));
        store.failGet = true;
        store.failAsStore = failAsStore;
        ClockGuard fresh(store, clock, logger);
        EXPECT_FALSE(await(fresh.isBehind()));
        EXPECT_TRUE(logger.contains(QStringLiteral("[pdv] maxSeenAt ilegível; recomeçando")));
        EXPECT_TRUE(logger.contains(store.failureText(QStringLiteral("falha ao ler o cofre"))));
    }
}

TEST_F(ClockGuardTest, ObserveWritesDecimalTextAtMostOnceAMinute) {
    const qint64 first = clock.nowMs();
    observe();
    EXPECT_EQ(stored(), QString::number(first));

    clock.advance(30'000);
    observe();
    EXPECT_EQ(stored(), QString::number(first));

    // The two steps of 30,000 ms add up to exactly one minute since the last write, which is
    // enough for the next; the observation halfway left the store alone.
    clock.advance(30'000);
    observe();
    EXPECT_EQ(stored(), QString::number(first + kMinute));
}

TEST_F(ClockGuardTest, ObserveNeverLowersTheMark) {
    // The stored mark is 10 minutes ahead of the clock, so observing has nothing higher to record.
    const qint64 mark = clock.nowMs() + 10 * kMinute;
    store.entries.insert(kKey, QString::number(mark));
    observe();
    EXPECT_EQ(stored(), QString::number(mark));
}

TEST_F(ClockGuardTest, ClockSetADayAheadThenRightIsBehindUntilRealTimeCatchesUp) {
    const qint64 realNow = clock.nowMs();
    const qint64 dayAhead = realNow + 24 * 60 * kMinute;
    clock.set(dayAhead);
    observe();

    clock.set(realNow);
    EXPECT_TRUE(isBehind());
    observe();  // time set back is never recorded
    EXPECT_EQ(stored(), QString::number(dayAhead));

    // One millisecond short of the tolerance the clock is still behind; at dayAhead minus 300,000
    // ms it is right again, without waiting for the full day to pass.
    clock.set(dayAhead - 5 * kMinute - 1);
    EXPECT_TRUE(isBehind());
    clock.set(dayAhead - 5 * kMinute);
    EXPECT_FALSE(isBehind());
    // A new guard (restart) reads the same mark.
    ClockGuard restarted(store, clock, logger);
    clock.set(realNow);
    EXPECT_TRUE(await(restarted.isBehind()));
}

TEST_F(ClockGuardTest, FailedWriteIsLoggedAndTheMarkStaysRaisedInMemory) {
    for (const bool failAsStore : {false, true}) {
        SCOPED_TRACE(failAsStore ? "store error" : "vault error");
        store.failSet = true;
        store.failAsStore = failAsStore;
        // A logger of its own for each round, so the count of one entry covers this round alone.
        core::RecordingLogger log;
        ClockGuard fresh(store, clock, log);
        const qint64 observedAt = clock.nowMs();
        await(fresh.observe());
        EXPECT_FALSE(store.entries.contains(kKey));
        ASSERT_EQ(log.entries().size(), 1);
        EXPECT_EQ(log.entries().first().level, core::Logger::Level::Error);
        EXPECT_TRUE(log.contains(QStringLiteral("[pdv] falha ao gravar maxSeenAt")));
        EXPECT_TRUE(log.contains(store.failureText(QStringLiteral("falha ao gravar no cofre"))));

        // Nothing was stored, so being behind after a step of 6 minutes proves that the mark was
        // raised in memory despite the failed write.
        clock.set(observedAt - 6 * kMinute);
        EXPECT_TRUE(await(fresh.isBehind()));
        // Undoes the step back before the next round.
        clock.set(observedAt + kMinute);
    }
}

}  // namespace
}  // namespace trelva::identity
