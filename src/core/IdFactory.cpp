/*
 * Makes time-ordered ids from a clock, a counter and random bytes, and holds helpers for random
 * ids and for checking an id's form. The last time and counter used carry over between calls,
 * which is what keeps ids increasing.
 */
#include "IdFactory.h"

#include <QRegularExpression>
#include <QUuid>
#include <array>

#include "Clock.h"
#include "Random.h"

namespace trelva::core {

namespace {
constexpr quint16 kCounterMax = 0x0FFF;
// A new millisecond starts the counter at a random value below half its range, leaving room
// for ids made within the same millisecond.
constexpr int kCounterSeedRange = 0x0800;
}  // namespace

UuidV7Factory::UuidV7Factory(const Clock& clock, Random& random)
    : m_clock(clock), m_random(random) {}

QString UuidV7Factory::newId() {
    const qint64 now = m_clock.nowMs();
    const QByteArray noise = m_random.bytes(10);
    // A clock that stands still or steps back falls through to the counter, keeping the last time.
    if (now > m_lastMs) {
        m_lastMs = now;
        // Bytes 0x0F and 0xFF give 0x0FFF % 0x0800 = 0x07FF, which still leaves 2048 increments.
        m_counter = static_cast<quint16>(
            ((static_cast<quint8>(noise[8]) << 8) | static_cast<quint8>(noise[9])) %
            kCounterSeedRange);
    } else if (m_counter < kCounterMax) {
        ++m_counter;
    } else {
        // The time now runs ahead of the clock until the clock passes it.
        ++m_lastMs;
        m_counter = 0;
    }

    std::array<quint8, 16> b{};
    const auto ms = static_cast<quint64>(m_lastMs);
    for (int i = 0; i < 6; ++i) {
        // Highest byte first, so that ids sort by time.
        b[static_cast<std::size_t>(i)] = static_cast<quint8>(ms >> (8 * (5 - i)));
    }
    // Version 7 sits above the counter's top four bits: 0x0ABC gives bytes 0x7A and 0xBC.
    b[6] = static_cast<quint8>(0x70 | ((m_counter >> 8) & 0x0F));
    b[7] = static_cast<quint8>(m_counter & 0xFF);
    for (std::size_t i = 8; i < 16; ++i) {
        b[i] = static_cast<quint8>(noise[static_cast<int>(i - 8)]);
    }
    b[8] = static_cast<quint8>(0x80 | (b[8] & 0x3F));

    const QByteArray raw(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
    return QUuid::fromRfc4122(raw).toString(QUuid::WithoutBraces);
}

QString uuidV4() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isUuid(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

}  // namespace trelva::core
