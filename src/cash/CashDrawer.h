#pragma once

#include <qcorotask.h>

#include <QString>
#include <optional>

namespace trelva::cash {

// The cash drawer, kicked open through the receipt printer's drawer port. The application makes
// one when the device settings say the terminal has a drawer; it outlives every screen.
class CashDrawer {
public:
    virtual ~CashDrawer() = default;
    // Nothing once the pulse went out; otherwise the printer failure's machine code, whose text
    // is "pdv:printer.error.<code>". Never throws: a drawer that does not open fails nothing.
    virtual QCoro::Task<std::optional<QString>> open() = 0;
};

}  // namespace trelva::cash
