#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "app/AppServices.h"
#include "cash/CashSessionService.h"
#include "core/IdFactory.h"
#include "devices/EscPosReceiptPrinter.h"
#include "sales/SaleService.h"
#include "sales/TestCartLines.h"
#include "support/Await.h"
#include "support/EscPosReader.h"
#include "support/FakeTime.h"
#include "support/LoopbackPrinter.h"
#include "support/RecordingLogger.h"

// Completed sales and the receipt printer, for the tests of the receipt and of the shift's
// sales.
namespace trelva::sales::testing {

inline PaymentEntry entry(domain::PaymentMethod method, qint64 cents, const QString& nsu = {}) {
    return {.entryId = core::uuidV4(), .method = method, .amountCents = cents, .nsu = nsu};
}

// Completes a sale of 87,50 in the terminal's open drawer (opened first when there is none),
// paid as given.
inline QString completeSale(app::AppServices& services, const QString& deviceId,
                            const cash::CashOperator& cashier, QList<PaymentEntry> payments) {
    using trelva::testing::await;
    const auto session = await(services.cash->current(deviceId));
    QString sessionId = session ? session->id : QString();
    if (sessionId.isEmpty()) {
        sessionId = await(services.cash->open(deviceId, cashier, 10'000)).id;
    }
    FinalizeRequest request{.saleId = services.sales->newSaleId(),
                            .deviceId = deviceId,
                            .cashSessionId = sessionId,
                            .operatorUser = cashier,
                            .storeName = QStringLiteral("Adega Centro"),
                            .terminalName = QStringLiteral("Caixa 01"),
                            .cart = {},
                            .payments = std::move(payments)};
    request.cart.lines = {lineOf(1, 5'000), lineOf(2, 1'875, 2)};
    return await(services.sales->finalize(request)).saleId;
}

// The terminal's receipt printer over a loopback network printer.
struct LoopbackReceiptPrinter {
    core::FakeTimers timers;
    core::RecordingLogger logger;
    trelva::testing::LoopbackPrinter device;
    std::unique_ptr<ReceiptPrinter> printer;

    explicit LoopbackReceiptPrinter(bool autoPrint) {
        devices::PrinterConfig config;
        config.target = *devices::parsePrinterTarget(device.uri());
        config.autoPrint = autoPrint;
        printer = devices::createReceiptPrinter(config, timers, logger);
    }
    // Each job as paper: the status request first, then the receipt.
    QList<trelva::testing::PrintedPaper> papers() const {
        QList<trelva::testing::PrintedPaper> out;
        for (const auto& job : device.jobs()) {
            out.append(trelva::testing::readPrinterJob(job));
        }
        return out;
    }
};

}  // namespace trelva::sales::testing
