#pragma once

#include <QString>
#include <QStringView>
#include <QVariantMap>

#include "core/MessageCatalog.h"
#include "domain/Enumerations.h"

namespace trelva::identity {

// Rules shared by the access forms (login, approval, pairing): what a digit field keeps, how a
// waiting time reads, and which catalogue text a server error code shows.

// The digits of what was typed, in order, at most maxLength of them.
QString keepDigits(QStringView typed, qsizetype maxLength);

// A waiting time as operators read it: whole minutes, rounded up, at least 1.
qint64 waitMinutes(qint64 milliseconds);

// The message of a server error code; codes without their own text read as errors:INTERNAL.
QString errorCodeMessage(const core::MessageCatalog& messages, domain::ErrorCode code);

}  // namespace trelva::identity
