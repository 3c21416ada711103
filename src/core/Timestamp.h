#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace trelva::core {

// ISO 8601 in UTC with milliseconds and a Z suffix: 2026-12-15T14:03:07.250Z.
QString toIsoUtc(qint64 msSinceEpoch);

// Reads the form toIsoUtc writes, and also offsets (+03:00) and a missing fraction; the
// calendar is checked (no 31 April, 29 February only in leap years).
std::optional<qint64> parseIsoUtc(const QString& text);

}  // namespace trelva::core
