/*
 * Turns a stored receipt into display texts and runs the dialog that shows and prints it. Opening
 * starts a coroutine that reads the receipt, shows it, may ask for its fiscal note and then reads
 * it again, so the note's outcome reaches the screen through the stored receipt. Each read
 * rebuilds the whole view, which the property getters and the printing loop share. Both coroutines
 * can outlive the dialog, so they check a guarded pointer to it after waiting, before they touch
 * its members.
 */
#include "ReceiptDialogModel.h"

#include <QVariantMap>
#include <algorithm>

#include "core/Detach.h"
#include "core/Logger.h"
#include "core/Timestamp.h"
#include "domain/Formats.h"
#include "fiscal/ContingencyDeadline.h"
#include "fiscal/FiscalService.h"
#include "sales/Cart.h"
#include "sales/Payments.h"
#include "sales/ReceiptPrinter.h"

namespace trelva::sales {

using domain::FiscalMode;
using domain::FiscalStatus;

// Padding comes first so that position 3 always exists: 42 becomes "000042", then "000.042".
QString formatSaleNumber(qint64 number) {
    QString digits = QString::number(number).rightJustified(6, QLatin1Char('0'));
    digits.insert(3, QLatin1Char('.'));
    return digits;
}

// The last group is shorter when the length is not a multiple of four, and an empty key gives an
// empty text.
QString groupAccessKey(const QString& key) {
    QStringList groups;
    for (qsizetype at = 0; at < key.size(); at += 4) {
        groups.append(key.mid(at, 4));
    }
    return groups.join(QLatin1Char(' '));
}

ServiceReceiptSource::ServiceReceiptSource(SaleService& sales, fiscal::FiscalService& fiscal,
                                           core::Logger& logger, QObject* parent)
    : ReceiptSource(logger, parent), m_sales(sales), m_fiscal(fiscal) {}

QCoro::Task<std::optional<Receipt>> ServiceReceiptSource::receipt(QString saleId) {
    return m_sales.receipt(std::move(saleId));
}

QCoro::Task<std::optional<domain::FiscalState>> ServiceReceiptSource::emitNote(QString saleId) {
    return m_fiscal.emitNote(std::move(saleId));
}

namespace {

const QString kDot = QStringLiteral(" · ");

QString paymentLabel(const domain::Payment& payment, const core::MessageCatalog& messages) {
    QString label = messages.text(paymentMethodLabelKey(payment.method));
    if (payment.nsu) {
        label += kDot + messages.text(QStringLiteral("pdv:receipt.nsu"),
                                      {{QStringLiteral("nsu"), *payment.nsu}});
    }
    return label;
}

// Rows come in the order subtotal, discount, total, payments, change; the discount and change rows
// appear only above zero. Payments show the amount handed over, not the amount kept: a total of
// 1000 paid with 1200 in cash lists 1200 and then a change of 200.
QList<ReceiptSumRow> sumRows(const domain::SaleCompletedPayload& sale,
                             const core::MessageCatalog& messages) {
    qint64 subtotal = 0;
    for (const auto& item : sale.items) {
        subtotal += item.totalCents;
    }
    qint64 change = 0;
    for (const auto& payment : sale.payments) {
        change += payment.changeCents;
    }
    const auto row = [&](const char* key, qint64 cents) {
        return ReceiptSumRow{messages.text(QString::fromLatin1(key)), domain::formatMoney(cents)};
    };
    QList<ReceiptSumRow> rows{row("pdv:receipt.subtotal", subtotal)};
    if (sale.discountCents > 0) {
        rows.append(row("pdv:receipt.discount", sale.discountCents));
    }
    rows.append(row("pdv:receipt.total", sale.totalCents));
    for (const auto& payment : sale.payments) {
        rows.append({paymentLabel(payment, messages), domain::formatMoney(payment.amountCents)});
    }
    if (change > 0) {
        rows.append(row("pdv:receipt.change", change));
    }
    return rows;
}

// When a note issued in contingency at issuedAt must have reached the tax authority, on the
// store's wall clock; empty for a time that does not read.
QString deadlineLine(const QString& issuedAt, const QString& timeZone,
                     const core::MessageCatalog& messages) {
    const auto deadline = fiscal::contingencyDeadline(issuedAt);
    if (!deadline) {
        return {};
    }
    // The conversion comes before formatting because the store's zone can move the deadline to
    // another day as well as another hour.
    const QDateTime local = core::inTimeZone(*deadline, timeZone);
    return messages.text(QStringLiteral("pdv:receipt.fiscal.deadline"),
                         {{QStringLiteral("date"), local.toString(QStringLiteral("dd/MM"))},
                          {QStringLiteral("time"), local.toString(QStringLiteral("HH:mm"))}});
}

// Fills only what applies and leaves the other fields at their defaults. The fiscal state's own
// mode and status decide the contingency and pending flags, while the status of its document
// decides between the authorised and rejected blocks.
void fillFiscal(ReceiptView& view, const Receipt& receipt, const core::MessageCatalog& messages,
                const QString& timeZone) {
    const auto& fiscal = receipt.fiscal;
    if (!fiscal) {
        return;
    }
    view.contingency = fiscal->mode == FiscalMode::Contingency;
    // The deadline matters only while the contingency note is still pending; the sale's completion
    // time serves as its time of issue.
    if (view.contingency && fiscal->status == FiscalStatus::ContingencyPending) {
        view.deadlineLine = deadlineLine(receipt.snapshot.sale.completedAt, timeZone, messages);
    }
    view.pendingNormal =
        fiscal->mode == FiscalMode::Normal && fiscal->status == FiscalStatus::Pending;
    if (!fiscal->document) {
        return;
    }
    const auto& document = *fiscal->document;
    if (document.status == FiscalStatus::Authorized) {
        view.authorized = true;
        view.documentLine = messages.text(QStringLiteral("pdv:receipt.fiscal.number"),
                                          {{QStringLiteral("number"), document.number},
                                           {QStringLiteral("series"), document.series}});
        view.accessKey = groupAccessKey(document.accessKey);
        if (document.protocol) {
            view.protocolLine = messages.text(QStringLiteral("pdv:receipt.fiscal.protocol"),
                                              {{QStringLiteral("protocol"), *document.protocol}});
        }
        view.qrCodeUrl = document.qrCodeUrl.value_or(QString());
    } else if (document.status == FiscalStatus::Rejected) {
        view.rejectedLine = messages.text(
            QStringLiteral("pdv:receipt.fiscal.rejected"),
            {{QStringLiteral("reason"), document.rejectionReason.value_or(QStringLiteral("—"))}});
    }
}

// A failed read leaves the dialog as it is: empty, or showing the receipt read before; its
// reason goes to the log.
QCoro::Task<std::optional<Receipt>> readReceipt(QPointer<ReceiptSource> source, QString saleId) {
    // The source may already be gone when the read is asked for, which counts as no receipt.
    if (!source) {
        co_return std::nullopt;
    }
    // Taken before waiting, because the source may be destroyed before the handler runs. The
    // logger must therefore outlive the source.
    core::Logger& logger = source->logger();
    try {
        co_return co_await source->receipt(saleId);
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha ao ler o cupom"), core::reasonContext(error));
        co_return std::nullopt;
    }
}

}  // namespace

ReceiptView receiptView(const Receipt& receipt, const core::MessageCatalog& messages,
                        const QString& timeZone) {
    const auto& snapshot = receipt.snapshot;
    const auto& sale = snapshot.sale;
    ReceiptView view;
    view.storeName = snapshot.storeName;
    view.saleLine = messages.text(QStringLiteral("pdv:receipt.saleNumber"),
                                  {{QStringLiteral("number"), formatSaleNumber(snapshot.number)}}) +
                    kDot + core::formatStoreDateTime(sale.completedAt, timeZone);
    view.terminalLine = snapshot.terminalName + kDot +
                        messages.text(QStringLiteral("pdv:receipt.operator"),
                                      {{QStringLiteral("name"), snapshot.operatorName}});
    for (qsizetype i = 0; i < sale.items.size(); ++i) {
        const auto& item = sale.items[i];
        // Names are matched to items by position, so the snapshot's lines must keep the order of
        // the items. An item beyond the last line shows its product id instead.
        view.items.append({i < snapshot.lines.size() ? snapshot.lines[i].name : item.productId,
                           formatQuantity(item.quantity), domain::formatMoney(item.unitPriceCents),
                           domain::formatMoney(item.totalCents)});
    }
    view.sums = sumRows(sale, messages);
    if (sale.customerCpf) {
        view.cpfLine = messages.text(QStringLiteral("pdv:receipt.cpf"),
                                     {{QStringLiteral("cpf"), maskCpf(*sale.customerCpf)}});
    }
    fillFiscal(view, receipt, messages, timeZone);
    return view;
}

ReceiptDialogModel::ReceiptDialogModel(QObject* parent) : QObject(parent) {}

void ReceiptDialogModel::setSource(ReceiptSource* source) {
    if (source != m_source) {
        m_source = source;
        Q_EMIT sourceChanged();
    }
}

// Gives an empty list until a receipt has been shown.
QVariantList ReceiptDialogModel::items() const {
    QVariantList rows;
    if (m_view) {
        for (const auto& item : m_view->items) {
            rows.append(QVariantMap{{QStringLiteral("name"), item.name},
                                    {QStringLiteral("quantity"), item.quantity},
                                    {QStringLiteral("unitPrice"), item.unitPrice},
                                    {QStringLiteral("total"), item.total}});
        }
    }
    return rows;
}

QVariantList ReceiptDialogModel::sums() const {
    QVariantList rows;
    if (m_view) {
        for (const auto& sum : m_view->sums) {
            rows.append(QVariantMap{{QStringLiteral("label"), sum.label},
                                    {QStringLiteral("amount"), sum.amount}});
        }
    }
    return rows;
}

void ReceiptDialogModel::open(const QString& saleId) {
    if (m_opened || m_closed || !m_source) {
        return;
    }
    // Set before the load starts, so a second call can't start another read or emission. A call
    // made without a source returns earlier and doesn't use up the one opening.
    m_opened = true;
    core::detach(load(saleId));
}

void ReceiptDialogModel::close() {
    if (m_closed) {
        return;
    }
    // Nothing sets this back, so a closed dialog stays closed; the load checks it after each wait
    // and the printing loop before another pass.
    m_closed = true;
    Q_EMIT closed();
}

// Takes the sale id by value because the coroutine goes on after open() has returned.
QCoro::Task<> ReceiptDialogModel::load(QString saleId) {
    const QPointer<ReceiptDialogModel> self(this);
    const QPointer<ReceiptSource> source(m_source);
    auto first = co_await readReceipt(source, saleId);
    if (!self || m_closed || !first) {
        co_return;
    }
    show(*first);
    // A copy stops here, before the automatic print and the request for the note.
    if (m_copy) {
        co_return;
    }
    // Printing is started without waiting for it, so a slow printer doesn't hold up the fiscal
    // note.
    printIfAutomatic();
    const auto& fiscal = first->fiscal;
    if (!fiscal || fiscal->mode != FiscalMode::Normal || fiscal->status != FiscalStatus::Pending ||
        !source) {
        co_return;
    }
    setEmitting(true);
    core::Logger& logger = source->logger();
    try {
        // The outcome is read back with the receipt; a failure is stored as pending.
        co_await source->emitNote(saleId);
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha ao emitir a NFC-e do cupom"),
                     core::reasonContext(error));
    }
    if (!self || m_closed || !source) {
        co_return;
    }
    auto second = co_await readReceipt(source, saleId);
    if (!self || m_closed) {
        co_return;
    }
    // Must be read before show() replaces the view; otherwise the change to authorised could not
    // be seen and the second print would not start.
    const bool wasAuthorized = m_view && m_view->authorized;
    if (second) {
        show(*second);
    }
    // Cleared only after the new view is in place, because showPending depends on both: clearing
    // it earlier would show the old pending state for a moment. If the second read failed, the
    // first view stays and appears as pending.
    setEmitting(false);
    // The paper printed while pending lacks the NFC-e: the authorised receipt follows it.
    if (!wasAuthorized && m_view && m_view->authorized) {
        printIfAutomatic();
    }
}

void ReceiptDialogModel::setPrinter(ReceiptPrinter* printer) {
    if (printer != m_printer) {
        m_printer = printer;
        Q_EMIT printerChanged();
        // canPrint depends on the printer too, so its signal has to go out as well.
        Q_EMIT printStateChanged();
    }
}

void ReceiptDialogModel::sendToPrinter() {
    if (!m_printer || !m_view || m_closed) {
        return;
    }
    // Only one printing loop runs at a time. Requests made meanwhile collapse into a single
    // further pass, however many there are.
    if (m_printing) {
        m_printAgain = true;
        return;
    }
    core::detach(printShown());
}

void ReceiptDialogModel::printIfAutomatic() {
    if (m_printer && m_printer->autoPrint()) {
        sendToPrinter();
    }
}

QCoro::Task<> ReceiptDialogModel::printShown() {
    const QPointer<ReceiptDialogModel> self(this);
    m_printing = true;
    Q_EMIT printStateChanged();
    std::optional<QString> failure;
    do {
        // Cleared before the wait, so that a request arriving during this pass survives until the
        // loop condition reads it.
        m_printAgain = false;
        if (!m_printer || !m_view) {
            break;
        }
        const QPointer<ReceiptPrinter> printer(m_printer);
        // Copied anew in each pass: if the authorised receipt arrives while the pending one
        // prints, the next pass prints the authorised one. The copy also keeps the copy line off
        // the dialog's own view.
        ReceiptView view = *m_view;
        if (m_copy) {
            view.copyLine = m_messages.text(QStringLiteral("pdv:receipt.copy"));
        }
        failure = co_await printReceipt(printer, view);
        if (!self) {
            co_return;
        }
    } while (m_printAgain && !m_closed);
    // The notice describes the last pass only; a failure followed by a successful reprint ends as
    // a success.
    m_printing = false;
    m_printFailed = failure.has_value();
    m_printNotice = printOutcomeText(failure, m_messages);
    Q_EMIT printStateChanged();
}

void ReceiptDialogModel::show(const Receipt& receipt) {
    // Has to be noted before the assignment, after which a view exists in either case.
    const bool firstView = !m_view;
    m_view = receiptView(receipt, m_messages, m_timeZone);
    Q_EMIT viewChanged();
    if (firstView) {
        Q_EMIT printStateChanged();  // canPrint waits for a receipt
    }
}

// Shares viewChanged with the receipt's fields because showPending combines this flag with the
// view.
void ReceiptDialogModel::setEmitting(bool emitting) {
    if (emitting != m_emitting) {
        m_emitting = emitting;
        Q_EMIT viewChanged();
    }
}

}  // namespace trelva::sales
