#pragma once

#include <qcorotask.h>
#include <qcorotimer.h>

#include <QList>
#include <QString>
#include <chrono>

#include "core/Timestamp.h"
#include "sales/ShiftSales.h"
#include "support/RecordingLogger.h"

// A shift's sales for the dialog's tests and screen captures, without a database.
namespace trelva::testing {

inline QString sampleShiftSaleId(int n) {
    return QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-%1").arg(n, 12, 10, QChar('0'));
}

// Sale number n: a few lines, paid in one or two methods, completed n × 7 minutes after 11:00
// UTC; its note authorised, or pending (every fifth), in contingency (every eleventh), or
// rejected (every seventh, from the third), in that order of precedence.
inline sales::SessionSale sampleShiftSale(int n) {
    using domain::FiscalMode;
    using domain::FiscalStatus;
    using domain::PaymentMethod;
    sales::SessionSale sale;
    sale.saleId = sampleShiftSaleId(n);
    sale.record.number = n;
    auto& completed = sale.record.sale;
    completed.id = sale.saleId;
    completed.items.resize(1 + n % 6);
    completed.totalCents = 1'290 + (n * 2'377) % 25'000;
    const auto paid = [&](PaymentMethod method, qint64 cents) {
        domain::Payment payment;
        payment.method = method;
        payment.amountCents = cents;
        return payment;
    };
    static const PaymentMethod methods[] = {PaymentMethod::Cash, PaymentMethod::Pix,
                                            PaymentMethod::Debit, PaymentMethod::Credit};
    const PaymentMethod method = methods[n % 4];
    if (n % 6 == 5) {
        completed.payments = {paid(PaymentMethod::Debit, 1'000),
                              paid(PaymentMethod::Cash, completed.totalCents - 1'000)};
    } else {
        completed.payments = {paid(method, completed.totalCents)};
    }
    completed.completedAt = core::toIsoUtc(
        *core::parseIsoUtc(QStringLiteral("2026-12-15T11:00:00.000Z")) + qint64{n} * 7 * 60'000);
    const bool contingency = n % 11 == 0;
    auto fiscal = domain::FiscalState::initial(
        sale.saleId, contingency ? FiscalMode::Contingency : FiscalMode::Normal);
    if (!contingency && n % 5 != 0) {
        domain::FiscalDocument document;
        document.saleId = sale.saleId;
        document.status = n % 7 == 3 ? FiscalStatus::Rejected : FiscalStatus::Authorized;
        if (document.status == FiscalStatus::Rejected) {
            document.rejectionReason = QStringLiteral("Rejeição 778: NCM inexistente");
        }
        fiscal.status = document.status;
        fiscal.document = document;
    }
    sale.fiscal = fiscal;
    return sale;
}

// Sales numbered count down to 1, newest first, each page answered on a later turn of the
// event loop; the position of each page asked for is kept. An emission authorises the note.
class CannedShiftSales final : public sales::ShiftSalesSource {
public:
    explicit CannedShiftSales(int count) : ShiftSalesSource(logger) {
        for (int n = count; n >= 1; --n) {
            sales.append(sampleShiftSale(n));
        }
    }

    QCoro::Task<sales::SessionSalesPage> page(std::optional<storage::LedgerPosition> after,
                                              int limit) override {
        asked.append(after ? after->id : QString());
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        qsizetype first = 0;
        if (after) {
            while (first < sales.size() && sales[first].saleId != after->id) {
                ++first;
            }
            ++first;
        }
        sales::SessionSalesPage page;
        page.sales = sales.mid(first, limit);
        if (first + limit < sales.size() && !page.sales.isEmpty()) {
            const auto& last = page.sales.last();
            page.next = storage::LedgerPosition{last.record.sale.completedAt, last.saleId};
        }
        co_return page;
    }
    QCoro::Task<std::optional<domain::FiscalState>> emitNote(QString saleId) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        for (auto& sale : sales) {
            if (sale.saleId == saleId && sale.fiscal) {
                sale.fiscal->status = domain::FiscalStatus::Authorized;
                co_return sale.fiscal;
            }
        }
        co_return std::nullopt;
    }

    core::RecordingLogger logger;
    QList<sales::SessionSale> sales;
    QStringList asked;
};

}  // namespace trelva::testing
