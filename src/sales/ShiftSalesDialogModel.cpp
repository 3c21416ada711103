/*
 * Feeds the shift's sales dialog: a list model holds the formatted rows, and a dialog model reads
 * pages, moves the selection and asks again for pending notes through coroutines on the source.
 * Each page is kept twice, as raw sales in m_read and as rows in m_sales, and the two must stay
 * aligned by index because a retry rebuilds a row from its raw sale. Calling open() starts the
 * reading, and later pages follow from where the selection stands. After its wait a coroutine
 * checks that the model still exists and is not closed before touching it.
 */
#include "sales/ShiftSalesDialogModel.h"

#include <algorithm>

#include "core/Detach.h"
#include "core/Logger.h"

namespace trelva::sales {

// ---- the rows ------------------------------------------------------------------------------

namespace {

QString noteTone(NoteState note) {
    switch (note) {
        case NoteState::Authorized:
            return QStringLiteral("ok");
        case NoteState::Pending:
        case NoteState::Contingency:
            return QStringLiteral("warn");
        case NoteState::Rejected:
            return QStringLiteral("crit");
        default:
            return QStringLiteral("muted");
    }
}

}  // namespace

void ShiftSalesList::append(const QList<ShiftSaleRow>& rows) {
    // An empty page must stop here: beginInsertRows takes an inclusive last row, so no rows would
    // give a last below the first. With 30 rows held and 100 arriving, the range is 30 to 129.
    if (rows.isEmpty()) {
        return;
    }
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_rows += rows;
    endInsertRows();
    Q_EMIT countChanged();
}

void ShiftSalesList::replace(int index, const ShiftSaleRow& row) {
    if (index < 0 || index >= count()) {
        return;
    }
    m_rows[index] = row;
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

void ShiftSalesList::setRetrying(const QString& saleId) {
    // Both the sale marked before and the one marked now need a repaint; clearing passes an empty
    // id, which indexOf turns into -1 and the loop skips.
    const QString before = std::exchange(m_retrying, saleId);
    for (const QString& changed : {before, saleId}) {
        if (const int row = indexOf(changed); row >= 0) {
            Q_EMIT dataChanged(index(row), index(row), {RetryingRole});
        }
    }
}

int ShiftSalesList::indexOf(const QString& saleId) const {
    if (saleId.isEmpty()) {
        return -1;
    }
    const auto found = std::ranges::find(m_rows, saleId, &ShiftSaleRow::saleId);
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

int ShiftSalesList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ShiftSalesList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const auto& row = m_rows.at(index.row());
    switch (role) {
        case SaleIdRole:
            return row.saleId;
        case NumberRole:
            return row.number;
        case TimeRole:
            return row.time;
        case ItemCountRole:
            return row.itemCount;
        case TotalRole:
            return row.total;
        case PaymentsRole:
            return row.payments;
        case NoteTextRole:
            return row.noteText;
        case NoteToneRole:
            return noteTone(row.note);
        case ReasonRole:
            return row.reason;
        case CanRetryRole:
            return row.canRetry;
        case RetryingRole:
            return !m_retrying.isEmpty() && row.saleId == m_retrying;
        default:
            return {};
    }
}

QHash<int, QByteArray> ShiftSalesList::roleNames() const {
    return {{SaleIdRole, "saleId"},       {NumberRole, "number"},     {TimeRole, "time"},
            {ItemCountRole, "itemCount"}, {TotalRole, "total"},       {PaymentsRole, "payments"},
            {NoteTextRole, "noteText"},   {NoteToneRole, "noteTone"}, {ReasonRole, "reason"},
            {CanRetryRole, "canRetry"},   {RetryingRole, "retrying"}};
}

// ---- the dialog ----------------------------------------------------------------------------

ShiftSalesDialogModel::ShiftSalesDialogModel(QObject* parent) : QObject(parent) {}

QString ShiftSalesDialogModel::text(const QString& key, const QVariantMap& values) const {
    return m_messages.text(key, values);
}

void ShiftSalesDialogModel::setSource(ShiftSalesSource* source) {
    if (source != m_source) {
        if (m_source) {
            // Without this a replaced source could still write its print outcomes into the notice.
            disconnect(m_source, nullptr, this, nullptr);
        }
        m_source = source;
        if (m_source) {
            connect(m_source, &ShiftSalesSource::partialReadingPrinted, this,
                    &ShiftSalesDialogModel::setNotice);
        }
        Q_EMIT sourceChanged();
    }
}

QString ShiftSalesDialogModel::currentReason() const {
    return m_current < 0 ? QString() : m_sales.rows().at(m_current).reason;
}

bool ShiftSalesDialogModel::canRetry() const {
    return m_current >= 0 && !retrying() && m_sales.rows().at(m_current).canRetry;
}

void ShiftSalesDialogModel::open() {
    // Without a source nothing is marked as opened, so open() can be called again once one is set;
    // after close() it has no effect.
    if (m_opened || m_closed || !m_source) {
        return;
    }
    m_opened = true;
    core::detach(readPage());
}

void ShiftSalesDialogModel::close() {
    // Never reset, so a closed model starts no further read or retry.
    m_closed = true;
}

QCoro::Task<> ShiftSalesDialogModel::readPage() {
    const QPointer<ShiftSalesDialogModel> self(this);
    const QPointer<ShiftSalesSource> source(m_source);
    if (!source || m_reading) {
        co_return;
    }
    m_reading = true;
    // Taken before the wait, since the source may be gone by the time the catch block logs.
    core::Logger& logger = source->logger();
    std::optional<SessionSalesPage> page;
    try {
        page = co_await source->page(m_next, m_read.isEmpty() ? kFirstPage : kPageSize);
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha ao ler as vendas do turno"), core::reasonContext(error));
    }
    if (!self || m_closed) {
        co_return;
    }
    m_reading = false;
    if (!page) {
        setNotice(text(QStringLiteral("pdv:shiftSales.readFailed")));
    }
    if (page) {
        m_next = page->next;
        QList<ShiftSaleRow> rows;
        rows.reserve(page->sales.size());
        for (const auto& sale : page->sales) {
            rows.append(shiftSaleRow(sale, m_messages, m_timeZone));
        }
        // Same order and number as the rows appended next, which keeps m_read and m_sales aligned.
        m_read += page->sales;
        m_sales.append(rows);
    }
    // Set after a failed first read too, so loaded says that the read ended, not that it
    // succeeded.
    if (!m_loaded) {
        m_loaded = true;
        Q_EMIT loadedChanged();
    }
    if (m_current < 0 && m_sales.count() > 0) {
        select(0);
    }
    // A selection that ran ahead of this page may already want the next one.
    readAheadIfNear();
}

void ShiftSalesDialogModel::readAheadIfNear() {
    // With 30 rows and the selection at 0, 0 + 40 reaches past 30, so the second page is fetched
    // at once; with 130 rows the next fetch waits until the selection reaches row 90. m_reading
    // keeps it to one read at a time, as two would start from the same position.
    if (m_next && !m_reading && !m_closed && m_current + kReadAhead >= m_sales.count()) {
        core::detach(readPage());
    }
}

void ShiftSalesDialogModel::select(int index) {
    if (index != m_current) {
        m_current = index;
        Q_EMIT currentChanged();
    }
    readAheadIfNear();
}

void ShiftSalesDialogModel::move(int step) {
    if (m_sales.count() == 0) {
        return;
    }
    // At row 25 of 30 a step of 10 gives 35 and is held at 29. The empty list has to return above,
    // because clamp needs an upper bound that is not below the lower one.
    select(std::clamp(m_current + step, 0, m_sales.count() - 1));
}

void ShiftSalesDialogModel::moveByPage(int pages) {
    // At least one row, so paging still moves if the view sets pageRows to zero.
    move(pages * std::max(1, m_pageRows));
}

void ShiftSalesDialogModel::openReceipt() {
    if (m_current < 0 || !m_receiptSaleId.isEmpty()) {
        return;
    }
    m_receiptSaleId = m_sales.rows().at(m_current).saleId;
    Q_EMIT receiptChanged();
}

void ShiftSalesDialogModel::closeReceipt() {
    if (!m_receiptSaleId.isEmpty()) {
        m_receiptSaleId.clear();
        Q_EMIT receiptChanged();
    }
}

void ShiftSalesDialogModel::setNotice(const QString& text) {
    // Signals even when the text is unchanged, so a repeated outcome is announced again.
    m_notice = text;
    Q_EMIT noticeChanged();
}

void ShiftSalesDialogModel::retry() {
    if (!canRetry() || !m_source || m_closed) {
        return;
    }
    core::detach(emitNote(m_sales.rows().at(m_current).saleId));
}

QCoro::Task<> ShiftSalesDialogModel::emitNote(QString saleId) {
    const QPointer<ShiftSalesDialogModel> self(this);
    const QPointer<ShiftSalesSource> source(m_source);
    // Finds the row by sale id. It reads the model through this, so after the wait it may run only
    // once self has been checked.
    const auto rowOf = [this, &saleId] {
        const auto& rows = m_sales.rows();
        const auto found = std::ranges::find(rows, saleId, &ShiftSaleRow::saleId);
        return static_cast<int>(found - rows.begin());
    };
    const QString number = m_sales.rows().at(rowOf()).number;
    m_sales.setRetrying(saleId);
    // canRetry and retrying are notified through currentChanged, although the selection itself
    // stays where it is.
    Q_EMIT currentChanged();
    setNotice(text(QStringLiteral("pdv:shiftSales.retry.sending"), {{"number", number}}));
    core::Logger& logger = source->logger();
    std::optional<domain::FiscalState> state;
    try {
        state = co_await source->emitNote(saleId);
    } catch (const std::exception& error) {
        logger.error(QStringLiteral("falha ao reenviar a NFC-e"), core::reasonContext(error));
    }
    if (!self || m_closed) {
        co_return;
    }
    const int row = rowOf();
    // Without a state, after an exception or an empty answer, the stored fiscal state stands and
    // the row is rebuilt from it; a note that was pending then gives the pending notice.
    if (state) {
        m_read[row].fiscal = state;
    }
    const ShiftSaleRow updated = shiftSaleRow(m_read.at(row), m_messages, m_timeZone);
    m_sales.replace(row, updated);
    m_sales.setRetrying({});
    Q_EMIT currentChanged();
    const QVariantMap values{
        {"number", number}, {"state", updated.noteText}, {"reason", updated.reason}};
    switch (updated.note) {
        case NoteState::Authorized:
            setNotice(text(QStringLiteral("pdv:shiftSales.retry.authorized"), values));
            break;
        case NoteState::Pending:
            setNotice(text(QStringLiteral("pdv:shiftSales.retry.pending"), values));
            break;
        case NoteState::Rejected:
            setNotice(text(QStringLiteral("pdv:shiftSales.retry.rejected"), values));
            break;
        default:
            setNotice(text(QStringLiteral("pdv:shiftSales.retry.done"), values));
            break;
    }
}

void ShiftSalesDialogModel::printPartialReading() {
    if (m_source && !m_closed) {
        m_source->printPartialReading();
    }
}

}  // namespace trelva::sales
