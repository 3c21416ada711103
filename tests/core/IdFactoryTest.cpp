/*
 * Tests of id generation: the layout of time-ordered ids, their order under a misbehaving clock,
 * and the random kind. A fake clock sets the time, and a helper reads it back out of the id's
 * text, so the two can be compared exactly.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Random.h"
#include "support/FakeTime.h"

using namespace trelva::core;

namespace {

// The first six bytes hold the milliseconds, highest byte first: bytes 01 02 at the end would add
// 0x0102, or 258. The cast to quint8 matters where char is signed, since a byte of 0x80 or more
// would otherwise set all the higher bits.
qint64 timestampOf(const QString& id) {
    const QByteArray raw = QUuid::fromString(id).toRfc4122();
    qint64 ms = 0;
    for (int i = 0; i < 6; ++i) {
        ms = (ms << 8) | static_cast<quint8>(raw[i]);
    }
    return ms;
}

}  // namespace

TEST(UuidV7, HasVersionVariantAndTheClockTime) {
    FakeClock clock(1'765'800'123'456);
    SystemRandom random;
    UuidV7Factory factory(clock, random);
    const QString id = factory.newId();
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
            .match(id)
            .hasMatch())
        << id.toStdString();
    EXPECT_EQ(timestampOf(id), 1'765'800'123'456);
}

TEST(UuidV7, StrictlyIncreasingWithinAMillisecondAndWhenTheClockStepsBack) {
    FakeClock clock(1'765'800'000'000);
    SystemRandom random;
    UuidV7Factory factory(clock, random);
    QString previous = factory.newId();
    QSet<QString> seen{previous};
    // 10,000 ids in one millisecond overflow the 12-bit counter several times.
    for (int i = 0; i < 10'000; ++i) {
        if (i == 5'000) {
            clock.advance(-60'000);  // the wall clock is set back a minute
        }
        const QString next = factory.newId();
        // Comparing text is enough, because fixed-width lowercase hex sorts as the bytes do.
        ASSERT_GT(next, previous) << i;
        previous = next;
        seen.insert(next);
    }
    // The 10,000 ids of the loop and the one made before it.
    EXPECT_EQ(seen.size(), 10'001);
    // After the clock catches up, time comes from the clock again.
    clock.advance(120'000);
    // The clock now stands 60 s past its start: back 60 s, then forward 120 s.
    EXPECT_EQ(timestampOf(factory.newId()), clock.nowMs());
}

TEST(UuidV4, IsRandomVersion4) {
    const QString a = uuidV4();
    // Index 14 is the version digit, after 8 digits, a dash, 4 digits and another dash.
    EXPECT_EQ(a.at(14), QLatin1Char('4'));
    EXPECT_NE(a, uuidV4());
    EXPECT_TRUE(isUuid(a));
    EXPECT_FALSE(isUuid(QStringLiteral("not-a-uuid")));
}
