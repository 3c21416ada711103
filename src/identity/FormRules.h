#pragma once

#include <QString>
#include <QStringView>
#include <QVariantMap>

#include "server/Enumerations.h"

namespace trelva::identity {

// Rules shared by the access forms (login, approval, pairing): what a digit field keeps, how a
// waiting time reads, and which catalogue text a server error code shows.

// The digits of what was typed, in order, at most maxLength of them.
QString keepDigits(QStringView typed, qsizetype maxLength);

// A waiting time as operators read it: whole minutes, rounded up, at least 1.
qint64 waitMinutes(qint64 milliseconds);

// A catalogue text (namespace:path) with its values.
QString catalogText(const QString& key, const QVariantMap& values = {});

// The message of a server error code; codes without their own text read as errors:INTERNAL.
QString errorCodeMessage(server::ErrorCode code);

}  // namespace trelva::identity
