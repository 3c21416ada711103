/*
 * Tests of the coroutine and threading helpers: timers, the serial queue, shared runs, and waits
 * on work done by another thread. The timer-driven tests use no real time: a task suspends on a
 * fake sleep, advance() makes the sleep due, and drainEvents() lets posted resumptions run before
 * results are checked. Tasks start running when they are created, so work is already under way
 * before the first advance. The last tests use real threads and join them, or wait for the pool,
 * before looking at the outcome.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Background.h"
#include "core/Clock.h"
#include "core/CrossThreadOutcome.h"
#include "core/SerialQueue.h"
#include "core/SingleFlight.h"
#include "core/Timers.h"
#include "support/Await.h"
#include "support/FakeTime.h"

using trelva::core::CrossThreadOutcome;
using trelva::core::FakeClock;
using trelva::core::FakeTimers;
using trelva::core::SerialQueue;
using trelva::core::SingleFlight;
using trelva::testing::await;

namespace {

// Turns a task's end into an entry in one of two lists, so a test can check successes and failures
// after the fact. The task is taken by value to live in this coroutine's frame across the wait.
// The lists are references and must outlive the returned task.
QCoro::Task<> collect(QCoro::Task<int> task, std::vector<int>& out, std::vector<QString>& errors) {
    try {
        out.push_back(co_await std::move(task));
    } catch (const std::exception& e) {
        errors.push_back(QString::fromUtf8(e.what()));
    }
}

}  // namespace

TEST(FakeTimers, FireInDeadlineOrderAndMoveTheClock) {
    FakeClock clock(1000);
    FakeTimers timers(&clock);
    std::vector<std::pair<int, qint64>> fired;
    // Started first but due last, at 1000 + 300 = 1300, so firing in start order would fail the
    // checks below.
    timers.start(300, [&] { fired.emplace_back(3, clock.nowMs()); });
    const auto cancelled = timers.start(150, [&] { fired.emplace_back(99, clock.nowMs()); });
    timers.start(100, [&] {
        fired.emplace_back(1, clock.nowMs());
        // A timer started from a callback counts from the callback's moment.
        timers.start(100, [&] { fired.emplace_back(2, clock.nowMs()); });
    });
    timers.cancel(cancelled);

    // The clock stops at each deadline on the way: 1100 for the first timer, then 1200 for the one
    // it starts, and finally 1250. The cancelled timer would have been due at 1150.
    timers.advance(250);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(1, qint64{1100}));
    EXPECT_EQ(fired[1], std::make_pair(2, qint64{1200}));
    EXPECT_EQ(clock.nowMs(), 1250);

    // Reaches 1300 exactly, which shows that a timer due at the very end of an advance still
    // fires.
    timers.advance(50);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2], std::make_pair(3, qint64{1300}));
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(SerialQueue, RunsOneAtATimeInSubmissionOrderAndKeepsFailuresToTheirCaller) {
    FakeTimers timers;
    SerialQueue queue;
    std::vector<QString> log;
    std::vector<int> results;
    std::vector<QString> errors;

    auto op = [&](int id, qint64 delay, bool fail) {
        // The coroutine reads id, delay and fail through the lambda object, so that object has to
        // outlive the sleep below.
        return queue.run([&, id, delay, fail]() -> QCoro::Task<int> {
            log.push_back(QStringLiteral("start %1").arg(id));
            co_await timers.sleep(delay);
            log.push_back(QStringLiteral("end %1").arg(id));
            // Thrown after the end is logged, so the log shows operation 2 running to its end and
            // operation 3 still starting after the failure.
            if (fail) {
                throw std::runtime_error("boom");
            }
            co_return id;
        });
    };

    // The first operation sleeps longest. Were they run side by side, 2 and 3 would end before 1
    // and the log would differ.
    auto first = collect(op(1, 50, false), results, errors);
    auto second = collect(op(2, 10, true), results, errors);
    auto third = collect(op(3, 10, false), results, errors);

    // Each operation needs its sleep to end and its successor to be resumed. A round covers the
    // longest sleep, 50 ms, and ten rounds leave room to spare for three operations.
    for (int i = 0; i < 10; ++i) {
        trelva::testing::drainEvents();
        timers.advance(50);
    }
    trelva::testing::drainEvents();

    const std::vector<QString> expected{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(results, (std::vector<int>{1, 3}));
    EXPECT_EQ(errors, (std::vector<QString>{"boom"}));
    EXPECT_FALSE(queue.busy());
}

TEST(SingleFlight, CallersDuringARunShareItsOutcome) {
    FakeTimers timers;
    SingleFlight<int> flight;
    int runs = 0;
    // The result carries the run number, 10 for the first and 20 for the second, so a shared
    // result can be told from a fresh one. The lambda has a name because its suspended coroutine
    // still uses the captures.
    auto op = [&]() -> QCoro::Task<int> {
        ++runs;
        co_await timers.sleep(100);
        co_return runs * 10;
    };
    std::vector<int> results;
    std::vector<QString> errors;
    // Both calls come before the clock moves, so the second finds the first one's run still
    // asleep.
    auto a = collect(flight.run(op), results, errors);
    auto b = collect(flight.run(op), results, errors);
    EXPECT_TRUE(flight.running());
    timers.advance(100);
    trelva::testing::drainEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(results, (std::vector<int>{10, 10}));

    // Once settled, the next call starts a new run.
    auto c = collect(flight.run(op), results, errors);
    timers.advance(100);
    trelva::testing::drainEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(results.back(), 20);
}

TEST(SingleFlight, AFailureReachesEveryJoinedCaller) {
    FakeTimers timers;
    SingleFlight<void> flight;
    int failures = 0;
    auto op = [&]() -> QCoro::Task<> {
        co_await timers.sleep(10);
        throw std::runtime_error("offline");
    };
    auto watch = [&](QCoro::Task<> task) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::runtime_error&) {
            ++failures;
        }
    };
    auto a = watch(flight.run(op));
    auto b = watch(flight.run(op));
    timers.advance(10);
    trelva::testing::drainEvents();
    EXPECT_EQ(failures, 2);
    // A failed run must also end the flight, or later callers would join a run that is already
    // over.
    EXPECT_FALSE(flight.running());
}

TEST(Await, RethrowsTheTaskException) {
    auto failing = []() -> QCoro::Task<int> {
        throw std::logic_error("nope");
        // Not reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself and never pass through the task that await() is given.
        co_return 0;
    };
    EXPECT_THROW(await(failing()), std::logic_error);
}

// The awaiting side never watches the other thread: a result written there is taken only
// when settle() runs on the owner's thread.
TEST(CrossThreadWait, ResumesOnlyThroughSettle) {
    auto outcome = std::make_shared<CrossThreadOutcome<int>>();
    auto task = trelva::core::awaitOutcome<int>(outcome);
    // The join means the value is certainly written before the next check, so a task that is still
    // not ready is waiting for settle(), not for the thread.
    std::thread([outcome] { outcome->value.emplace(7); }).join();
    EXPECT_FALSE(task.isReady());
    outcome->settle();  // as posted by the other thread
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(await(std::move(task)), 7);
}

// ---- work off the main thread -----------------------------------------------------------------

TEST(BackgroundWork, ExceptionReachesTheAwaitingCaller) {
    auto failing = []() -> int { throw std::runtime_error("falhou no worker"); };
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message, which EXPECT_THROW can't do, and rethrows so
                // that the outer macro still sees the type.
                await(trelva::core::runInBackground(failing));
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "falhou no worker");
                throw;
            }
        },
        std::runtime_error);
}

TEST(BackgroundWork, AnAbandonedWaitLeavesNothingBehind) {
    // Run under LeakSanitizer: the dropped task's frame must still finish and be freed.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        // The task is destroyed at the end of this block, perhaps while the work is still running.
        // The lambda holds its own share of the flag, so the worker's write doesn't depend on the
        // task.
        auto dropped = trelva::core::runInBackground([finished] {
            finished->store(true);
            return QByteArray(32, 'x');
        });
    }
    // The worker posts the resumption after the work returns: wait for the whole job, then
    // let the resumption run.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(finished->load());
    trelva::testing::drainEvents();
}
