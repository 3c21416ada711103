#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

#include "domain/DomainValues.h"

namespace trelva::sales {

// What the operator typed or scanned into the sale screen's scan field. "3*" sets the quantity
// of the next item, "3*7891234567895" sells three of that code, "arroz" looks the words up.
struct ScanInput {
    enum class Kind { Empty, Invalid, Quantity, Term };
    Kind kind = Kind::Empty;
    QString term = {};  // Term only
    std::optional<domain::Quantity> quantity =
        {};  // Quantity always, Term when a multiplier came first

    bool operator==(const ScanInput&) const = default;
};

ScanInput parseScanInput(QStringView text);

// A term that is a bar code with a correct GS1 check digit, as a scanner sends it.
bool isScannedBarcode(QStringView text);

// Tells a barcode scanner's keystrokes from a person's by their rhythm: the last burst of
// keystrokes (none more than kBreakGapMs apart) is a scan when it is long and fast enough.
class ScannerBurstDetector {
public:
    static constexpr int kMinLength = 8;
    static constexpr qint64 kMaxAverageGapMs = 35;  // the average gap must stay below it
    static constexpr qint64 kQuietTimeMs = 80;  // the screen decides this long after the last key
    static constexpr qint64 kBreakGapMs = 100;

    // keystrokeTimes: in typing order, since the field was last empty or submitted.
    static bool isScan(const QList<qint64>& keystrokeTimes);
};

}  // namespace trelva::sales
