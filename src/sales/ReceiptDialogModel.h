#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <optional>

#include "core/MessageCatalog.h"
#include "domain/LedgerRecords.h"
#include "sales/ReceiptPrinter.h"
#include "sales/ReceiptView.h"
#include "sales/SaleService.h"

namespace trelva::core {
class Logger;
}
namespace trelva::fiscal {
class FiscalService;
}  // namespace trelva::fiscal

namespace trelva::sales {

// 7 → "000.007", 1234 → "001.234", 1234567 → "123.4567": six digits at least, a point after
// the third.
QString formatSaleNumber(qint64 number);
// The access key in groups of four digits separated by single spaces.
QString groupAccessKey(const QString& key);

// What the receipt dialog reaches of the sale and fiscal services, and the log its failures go
// to. The application hands QML the one over the real services; tests may hold answers back to
// close the dialog first.
class ReceiptSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    explicit ReceiptSource(core::Logger& logger, QObject* parent = nullptr)
        : QObject(parent), m_logger(logger) {}

    core::Logger& logger() const { return m_logger; }

    virtual QCoro::Task<std::optional<Receipt>> receipt(QString saleId) = 0;
    virtual QCoro::Task<std::optional<domain::FiscalState>> emitNote(QString saleId) = 0;

private:
    core::Logger& m_logger;
};

class ServiceReceiptSource final : public ReceiptSource {
public:
    ServiceReceiptSource(SaleService& sales, fiscal::FiscalService& fiscal, core::Logger& logger,
                         QObject* parent = nullptr);

    QCoro::Task<std::optional<Receipt>> receipt(QString saleId) override;
    QCoro::Task<std::optional<domain::FiscalState>> emitNote(QString saleId) override;

private:
    SaleService& m_sales;
    fiscal::FiscalService& m_fiscal;
};

ReceiptView receiptView(const Receipt& receipt, const core::MessageCatalog& messages,
                        const QString& timeZone);

// The receipt dialog after a sale: reads the receipt, asks once for the NFC-e of a normal-mode
// sale still pending ("Emitindo NFC-e…" meanwhile) and shows the outcome. Closing drops every
// answer still on its way; an emission already asked for runs on and is stored by the fiscal
// service.
class ReceiptDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(
        trelva::sales::ReceiptSource* source READ source WRITE setSource NOTIFY sourceChanged)
    // The store's IANA zone for the completion time.
    Q_PROPERTY(QString timeZone MEMBER m_timeZone NOTIFY timeZoneChanged)
    // A sale looked up again (the shift's sales): shown as stored, neither its note asked for
    // nor the receipt printed by itself, and the paper marked as a copy ("2ª via").
    Q_PROPERTY(bool copy MEMBER m_copy NOTIFY copyChanged)

    // False until a readable receipt arrived: the dialog shows only its title and close button.
    Q_PROPERTY(bool loaded READ loaded NOTIFY viewChanged)
    Q_PROPERTY(QString storeName READ storeName NOTIFY viewChanged)
    Q_PROPERTY(QString saleLine READ saleLine NOTIFY viewChanged)
    Q_PROPERTY(QString terminalLine READ terminalLine NOTIFY viewChanged)
    // Each row: name, quantity, unitPrice, total.
    Q_PROPERTY(QVariantList items READ items NOTIFY viewChanged)
    // Each row: label, amount.
    Q_PROPERTY(QVariantList sums READ sums NOTIFY viewChanged)
    Q_PROPERTY(QString cpfLine READ cpfLine NOTIFY viewChanged)
    // The fiscal blocks, each shown when its flag or text says so.
    Q_PROPERTY(bool showContingency READ showContingency NOTIFY viewChanged)
    Q_PROPERTY(QString deadlineLine READ deadlineLine NOTIFY viewChanged)
    Q_PROPERTY(bool emitting READ emitting NOTIFY viewChanged)
    Q_PROPERTY(bool showAuthorized READ showAuthorized NOTIFY viewChanged)
    Q_PROPERTY(QString documentLine READ documentLine NOTIFY viewChanged)
    Q_PROPERTY(QString accessKey READ accessKey NOTIFY viewChanged)
    Q_PROPERTY(QString protocolLine READ protocolLine NOTIFY viewChanged)
    Q_PROPERTY(QString qrCodeUrl READ qrCodeUrl NOTIFY viewChanged)
    Q_PROPERTY(QString rejectedLine READ rejectedLine NOTIFY viewChanged)
    Q_PROPERTY(bool showPending READ showPending NOTIFY viewChanged)

    // The configured receipt printer; null without one (no print action, the printing note).
    Q_PROPERTY(
        trelva::sales::ReceiptPrinter* printer READ printer WRITE setPrinter NOTIFY printerChanged)
    Q_PROPERTY(bool canPrint READ canPrint NOTIFY printStateChanged)
    Q_PROPERTY(bool printing READ printing NOTIFY printStateChanged)
    // The outcome of the last print: sent, or why it failed ("" before any).
    Q_PROPERTY(QString printNotice READ printNotice NOTIFY printStateChanged)
    Q_PROPERTY(bool printFailed READ printFailed NOTIFY printStateChanged)

public:
    explicit ReceiptDialogModel(QObject* parent = nullptr);

    ReceiptSource* source() const { return m_source; }
    void setSource(ReceiptSource* source);

    bool loaded() const { return m_view.has_value(); }
    const std::optional<ReceiptView>& view() const { return m_view; }
    QString storeName() const { return field(&ReceiptView::storeName); }
    QString saleLine() const { return field(&ReceiptView::saleLine); }
    QString terminalLine() const { return field(&ReceiptView::terminalLine); }
    QVariantList items() const;
    QVariantList sums() const;
    QString cpfLine() const { return field(&ReceiptView::cpfLine); }
    bool showContingency() const { return m_view && m_view->contingency; }
    QString deadlineLine() const { return field(&ReceiptView::deadlineLine); }
    bool emitting() const { return m_emitting; }
    bool showAuthorized() const { return m_view && m_view->authorized; }
    QString documentLine() const { return field(&ReceiptView::documentLine); }
    QString accessKey() const { return field(&ReceiptView::accessKey); }
    QString protocolLine() const { return field(&ReceiptView::protocolLine); }
    QString qrCodeUrl() const { return field(&ReceiptView::qrCodeUrl); }
    QString rejectedLine() const { return field(&ReceiptView::rejectedLine); }
    bool showPending() const { return !m_emitting && m_view && m_view->pendingNormal; }
    bool isClosed() const { return m_closed; }
    bool isCopy() const { return m_copy; }
    void setCopy(bool copy) { setProperty("copy", copy); }

    ReceiptPrinter* printer() const { return m_printer; }
    void setPrinter(ReceiptPrinter* printer);
    bool canPrint() const { return m_printer && m_view && !m_printing; }
    bool printing() const { return m_printing; }
    const QString& printNotice() const { return m_printNotice; }
    bool printFailed() const { return m_printFailed; }

    // Shows the sale's receipt; once per dialog.
    Q_INVOKABLE void open(const QString& saleId);
    // "Nova venda" or Esc: answers still on their way are dropped.
    Q_INVOKABLE void close();
    // Prints the receipt as shown; asked again while printing, it prints once more after.
    Q_INVOKABLE void sendToPrinter();

Q_SIGNALS:
    void sourceChanged();
    void timeZoneChanged();
    void copyChanged();
    void viewChanged();
    void closed();
    void printerChanged();
    void printStateChanged();

private:
    QCoro::Task<> load(QString saleId);
    void show(const Receipt& receipt);
    void setEmitting(bool emitting);
    void printIfAutomatic();
    QCoro::Task<> printShown();
    QString field(QString ReceiptView::*member) const {
        return m_view ? (*m_view).*member : QString();
    }

    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QPointer<ReceiptSource> m_source;
    QString m_timeZone;
    bool m_copy = false;
    std::optional<ReceiptView> m_view;
    bool m_emitting = false;
    bool m_opened = false;
    bool m_closed = false;
    QPointer<ReceiptPrinter> m_printer;
    bool m_printing = false;
    bool m_printAgain = false;
    bool m_printFailed = false;
    QString m_printNotice;
};

}  // namespace trelva::sales
