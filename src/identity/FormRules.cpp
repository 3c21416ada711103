#include "FormRules.h"

#include <algorithm>

#include "app/MessageCatalog.h"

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
    return std::max<qint64>(1, (milliseconds + minuteMs - 1) / minuteMs);
}

QString catalogText(const QString& key, const QVariantMap& values) {
    return app::MessageCatalog::builtIn().text(key, values);
}

QString errorCodeMessage(server::ErrorCode code) {
    const QString key = QStringLiteral("errors:") + server::enumName(code);
    return app::MessageCatalog::builtIn().has(key) ? catalogText(key)
                                                   : catalogText(QStringLiteral("errors:INTERNAL"));
}

}  // namespace trelva::identity
