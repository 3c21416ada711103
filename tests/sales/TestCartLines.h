#pragma once

#include <QString>

#include "sales/Cart.h"

namespace trelva::sales::testing {

// The price list every test line is priced from.
inline const QString kPriceList = QStringLiteral("0193b1f0-0000-7000-8000-0000000000aa");

// Product ids told apart by number.
inline QString productId(int n) {
    return QStringLiteral("0193b1f0-0000-7000-8000-%1").arg(n, 12, 10, QChar('0'));
}

// A line of product n at this unit price, with its own line id, SKU and barcode.
inline CartLine lineOf(int n, qint64 unitPriceCents, qint64 units = 1) {
    return {.lineId = QStringLiteral("line-%1").arg(n),
            .productId = productId(n),
            .name = QStringLiteral("Produto %1").arg(n),
            .sku = QStringLiteral("SKU-%1").arg(n),
            .code = QStringLiteral("789%1").arg(n, 10, 10, QChar('0')),
            .quantity = domain::Quantity{units * 1'000},
            .unitPriceCents = unitPriceCents,
            .priceListId = kPriceList};
}

}  // namespace trelva::sales::testing
