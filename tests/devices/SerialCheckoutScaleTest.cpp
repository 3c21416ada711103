/*
 * Checks the framing of the scale's answers on plain bytes, then whole weighings over a
 * pseudo-terminal. The bytes travel in real time while the timers run on a fake clock, so weigh
 * has to give each its turn: first the event loop, then 100 ms of fake time. The tests of a port
 * that does not open and of cancelling leave the fake time alone, so what they see cannot come
 * from a time-out.
 */
#include <gtest/gtest.h>

#include "devices/SerialCheckoutScale.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/PtyScale.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using devices::ScaleAnswer;
using trelva::testing::PtyScale;
using Outcome = sales::ScaleWeighing::Outcome;

namespace {

// The result stays empty until the weighing ends, which is how the tests tell a running one from a
// finished one. Both pointers are used after the coroutine suspends, so what they point to has to
// live until it ends.
QCoro::Task<> weighInto(devices::SerialCheckoutScale* scale,
                        std::optional<sales::ScaleWeighing>* result) {
    *result = co_await scale->weigh();
}

// Runs a weighing to its end: the port's bytes in real time, the timers on fake time, moved on
// 100 ms whenever the bytes have had their turn.
sales::ScaleWeighing weigh(devices::SerialCheckoutScale& scale, core::FakeTimers& timers,
                           const std::function<void()>& meanwhile = {}) {
    std::optional<sales::ScaleWeighing> result;
    auto weighing = weighInto(&scale, &result);
    // 60 steps of 100 ms are 6 s of fake time, about twice what a weighing may take, so one that
    // hangs ends as a failed test and not as an endless loop.
    for (int step = 0; step < 60 && !result; ++step) {
        trelva::testing::eventually([&] { return result.has_value(); }, 20);
        if (meanwhile) {
            meanwhile();
        }
        // Time moves only after the bytes had their turn, or a time-out could overtake an answer
        // already on its way. It also moves in the step that brought the result, so the clock can
        // end up to 100 ms past the end of the weighing.
        timers.advance(100);
    }
    trelva::testing::drainEvents();
    EXPECT_TRUE(result.has_value()) << "the weighing never ended";
    // After a failed expectation there is no value; the default one lets the calling test go on
    // without an exception.
    return result.value_or(sales::ScaleWeighing{});
}

}  // namespace

// Five or six digits are a weight in grams, so "01234" gives 1234. Other contents are still an
// answer, with the text kept and no weight. Literals such as "\x02" "012" are split because a hex
// escape takes in each hex digit that follows it.
TEST(ScaleAnswer, FramesAreTakenWholeWhateverTheBytesAroundThem) {
    const struct {
        const char* what;
        QByteArray received;
        std::optional<ScaleAnswer> answer;
        // What has to stay in the buffer for the next call. With two answers only the first is
        // taken; half an answer stays with its STX, so that the rest can complete it.
        QByteArray left;
    } cases[] = {
        {"five digits", PtyScale::frame("01234"), ScaleAnswer{"01234", 1234}, ""},
        {"six digits", PtyScale::frame("012345"), ScaleAnswer{"012345", 12345}, ""},
        {"zero", PtyScale::frame("00000"), ScaleAnswer{"00000", 0}, ""},
        {"unstable", PtyScale::frame("IIIII"), ScaleAnswer{"IIIII", std::nullopt}, ""},
        {"overload", PtyScale::frame("SSSSS"), ScaleAnswer{"SSSSS", std::nullopt}, ""},
        {"under zero", PtyScale::frame("NNNNN"), ScaleAnswer{"NNNNN", std::nullopt}, ""},
        {"a sign among digits", PtyScale::frame("-0123"), ScaleAnswer{"-0123", std::nullopt}, ""},
        {"four digits", PtyScale::frame("0123"), ScaleAnswer{"0123", std::nullopt}, ""},
        {"seven digits", PtyScale::frame("0123456"), ScaleAnswer{"0123456", std::nullopt}, ""},
        {"noise before the STX", "\xff\x00z" + PtyScale::frame("00350"), ScaleAnswer{"00350", 350},
         ""},
        {"two answers: the first", PtyScale::frame("IIIII") + PtyScale::frame("00350"),
         ScaleAnswer{"IIIII", std::nullopt}, PtyScale::frame("00350")},
        {"an STX again before the ETX",
         "\x02"
         "01" +
             PtyScale::frame("00350"),
         ScaleAnswer{"00350", 350}, ""},
        {"half an answer waits",
         "\x02"
         "012",
         std::nullopt,
         "\x02"
         "012"},
        {"noise alone waits", "abc", std::nullopt, "abc"},
        {"long noise goes", QByteArray(80, 'x'), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, since takeScaleAnswer removes the bytes it has used from the buffer it is given.
        QByteArray received = c.received;
        EXPECT_EQ(devices::takeScaleAnswer(received), c.answer);
        EXPECT_EQ(received, c.left);
    }
    // The byte 0x01 has to come out as the four visible characters \x01, which keeps a control
    // byte readable in the text.
    EXPECT_EQ(devices::describeScaleAnswer({"0\x01"
                                            "SS",
                                            std::nullopt}),
              QStringLiteral("<STX>0\\x01SS<ETX>"));
}

TEST(SerialCheckoutScale, WeighsOverARealPortOrSaysWhyNot) {
    const struct {
        const char* what;
        // The answers in the order of the enquiries. The last one has to be repeated for later
        // enquiries, as the second weighing below counts on it. An empty list is a scale that
        // stays silent.
        QList<QByteArray> script;
        sales::ScaleWeighing weighing;
        // A lower bound and not an exact count, because the bytes travel in real time.
        int minEnquiries;
        QString lastAnswer;
    } cases[] = {
        {"stable", {PtyScale::frame("01234")}, {Outcome::Weighed, 1234}, 1, "<STX>01234<ETX>"},
        {"stable, six digits",
         {PtyScale::frame("012345")},
         {Outcome::Weighed, 12345},
         1,
         "<STX>012345<ETX>"},
        {"unstable, then stable",
         {PtyScale::frame("IIIII"), PtyScale::frame("IIIII"), PtyScale::frame("00350")},
         {Outcome::Weighed, 350},
         3,
         "<STX>00350<ETX>"},
        {"nothing on the plate, then the product",
         {PtyScale::frame("00000"), PtyScale::frame("00350")},
         {Outcome::Weighed, 350},
         2,
         "<STX>00350<ETX>"},
        {"overload", {PtyScale::frame("SSSSS")}, {Outcome::Unstable, 0}, 5, "<STX>SSSSS<ETX>"},
        {"under zero", {PtyScale::frame("NNNNN")}, {Outcome::Unstable, 0}, 5, "<STX>NNNNN<ETX>"},
        {"nothing on the plate",
         {PtyScale::frame("00000")},
         {Outcome::Unstable, 0},
         5,
         "<STX>00000<ETX>"},
        {"silence", {}, {Outcome::Silent, 0}, 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyScale pty(c.script);
        ASSERT_FALSE(pty.port().isEmpty()) << "openpty failed";
        core::FakeClock clock(1'000);
        // The timers are built over the same clock the scale gets, so both go by one time.
        core::FakeTimers timers(&clock);
        core::RecordingLogger logger;
        devices::SerialCheckoutScale scale({.port = pty.port(), .speed = 9600}, timers, clock,
                                           logger);
        const auto startedAt = clock.nowMs();
        EXPECT_EQ(weigh(scale, timers), c.weighing);
        // Until a weight, the scale is asked again and again, for about 3 s.
        EXPECT_GE(pty.enquiries(), c.minEnquiries);
        // The 100 ms over 3 s allow for the last step of weigh, which moves the clock on even when
        // the result is already there.
        EXPECT_LE(clock.nowMs() - startedAt, 3'100);
        EXPECT_EQ(scale.lastAnswer(), c.lastAnswer);
        EXPECT_EQ(timers.pending(), 0U) << "a weighing leaves no timer behind";
        // Silence means that no answer came at all. An overloaded or empty scale does answer, so
        // it ends as Unstable and must not be logged as silent.
        EXPECT_EQ(logger.contains(QStringLiteral("balança não respondeu")),
                  c.weighing.outcome == Outcome::Silent);
        // The port was closed: the next weighing opens it again.
        if (c.weighing.outcome == Outcome::Weighed) {
            EXPECT_EQ(weigh(scale, timers).outcome, Outcome::Weighed);
        }
    }
}

TEST(SerialCheckoutScale, PortThatDoesNotOpenIsASilentScaleAtOnce) {
    core::FakeClock clock(1'000);
    core::FakeTimers timers(&clock);
    core::RecordingLogger logger;
    devices::SerialCheckoutScale scale(
        {.port = QStringLiteral("/dev/trelva-no-such-scale"), .speed = 9600}, timers, clock,
        logger);
    // Uses weighInto directly because weigh would advance the clock. The result has to come while
    // no timer can fire.
    std::optional<sales::ScaleWeighing> result;
    auto weighing = weighInto(&scale, &result);
    ASSERT_TRUE(trelva::testing::eventually([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, Outcome::Silent);
    EXPECT_EQ(clock.nowMs(), 1'000) << "without waiting for the time-out";
    EXPECT_TRUE(logger.contains(QStringLiteral("porta da balança não abre")));
    EXPECT_EQ(timers.pending(), 0U);
}

TEST(SerialCheckoutScale, CancelEndsTheWeighingAndANewOneTakesThePort) {
    // With no answers scripted, a weighing stays open until something cancels it.
    PtyScale pty({});
    core::FakeClock clock(1'000);
    core::FakeTimers timers(&clock);
    core::RecordingLogger logger;
    devices::SerialCheckoutScale scale({.port = pty.port(), .speed = 4800}, timers, clock, logger);
    std::optional<sales::ScaleWeighing> first;
    auto firstWeighing = weighInto(&scale, &first);
    // Waits for the first enquiry, so that the first weighing really is using the port when the
    // second one starts.
    ASSERT_TRUE(trelva::testing::eventually([&] { return pty.enquiries() == 1; }));
    // A second weighing ends the first as cancelled and asks on its own.
    std::optional<sales::ScaleWeighing> second;
    auto secondWeighing = weighInto(&scale, &second);
    ASSERT_TRUE(trelva::testing::eventually([&] { return first.has_value(); }));
    EXPECT_EQ(first->outcome, Outcome::Cancelled);
    // The count covers both weighings. No fake time has passed, so the second enquiry cannot be
    // the first weighing asking again after a wait.
    ASSERT_TRUE(trelva::testing::eventually([&] { return pty.enquiries() == 2; }));
    scale.cancel();
    ASSERT_TRUE(trelva::testing::eventually([&] { return second.has_value(); }));
    EXPECT_EQ(second->outcome, Outcome::Cancelled);
    EXPECT_EQ(timers.pending(), 0U);
    // A cancelled weighing got no answer either, but it must not be reported as a silent scale.
    EXPECT_FALSE(logger.contains(QStringLiteral("balança não respondeu")));
}
