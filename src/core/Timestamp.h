#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>
#include <optional>

namespace trelva::core {

// ISO 8601 in UTC with milliseconds and a Z suffix: 2026-12-15T14:03:07.250Z.
QString toIsoUtc(qint64 msSinceEpoch);

// ISO 8601 on the wall clock of a zone, with milliseconds and the zone's offset at that instant:
// 2026-12-15T11:03:07.250-03:00 (+00:00 for UTC).
QString toIsoWithOffset(qint64 msSinceEpoch, const QTimeZone& zone);

// Reads the form toIsoUtc writes, and also offsets (+03:00) and a missing fraction; the
// calendar is checked (no 31 April, 29 February only in leap years).
std::optional<qint64> parseIsoUtc(const QString& text);

// The instant on the wall clock of an IANA time zone ("America/Sao_Paulo"), the store's; the
// machine's own zone when the name is empty or unknown.
QDateTime inTimeZone(qint64 msSinceEpoch, const QString& timeZone);

// What every screen and receipt shows of a stored time: the instant on the store's wall clock as
// "dd/MM/yyyy HH:mm" (the pt-BR short form); empty for a text that does not read as a timestamp.
QString formatStoreDateTime(const QString& isoTimestamp, const QString& timeZone);
// The time of day on the store's wall clock, "HH:mm".
QString formatStoreTime(qint64 msSinceEpoch, const QString& timeZone);

}  // namespace trelva::core
