/*
 * Works out how long a contingency note has left and words it for the status bar. It is plain
 * arithmetic on milliseconds the caller passes in, with no clock read and no state kept.
 * contingencyBarState builds the sentence and untilNextChange tells when it goes stale, so both
 * must round minutes the same way.
 */
#include "fiscal/ContingencyDeadline.h"

#include "core/MessageCatalog.h"
#include "core/Timestamp.h"

namespace trelva::fiscal {

std::optional<qint64> contingencyDeadline(const QString& issuedAt) {
    const auto issued = core::parseIsoUtc(issuedAt);
    return issued ? std::optional(*issued + kContingencyWindowMs) : std::nullopt;
}

QString durationText(qint64 ms, const core::MessageCatalog& messages) {
    const qint64 minutes = ms / kMinuteMs;
    if (minutes < 1) {
        return messages.text(QStringLiteral("pdv:status.duration.underMinute"));
    }
    if (minutes < 60) {
        return messages.text(QStringLiteral("pdv:status.duration.minutes"),
                             {{QStringLiteral("minutes"), minutes}});
    }
    // Whole hours drop the minutes part: 240 minutes reads as 4 hours, while 312 falls through to
    // 5 hours and 12 minutes.
    if (minutes % 60 == 0) {
        return messages.text(QStringLiteral("pdv:status.duration.hours"),
                             {{QStringLiteral("hours"), minutes / 60}});
    }
    return messages.text(
        QStringLiteral("pdv:status.duration.hoursMinutes"),
        {{QStringLiteral("hours"), minutes / 60}, {QStringLiteral("minutes"), minutes % 60}});
}

ContingencyBarState contingencyBarState(const ContingencyBacklog& backlog, qint64 nowMs,
                                        const core::MessageCatalog& messages) {
    if (backlog.count <= 0) {
        return {};
    }
    ContingencyBarState state;
    state.text = messages.text(QStringLiteral("pdv:status.contingency.count"),
                               {{QStringLiteral("count"), backlog.count}});
    // Without a readable issue time there is nothing to count from, so only the count is shown and
    // critical stays false.
    if (!backlog.oldestIssuedAtMs) {
        return state;
    }
    const qint64 left = *backlog.oldestIssuedAtMs + kContingencyWindowMs - nowMs;
    // Exactly zero left already counts as overdue, and -left keeps the duration passed on
    // non-negative.
    const QString tail =
        left > 0 ? messages.text(QStringLiteral("pdv:status.contingency.due"),
                                 {{QStringLiteral("left"), durationText(left, messages)}})
                 : messages.text(QStringLiteral("pdv:status.contingency.overdue"),
                                 {{QStringLiteral("ago"), durationText(-left, messages)}});
    state.text += QStringLiteral(" · ") + tail;
    state.critical = left < kContingencyCriticalMs;
    return state;
}

qint64 untilNextChange(qint64 deadlineMs, qint64 nowMs) {
    const qint64 left = deadlineMs - nowMs;
    if (left <= 0) {
        // 90,000 ms overdue is 30,000 ms into its minute, so the next change is 30,000 ms away;
        // exactly at the deadline it is a full minute.
        return kMinuteMs - (-left % kMinuteMs);
    }
    if (left < kMinuteMs) {
        return left;  // "menos de 1 min" until the deadline itself
    }
    // The whole minutes shown drop as soon as the time left is below their value.
    return left % kMinuteMs + 1;
}

}  // namespace trelva::fiscal
