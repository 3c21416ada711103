/*
 * Converts between milliseconds since the epoch and text, in UTC, with a zone's offset or on the
 * store's wall clock. The millisecond count is the common form: parseIsoUtc() brings text to it,
 * and the formatters start from it. formatStoreDateTime() chains the two, parsing first and then
 * placing the instant in the store's zone.
 */
#include "Timestamp.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace trelva::core {

QString toIsoUtc(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"));
}

QString toIsoWithOffset(qint64 msSinceEpoch, const QTimeZone& zone) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, zone);
    const int offsetMinutes = at.offsetFromUtc() / 60;
    // The sign is set apart before the division, so that an offset under an hour keeps it: -30
    // minutes gives "-" and 00:30, and -180 gives "-" and 03:00.
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           QLatin1Char(offsetMinutes < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

// The pattern settles only the shape; ranges are checked afterwards, so hour 24 and second 60
// match it and are still refused.
std::optional<qint64> parseIsoUtc(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Padding on the right keeps the decimal value: "5" becomes 500 ms, a missing fraction 000,
    // and digits past the third are cut, not rounded ("1239" gives 123).
    const QString fraction = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3);
    const QTime time(hour, minute, second, fraction.toInt());
    qint64 ms = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        const int offsetHours = zone.mid(1, 2).toInt();
        const int offsetMinutes = zone.mid(4, 2).toInt();
        if (offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        const qint64 offsetMs = (offsetHours * 60LL + offsetMinutes) * 60'000LL;
        // A zone ahead of UTC reads later than UTC, so its offset is taken away: 14:00+03:00 is
        // 11:00 UTC, and 11:00-03:00 is 14:00 UTC.
        ms += zone.startsWith(QLatin1Char('+')) ? -offsetMs : offsetMs;
    }
    return ms;
}

QDateTime inTimeZone(qint64 msSinceEpoch, const QString& timeZone) {
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
    const QTimeZone zone(timeZone.toUtf8());
    return zone.isValid() ? instant.toTimeZone(zone) : instant.toLocalTime();
}

QString formatStoreDateTime(const QString& isoTimestamp, const QString& timeZone) {
    const auto ms = parseIsoUtc(isoTimestamp);
    return ms ? inTimeZone(*ms, timeZone).toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

QString formatStoreTime(qint64 msSinceEpoch, const QString& timeZone) {
    return inTimeZone(msSinceEpoch, timeZone).toString(QStringLiteral("HH:mm"));
}

}  // namespace trelva::core
