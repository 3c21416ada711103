#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace trelva::core {
class MessageCatalog;
}

// The deadline of a note issued in contingency: it must reach the tax authority within a fixed
// time of its issue. The store's settings carry no such time, so every store has the same one.
namespace trelva::fiscal {

inline constexpr qint64 kMinuteMs = 60'000;
inline constexpr qint64 kHourMs = 60 * kMinuteMs;
// How long after its issue a contingency note may still be transmitted.
inline constexpr qint64 kContingencyWindowMs = 24 * kHourMs;
// Below this much time left, the status bar's countdown turns critical.
inline constexpr qint64 kContingencyCriticalMs = 4 * kHourMs;

// The instant a note issued at issuedAt (ISO 8601) must have been transmitted by; none when
// the text does not read as a timestamp.
std::optional<qint64> contingencyDeadline(const QString& issuedAt);

// The device's notes still waiting in contingency: how many, and when the oldest was issued
// (none when no issue time reads).
struct ContingencyBacklog {
    int count = 0;
    std::optional<qint64> oldestIssuedAtMs;
    bool operator==(const ContingencyBacklog&) const = default;
};

// What the status bar shows of the backlog at nowMs; an empty text is not shown.
struct ContingencyBarState {
    QString text;
    bool critical = false;  // under kContingencyCriticalMs left, or past the deadline
    bool operator==(const ContingencyBarState&) const = default;
};

// "NFC-e em contingência: 3 · a mais antiga vence em 5 h 12 min"; past its deadline, how long
// ago it was ("… · a mais antiga venceu há 1 h 5 min"). Times are shown in whole minutes rounded
// down, so the time left is never overstated.
ContingencyBarState contingencyBarState(const ContingencyBacklog& backlog, qint64 nowMs,
                                        const core::MessageCatalog& messages);

// A duration as the status bar writes it: "5 h 12 min", "4 h", "12 min", "menos de 1 min".
QString durationText(qint64 ms, const core::MessageCatalog& messages);

// How long from nowMs until the countdown's text next changes (the time left drops below its
// next whole minute, the deadline comes, the time gone by reaches its next whole minute), so
// that a countdown refreshed then shows the 4-hour and deadline boundaries on time.
qint64 untilNextChange(qint64 deadlineMs, qint64 nowMs);

}  // namespace trelva::fiscal
