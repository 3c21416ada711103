/*
 * Builds the rows of the shift's sales list and supplies the sales behind them. The source asks
 * the sale service for pages of the desk's current session, and shiftSaleRow turns each sale into
 * display text, with its note's state taken from the fiscal record. Retrying a note goes straight
 * to the fiscal service.
 */
#include "sales/ShiftSales.h"

#include <QStringList>

#include "cash/CashDesk.h"
#include "core/MessageCatalog.h"
#include "core/Timestamp.h"
#include "domain/Formats.h"
#include "fiscal/FiscalService.h"
#include "sales/Payments.h"
#include "sales/ReceiptDialogModel.h"

namespace trelva::sales {

using domain::FiscalMode;
using domain::FiscalStatus;

// A sale without a fiscal record gives None, as does a status outside the enumerators.
NoteState noteState(const std::optional<domain::FiscalState>& fiscal) {
    if (!fiscal) {
        return NoteState::None;
    }
    switch (fiscal->status) {
        case FiscalStatus::Authorized:
            return NoteState::Authorized;
        case FiscalStatus::Pending:
            return NoteState::Pending;
        case FiscalStatus::ContingencyPending:
            return NoteState::Contingency;
        case FiscalStatus::Rejected:
            return NoteState::Rejected;
        case FiscalStatus::Canceled:
            return NoteState::Canceled;
    }
    return NoteState::None;
}

namespace {

// The keys are indexed by the state's numeric value, so their order must follow NoteState's
// enumerators; a state added there needs its key at the same place.
QString noteText(NoteState state, const core::MessageCatalog& messages) {
    static const char* const keys[] = {
        "pdv:shiftSales.note.authorized",  "pdv:shiftSales.note.pending",
        "pdv:shiftSales.note.contingency", "pdv:shiftSales.note.rejected",
        "pdv:shiftSales.note.canceled",    "pdv:shiftSales.note.none"};
    return messages.text(QString::fromLatin1(keys[static_cast<int>(state)]));
}

// Repeated labels are dropped and the order of first use is kept, so a sale paid in cash, card and
// cash lists two. Methods sharing a label merge as well.
QString paymentMethods(const domain::SaleCompletedPayload& sale,
                       const core::MessageCatalog& messages) {
    QStringList labels;
    for (const auto& payment : sale.payments) {
        const QString label = messages.text(paymentMethodLabelKey(payment.method));
        if (!labels.contains(label)) {
            labels.append(label);
        }
    }
    return labels.join(QStringLiteral(", "));
}

}  // namespace

ShiftSaleRow shiftSaleRow(const SessionSale& sale, const core::MessageCatalog& messages,
                          const QString& timeZone) {
    const auto& completed = sale.record.sale;
    ShiftSaleRow row;
    row.saleId = sale.saleId;
    row.number = formatSaleNumber(sale.record.number);
    const auto at = core::parseIsoUtc(completed.completedAt);
    // A completion time that does not parse leaves the column empty, and the row is still shown.
    row.time = at ? core::formatStoreTime(*at, timeZone) : QString();
    // Counts the sale's item entries, not the quantities in them.
    row.itemCount = static_cast<int>(completed.items.size());
    row.total = domain::formatMoney(completed.totalCents);
    row.payments = paymentMethods(completed, messages);
    row.note = noteState(sale.fiscal);
    row.noteText = noteText(row.note, messages);
    if (row.note == NoteState::Rejected) {
        // Rejected comes only from a present fiscal state, so the dereference holds. The document
        // or its reason may still be absent, and a dash then stands in.
        const auto& document = sale.fiscal->document;
        row.reason = document && document->rejectionReason ? *document->rejectionReason
                                                           : QStringLiteral("—");
    }
    // Only a pending note in normal mode can be retried from the row; contingency, rejected and
    // canceled notes cannot, nor can a sale without a fiscal state.
    row.canRetry = sale.fiscal && sale.fiscal->mode == FiscalMode::Normal &&
                   sale.fiscal->status == FiscalStatus::Pending;
    return row;
}

// The services and the desk are held by reference and must outlive this source; the device id is
// its own copy.
ServiceShiftSalesSource::ServiceShiftSalesSource(SaleService& sales, fiscal::FiscalService& fiscal,
                                                 const cash::CashDesk& desk, QString deviceId,
                                                 core::Logger& logger, QObject* parent)
    : ShiftSalesSource(logger, parent),
      m_sales(sales),
      m_fiscal(fiscal),
      m_desk(desk),
      m_deviceId(std::move(deviceId)) {}

QCoro::Task<SessionSalesPage> ServiceShiftSalesSource::page(
    std::optional<storage::LedgerPosition> after, int limit) {
    // The session is looked up on each call, so pages follow the desk's current one. Without an
    // open session the page is empty, and the id below is never read from an absent session.
    if (!m_desk.session()) {
        co_return SessionSalesPage{};
    }
    co_return co_await m_sales.sessionSales(m_deviceId, m_desk.session()->id, limit,
                                            std::move(after));
}

// Hands back the fiscal service's own task, so its result reaches the caller unchanged.
QCoro::Task<std::optional<domain::FiscalState>> ServiceShiftSalesSource::emitNote(QString saleId) {
    return m_fiscal.emitNote(std::move(saleId));
}

}  // namespace trelva::sales
