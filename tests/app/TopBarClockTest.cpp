/*
 * Drives the top bar clock with fake time in UTC. The text follows the fifteen-second redraw and
 * not the turn of the minute, so a new minute can show up to fifteen seconds late.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "app/TopBarClock.h"
#include "core/Clock.h"
#include "core/Timers.h"
#include "support/FakeTime.h"

using namespace trelva;

// 2026-12-15T14:03:59.000Z
constexpr qint64 kInstant = 1'797'343'439'000;

TEST(TopBarClock, RedrawsEveryFifteenSeconds) {
    core::FakeClock clock(kInstant);
    core::FakeTimers timers(&clock);
    app::TopBarClock topBarClock(clock, timers);
    topBarClock.setTimeZone(QStringLiteral("UTC"));
    int changes = 0;
    QObject::connect(&topBarClock, &app::TopBarClock::textChanged, [&] { ++changes; });
    EXPECT_EQ(topBarClock.text(), QStringLiteral("14:03"));

    timers.advance(14'999);
    EXPECT_EQ(topBarClock.text(), QStringLiteral("14:03"));
    timers.advance(1);  // 14:04:14 — the minute turned at :00, shown at the next redraw
    EXPECT_EQ(topBarClock.text(), QStringLiteral("14:04"));
    EXPECT_EQ(changes, 1);
    timers.advance(60'000);
    EXPECT_EQ(topBarClock.text(), QStringLiteral("14:05"));
    // Several redraws later one timer is pending, so redrawing must not pile up timers.
    EXPECT_EQ(timers.pending(), 1u);
}
