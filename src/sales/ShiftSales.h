#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "domain/LedgerRecords.h"
#include "sales/SaleService.h"
#include "storage/LocalDatabase.h"

namespace trelva::core {
class Logger;
class MessageCatalog;
}  // namespace trelva::core
namespace trelva::cash {
class CashDesk;
}
namespace trelva::fiscal {
class FiscalService;
}

namespace trelva::sales {

// Where a sale's NFC-e stands, as the shift's sales list tells it.
enum class NoteState { Authorized, Pending, Contingency, Rejected, Canceled, None };

NoteState noteState(const std::optional<domain::FiscalState>& fiscal);

// One sale of the shift as its row shows it, every text formatted.
struct ShiftSaleRow {
    QString saleId;
    QString number;  // "000.007"
    QString time;    // "10:05", in the store's zone
    int itemCount = 0;
    QString total;     // "R$ 87,50"
    QString payments;  // each method once, in the order paid: "Dinheiro, Débito"
    NoteState note = NoteState::None;
    QString noteText;  // "Autorizada"
    QString reason;    // why a rejected note was refused; empty otherwise
    // A normal-mode note still pending: it can be asked for again.
    bool canRetry = false;

    bool operator==(const ShiftSaleRow&) const = default;
};

ShiftSaleRow shiftSaleRow(const SessionSale& sale, const core::MessageCatalog& messages,
                          const QString& timeZone);

// What the shift's sales dialog reaches: the open cash session's sales a page at a time, the
// fiscal service's emission for a pending note, the partial reading's print when the
// application gives one, and the log its failures go to.
class ShiftSalesSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    explicit ShiftSalesSource(core::Logger& logger, QObject* parent = nullptr)
        : QObject(parent), m_logger(logger) {}

    core::Logger& logger() const { return m_logger; }

    // The open session's sales, newest first; none open: an empty page.
    virtual QCoro::Task<SessionSalesPage> page(std::optional<storage::LedgerPosition> after,
                                               int limit) = 0;
    virtual QCoro::Task<std::optional<domain::FiscalState>> emitNote(QString saleId) = 0;

    // The partial reading's print (the shift's figures so far); without one the key does
    // nothing.
    void setPartialReading(std::function<void()> action) { m_partialReading = std::move(action); }
    bool hasPartialReading() const { return static_cast<bool>(m_partialReading); }
    void printPartialReading() const {
        if (m_partialReading) {
            m_partialReading();
        }
    }

Q_SIGNALS:
    // The partial reading's outcome, as the operator reads it.
    void partialReadingPrinted(const QString& notice);

private:
    core::Logger& m_logger;
    std::function<void()> m_partialReading;
};

// Over the sale and fiscal services, for the session the desk holds.
class ServiceShiftSalesSource final : public ShiftSalesSource {
public:
    ServiceShiftSalesSource(SaleService& sales, fiscal::FiscalService& fiscal,
                            const cash::CashDesk& desk, QString deviceId, core::Logger& logger,
                            QObject* parent = nullptr);

    QCoro::Task<SessionSalesPage> page(std::optional<storage::LedgerPosition> after,
                                       int limit) override;
    QCoro::Task<std::optional<domain::FiscalState>> emitNote(QString saleId) override;

private:
    SaleService& m_sales;
    fiscal::FiscalService& m_fiscal;
    const cash::CashDesk& m_desk;
    QString m_deviceId;
};

}  // namespace trelva::sales
