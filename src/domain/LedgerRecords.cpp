/*
 * Derives both the waiting test and the names for the ledger's status column from one list, so
 * they cannot disagree.
 */
#include "domain/LedgerRecords.h"

#include <algorithm>

namespace trelva::domain {

QStringList waitingFiscalStatusNames() {
    QStringList names;
    for (const FiscalStatus status : kWaitingFiscalStatuses) {
        names.append(QString(enumName(status)));
    }
    return names;
}

bool FiscalState::waiting() const {
    return std::ranges::find(kWaitingFiscalStatuses, status) != kWaitingFiscalStatuses.end();
}

}  // namespace trelva::domain
