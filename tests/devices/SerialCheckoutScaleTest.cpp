#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <memory>

#include "devices/SerialCheckoutScale.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using devices::ScaleAnswer;
using Outcome = sales::ScaleWeighing::Outcome;

namespace {

QByteArray frame(const QByteArray& body) {
    return '\x02' + body + '\x03';
}

// A checkout scale at the other end of a pseudo-terminal: each ENQ the till sends gets the next
// answer of its script, the last one again and again; no script is a scale that never answers.
class PtyScale {
public:
    explicit PtyScale(QList<QByteArray> script) : m_script(std::move(script)) {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            return;
        }
        m_port = QString::fromLocal8Bit(name);
        // The slave end stays open here, so that the master never reads a hang-up between two
        // weighings; raw, so that no byte is translated on the way.
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~PtyScale() {
        m_notifier.reset();
        ::close(m_master);
        ::close(m_slave);
    }
    PtyScale(const PtyScale&) = delete;
    PtyScale& operator=(const PtyScale&) = delete;

    const QString& port() const { return m_port; }
    int enquiries() const { return m_enquiries; }

private:
    void read() {
        char bytes[64];
        const ssize_t count = ::read(m_master, bytes, sizeof bytes);
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] != '\x05') {
                continue;
            }
            ++m_enquiries;
            if (m_script.isEmpty()) {
                continue;
            }
            const QByteArray answer = m_script.size() > 1 ? m_script.takeFirst() : m_script.first();
            ASSERT_EQ(::write(m_master, answer.constData(), answer.size()), answer.size());
        }
    }

    QList<QByteArray> m_script;
    int m_master = -1;
    int m_slave = -1;
    QString m_port;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_enquiries = 0;
};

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
    for (int step = 0; step < 60 && !result; ++step) {
        trelva::testing::eventually([&] { return result.has_value(); }, 20);
        if (meanwhile) {
            meanwhile();
        }
        timers.advance(100);
    }
    trelva::testing::drainEvents();
    EXPECT_TRUE(result.has_value()) << "the weighing never ended";
    return result.value_or(sales::ScaleWeighing{});
}

}  // namespace

TEST(ScaleAnswer, FramesAreTakenWholeWhateverTheBytesAroundThem) {
    const struct {
        const char* what;
        QByteArray received;
        std::optional<ScaleAnswer> answer;
        QByteArray left;
    } cases[] = {
        {"five digits", frame("01234"), ScaleAnswer{"01234", 1234}, ""},
        {"six digits", frame("012345"), ScaleAnswer{"012345", 12345}, ""},
        {"zero", frame("00000"), ScaleAnswer{"00000", 0}, ""},
        {"unstable", frame("IIIII"), ScaleAnswer{"IIIII", std::nullopt}, ""},
        {"overload", frame("SSSSS"), ScaleAnswer{"SSSSS", std::nullopt}, ""},
        {"under zero", frame("NNNNN"), ScaleAnswer{"NNNNN", std::nullopt}, ""},
        {"a sign among digits", frame("-0123"), ScaleAnswer{"-0123", std::nullopt}, ""},
        {"four digits", frame("0123"), ScaleAnswer{"0123", std::nullopt}, ""},
        {"seven digits", frame("0123456"), ScaleAnswer{"0123456", std::nullopt}, ""},
        {"noise before the STX", "\xff\x00z" + frame("00350"), ScaleAnswer{"00350", 350}, ""},
        {"two answers: the first", frame("IIIII") + frame("00350"),
         ScaleAnswer{"IIIII", std::nullopt}, frame("00350")},
        {"an STX again before the ETX",
         "\x02"
         "01" +
             frame("00350"),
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
        QByteArray received = c.received;
        EXPECT_EQ(devices::takeScaleAnswer(received), c.answer);
        EXPECT_EQ(received, c.left);
    }
    EXPECT_EQ(devices::describeScaleAnswer({"0\x01"
                                            "SS",
                                            std::nullopt}),
              QStringLiteral("<STX>0\\x01SS<ETX>"));
}

TEST(SerialCheckoutScale, WeighsOverARealPortOrSaysWhyNot) {
    const struct {
        const char* what;
        QList<QByteArray> script;
        sales::ScaleWeighing weighing;
        int minEnquiries;
        QString lastAnswer;
    } cases[] = {
        {"stable", {frame("01234")}, {Outcome::Weighed, 1234}, 1, "<STX>01234<ETX>"},
        {"stable, six digits", {frame("012345")}, {Outcome::Weighed, 12345}, 1, "<STX>012345<ETX>"},
        {"unstable, then stable",
         {frame("IIIII"), frame("IIIII"), frame("00350")},
         {Outcome::Weighed, 350},
         3,
         "<STX>00350<ETX>"},
        {"nothing on the plate, then the product",
         {frame("00000"), frame("00350")},
         {Outcome::Weighed, 350},
         2,
         "<STX>00350<ETX>"},
        {"overload", {frame("SSSSS")}, {Outcome::Unstable, 0}, 5, "<STX>SSSSS<ETX>"},
        {"under zero", {frame("NNNNN")}, {Outcome::Unstable, 0}, 5, "<STX>NNNNN<ETX>"},
        {"nothing on the plate", {frame("00000")}, {Outcome::Unstable, 0}, 5, "<STX>00000<ETX>"},
        {"silence", {}, {Outcome::Silent, 0}, 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyScale pty(c.script);
        ASSERT_FALSE(pty.port().isEmpty()) << "openpty failed";
        core::FakeClock clock(1'000);
        core::FakeTimers timers(&clock);
        core::RecordingLogger logger;
        devices::SerialCheckoutScale scale({.port = pty.port(), .speed = 9600}, timers, clock,
                                           logger);
        const auto startedAt = clock.nowMs();
        EXPECT_EQ(weigh(scale, timers), c.weighing);
        // Until a weight, the scale is asked again and again, for about 3 s.
        EXPECT_GE(pty.enquiries(), c.minEnquiries);
        EXPECT_LE(clock.nowMs() - startedAt, 3'100);
        EXPECT_EQ(scale.lastAnswer(), c.lastAnswer);
        EXPECT_EQ(timers.pending(), 0U) << "a weighing leaves no timer behind";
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
    std::optional<sales::ScaleWeighing> result;
    auto weighing = weighInto(&scale, &result);
    ASSERT_TRUE(trelva::testing::eventually([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, Outcome::Silent);
    EXPECT_EQ(clock.nowMs(), 1'000) << "without waiting for the time-out";
    EXPECT_TRUE(logger.contains(QStringLiteral("porta da balança não abre")));
    EXPECT_EQ(timers.pending(), 0U);
}

TEST(SerialCheckoutScale, CancelEndsTheWeighingAndANewOneTakesThePort) {
    PtyScale pty({});
    core::FakeClock clock(1'000);
    core::FakeTimers timers(&clock);
    core::RecordingLogger logger;
    devices::SerialCheckoutScale scale({.port = pty.port(), .speed = 4800}, timers, clock, logger);
    std::optional<sales::ScaleWeighing> first;
    auto firstWeighing = weighInto(&scale, &first);
    ASSERT_TRUE(trelva::testing::eventually([&] { return pty.enquiries() == 1; }));
    // A second weighing ends the first as cancelled and asks on its own.
    std::optional<sales::ScaleWeighing> second;
    auto secondWeighing = weighInto(&scale, &second);
    ASSERT_TRUE(trelva::testing::eventually([&] { return first.has_value(); }));
    EXPECT_EQ(first->outcome, Outcome::Cancelled);
    ASSERT_TRUE(trelva::testing::eventually([&] { return pty.enquiries() == 2; }));
    scale.cancel();
    ASSERT_TRUE(trelva::testing::eventually([&] { return second.has_value(); }));
    EXPECT_EQ(second->outcome, Outcome::Cancelled);
    EXPECT_EQ(timers.pending(), 0U);
    EXPECT_FALSE(logger.contains(QStringLiteral("balança não respondeu")));
}
