/*
 * Checks the arithmetic behind the contingency countdown: the deadline 24 hours after an issue
 * time, the text and critical flag for a backlog at a given moment, and the wait until that text
 * next changes. Moments are placed relative to one fixed issue time, so the results do not depend
 * on the day the tests run. The last test joins the parts, using the computed wait to choose the
 * moments at which it compares bar states.
 */
#include <gtest/gtest.h>

#include "core/MessageCatalog.h"
#include "core/Timestamp.h"
#include "fiscal/ContingencyDeadline.h"

using namespace trelva;
using fiscal::kHourMs;
using fiscal::kMinuteMs;

namespace {

const core::MessageCatalog& messages() {
    // Loaded on the first call and then shared by the tests that follow.
    static const auto catalog = core::MessageCatalog::loadBuiltIn();
    return catalog;
}

constexpr qint64 kIssuedAt = 1'765'800'000'000;
constexpr qint64 kDeadline = kIssuedAt + 24 * kHourMs;

TEST(ContingencyDeadline, IsADayAfterTheIssueAndNoneForATimeThatDoesNotRead) {
    EXPECT_EQ(fiscal::contingencyDeadline(core::toIsoUtc(kIssuedAt)), kDeadline);
    // The offset counts: 10:03 at -03:00 is 13:03 UTC, so the deadline is 13:03 UTC on the next
    // day.
    EXPECT_EQ(fiscal::contingencyDeadline(QStringLiteral("2026-12-15T10:03:00.000-03:00")),
              core::parseIsoUtc(QStringLiteral("2026-12-16T13:03:00.000Z")));
    EXPECT_EQ(fiscal::contingencyDeadline(QStringLiteral("ontem")), std::nullopt);
}

TEST(ContingencyDeadline, TheBarCountsDownTheOldestAndTurnsCriticalUnderFourHours) {
    const auto dueIn = [](const char* left) {
        return QStringLiteral("NFC-e em contingência: 3 · a mais antiga vence em ") +
               QString::fromUtf8(left);
    };
    const auto overdueBy = [](const char* ago) {
        return QStringLiteral("NFC-e em contingência: 3 · a mais antiga venceu há ") +
               QString::fromUtf8(ago);
    };
    // Time left and time gone by are both cut down to whole minutes, and a zero part is dropped: 4
    // h and 1 ms reads "4 h". Critical starts strictly below four hours, and a deadline reached
    // exactly is already overdue.
    const struct {
        qint64 left;  // before the oldest's deadline; negative once past it
        QString text;
        bool critical;
    } cases[] = {
        {24 * kHourMs, dueIn("24 h"), false},
        {5 * kHourMs + 12 * kMinuteMs + 59'999, dueIn("5 h 12 min"), false},
        {4 * kHourMs + 1, dueIn("4 h"), false},
        {4 * kHourMs, dueIn("4 h"), false},
        {4 * kHourMs - 1, dueIn("3 h 59 min"), true},
        {61 * kMinuteMs, dueIn("1 h 1 min"), true},
        {59 * kMinuteMs, dueIn("59 min"), true},
        {kMinuteMs, dueIn("1 min"), true},
        {kMinuteMs - 1, dueIn("menos de 1 min"), true},
        {1, dueIn("menos de 1 min"), true},
        {0, overdueBy("menos de 1 min"), true},
        {-kMinuteMs, overdueBy("1 min"), true},
        {-(kHourMs + 5 * kMinuteMs + 30'000), overdueBy("1 h 5 min"), true},
        {-30 * kHourMs, overdueBy("30 h"), true},
    };
    const fiscal::ContingencyBacklog backlog{.count = 3, .oldestIssuedAtMs = kIssuedAt};
    for (const auto& c : cases) {
        const auto state = fiscal::contingencyBarState(backlog, kDeadline - c.left, messages());
        EXPECT_EQ(state.text, c.text) << c.left;
        EXPECT_EQ(state.critical, c.critical) << c.left;
    }
}

TEST(ContingencyDeadline, NothingWaitingShowsNothingAndAnUnreadableOldestOnlyTheCount) {
    EXPECT_EQ(fiscal::contingencyBarState({}, kIssuedAt, messages()),
              fiscal::ContingencyBarState{});
    // Without an oldest time there is no deadline to work out, so the state is not critical
    // either.
    EXPECT_EQ(fiscal::contingencyBarState({.count = 1, .oldestIssuedAtMs = std::nullopt}, kIssuedAt,
                                          messages()),
              (fiscal::ContingencyBarState{QStringLiteral("NFC-e em contingência: 1"), false}));
}

TEST(ContingencyDeadline, TheNextRefreshComesWhenTheTextChanges) {
    // Before the deadline a text still holds at the full minute, hence the extra millisecond: from
    // 5 h 12 min 30 s, 30'000 ms reaches 5 h 12 min exactly and one more changes the text. Past
    // the deadline a minute counts as soon as it is full, so 90 s overdue waits just 30'000 ms.
    const struct {
        qint64 left;
        qint64 wait;
    } cases[] = {
        {5 * kHourMs + 12 * kMinuteMs + 30'000, 30'001},  // to 5 h 11 min 59.999 s
        {4 * kHourMs, 1},                                 // "4 h" to "3 h 59 min", critical
        {2 * kMinuteMs, 1},
        {kMinuteMs + 1, 2},
        {kMinuteMs, 1},     // "1 min" to "menos de 1 min"
        {30'000, 30'000},   // to the deadline itself
        {0, kMinuteMs},     // "venceu há menos de 1 min" to "1 min"
        {-90'000, 30'000},  // to 2 min gone by
        {-2 * kMinuteMs, kMinuteMs},
    };
    for (const auto& c : cases) {
        const qint64 now = kDeadline - c.left;
        const qint64 wait = fiscal::untilNextChange(kDeadline, now);
        EXPECT_EQ(wait, c.wait) << c.left;
        const fiscal::ContingencyBacklog backlog{.count = 1, .oldestIssuedAtMs = kIssuedAt};
        // The text holds until then and changes right there.
        EXPECT_EQ(fiscal::contingencyBarState(backlog, now + wait - 1, messages()),
                  fiscal::contingencyBarState(backlog, now, messages()))
            << c.left;
        EXPECT_NE(fiscal::contingencyBarState(backlog, now + wait, messages()),
                  fiscal::contingencyBarState(backlog, now, messages()))
            << c.left;
    }
}

}  // namespace
