#pragma once

#include <qcorotask.h>

#include <QString>
#include <optional>

#include "cash/CashReport.h"

namespace trelva::cash {

// The receipt printer as the cash screens reach it for the shift's reports; the application
// makes one when a printer is configured.
class CashReportPrinter {
public:
    virtual ~CashReportPrinter() = default;
    // Nothing once the report went out; otherwise the failure's machine code, whose text is
    // "pdv:printer.error.<code>".
    virtual QCoro::Task<std::optional<QString>> print(CashReportView view) = 0;
};

}  // namespace trelva::cash
