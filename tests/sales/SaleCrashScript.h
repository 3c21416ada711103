/*
 * Builds the sales of the crash run from a step number, for one fixed device and one fixed
 * operator. A step gives the same lines and payments each time, so a run can be repeated; the
 * session comes from the caller, who also sets the sale id. The payments exceed the total, so
 * change is due in each sale.
 */
#pragma once

#include "cash/CashSession.h"
#include "sales/SaleService.h"

// The sales the crash child completes, shared with the test that checks what it left.
namespace trelva::sales::testing {

inline const QString kCrashDevice = QStringLiteral("0193b1f0-0000-7000-8000-00000000de01");

inline cash::CashOperator crashSeller() {
    return {QStringLiteral("0193b1f0-0000-7000-8000-00000000c001"), QStringLiteral("Ana"),
            QStringList{"sale:create", "cash:open", "cash:close", "cash:withdraw", "cash:supply"}};
}

// Sale number `step`: one to three lines, paid in cash with change, or by card and cash.
inline FinalizeRequest crashSale(int step, const QString& session) {
    FinalizeRequest request;
    request.deviceId = kCrashDevice;
    request.cashSessionId = session;
    request.operatorUser = crashSeller();
    request.storeName = QStringLiteral("Loja Centro");
    request.terminalName = QStringLiteral("Caixa 01");
    qint64 total = 0;
    // Step 0 has one line at 350; step 1 has two, at 475 and 600, so a total of 1075.
    for (int n = 0; n <= step % 3; ++n) {
        const qint64 price = 350 + 125 * ((step + n) % 7);
        request.cart.lines.append(
            {.lineId = QStringLiteral("line-%1").arg(n),
             .productId = QStringLiteral("0193b1f0-0000-7000-8000-%1").arg(n, 12, 10, QChar('0')),
             .name = QStringLiteral("Produto %1").arg(n),
             .sku = QStringLiteral("SKU-%1").arg(n),
             .quantity = domain::Quantity{1'000},
             .unitPriceCents = price,
             .priceListId = QStringLiteral("0193b1f0-0000-7000-8000-0000000000aa")});
        total += price;
    }
    if (step % 2 == 0) {
        request.payments = {{.entryId = QStringLiteral("p1"),
                             .method = domain::PaymentMethod::Cash,
                             .amountCents = total + 500}};
    } else {
        // The card leaves 200 open for the 1'000 in cash, so 800 is change: step 1 pays 875 by
        // card. The lowest total is 350, so the card part stays above zero.
        request.payments = {{.entryId = QStringLiteral("p1"),
                             .method = domain::PaymentMethod::Debit,
                             .amountCents = total - 200},
                            {.entryId = QStringLiteral("p2"),
                             .method = domain::PaymentMethod::Cash,
                             .amountCents = 1'000}};
    }
    return request;
}

}  // namespace trelva::sales::testing
