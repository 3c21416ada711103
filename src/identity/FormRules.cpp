/*
 * Small stateless helpers for the access forms: filtering digits, rounding waits and choosing
 * error texts.
 */
#include "FormRules.h"

#include <algorithm>

namespace trelva::identity {

QString keepDigits(QStringView typed, qsizetype maxLength) {
    QString digits;
    for (const QChar ch : typed) {
        if (digits.size() >= maxLength) {
            break;
        }
        // Only ASCII digits: other scripts' digits would pass isDigit but never match a code.
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
            digits.append(ch);
        }
    }
    return digits;
}

qint64 waitMinutes(qint64 milliseconds) {
    constexpr qint64 minuteMs = 60'000;
    // Adding 59,999 before the division rounds up: 61,000 ms gives 120,999 / 60,000 = 2, and
    // 60,000 ms gives 1. A zero or negative wait is raised to 1.
    return std::max<qint64>(1, (milliseconds + minuteMs - 1) / minuteMs);
}

QString errorCodeMessage(const core::MessageCatalog& messages, domain::ErrorCode code) {
    const QString key = QStringLiteral("errors:") + domain::enumName(code);
    return messages.text(messages.has(key) ? key : QStringLiteral("errors:INTERNAL"));
}

}  // namespace trelva::identity
