#pragma once

#include <qcorotask.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <expected>

#include "sync/Outbox.h"

namespace trelva::core {
class Clock;
}

namespace trelva::sync {

// The document a support person takes away to deliver the events of earlier pairings: when
// it was made, the current terminal id (null when the till is not paired) and each event with
// its terminal id, id, type, schema version, client time, creation time and payload as stored.
QJsonObject earlierPairingsDocument(const QList<OutboxEvent>& events, const QString& deviceId,
                                    qint64 nowMs);

// Writes every pending business event of an earlier pairing (exported before or not) to path
// as indented JSON, replacing the file as a whole, then marks those not yet exported, so that
// the till stops warning about them. No event is deleted or changes status. The number of
// events written, or the failure's text, in which case nothing was marked (when the marking
// itself fails, the file stays written and the warning stays up).
QCoro::Task<std::expected<int, QString>> exportEarlierPairings(Outbox& outbox, QString deviceId,
                                                               QString path,
                                                               const core::Clock& clock);

}  // namespace trelva::sync
