#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/MessageCatalog.h"
#include "sales/ShiftSales.h"

namespace trelva::sales {

// The shift's sales as the dialog's list shows them, newest first. Pages read later are
// appended as rows, so the view keeps its place; a row changes alone when its note does.
class ShiftSalesList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shift's sales dialog model")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        SaleIdRole = Qt::UserRole + 1,
        NumberRole,
        TimeRole,
        ItemCountRole,
        TotalRole,
        PaymentsRole,
        NoteTextRole,
        NoteToneRole,  // "ok", "warn", "crit" or "muted"

        ReasonRole,
        CanRetryRole,
        RetryingRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void append(const QList<ShiftSaleRow>& rows);
    void replace(int index, const ShiftSaleRow& row);
    void setRetrying(const QString& saleId);
    const QList<ShiftSaleRow>& rows() const { return m_rows; }
    const QString& retrying() const { return m_retrying; }

    int count() const { return static_cast<int>(m_rows.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    int indexOf(const QString& saleId) const;

    QList<ShiftSaleRow> m_rows;
    QString m_retrying;
};

// "Vendas do turno": the open cash session's sales, newest first, read a page at a time as the
// selection nears the end of what was read (a short first page, so that rows show at once). Arrows
// and Page Up/Down move the selection, Enter opens the sale's receipt read-only (its print is a
// copy, "2ª via"), a pending note is asked for again one at a time, a rejected one shows its
// reason, and the partial reading prints when the application gives it. Closing drops the answers
// still on their way; an emission asked for runs on in the fiscal service and is stored.
class ShiftSalesDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(
        trelva::sales::ShiftSalesSource* source READ source WRITE setSource NOTIFY sourceChanged)
    // The store's IANA zone for the sales' times.
    Q_PROPERTY(QString timeZone MEMBER m_timeZone NOTIFY timeZoneChanged)
    Q_PROPERTY(trelva::sales::ShiftSalesList* sales READ sales CONSTANT)
    // False until the first page arrived.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    // The selected sale's rejection reason; empty unless its note was rejected.
    Q_PROPERTY(QString currentReason READ currentReason NOTIFY currentChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY currentChanged)
    Q_PROPERTY(bool retrying READ retrying NOTIFY currentChanged)
    // The sale whose receipt lies over the list; empty when none.
    Q_PROPERTY(QString receiptSaleId READ receiptSaleId NOTIFY receiptChanged)
    // The outcome of the last retry, read out as it changes.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool canPrintPartialReading READ canPrintPartialReading NOTIFY sourceChanged)
    // How many rows Page Up/Down moves: what the list shows at once.
    Q_PROPERTY(int pageRows MEMBER m_pageRows NOTIFY pageRowsChanged)

public:
    // Rows read first: a few screens, so that the list shows soon whatever the session holds.
    // Then kPageSize at a time, the next page once the selection is within kReadAhead rows of
    // the last row read (at once after the first, which is shorter than that).
    static constexpr int kFirstPage = 30;
    static constexpr int kPageSize = 100;
    static constexpr int kReadAhead = 40;

    explicit ShiftSalesDialogModel(QObject* parent = nullptr);

    ShiftSalesSource* source() const { return m_source; }
    void setSource(ShiftSalesSource* source);
    ShiftSalesList* sales() { return &m_sales; }
    bool loaded() const { return m_loaded; }
    int currentIndex() const { return m_current; }
    QString currentReason() const;
    bool canRetry() const;
    bool retrying() const { return !m_sales.retrying().isEmpty(); }
    const QString& receiptSaleId() const { return m_receiptSaleId; }
    const QString& notice() const { return m_notice; }
    bool canPrintPartialReading() const { return m_source && m_source->hasPartialReading(); }
    bool hasMore() const { return m_next.has_value(); }
    bool isClosed() const { return m_closed; }

    // Reads the first page; once per dialog.
    Q_INVOKABLE void open();
    // Esc: answers still on their way are dropped.
    Q_INVOKABLE void close();
    // Arrows (±1) and Page Up/Down (±pageRows), held within the rows read.
    Q_INVOKABLE void move(int step);
    Q_INVOKABLE void moveByPage(int pages);
    // Enter: the selected sale's receipt over the list.
    Q_INVOKABLE void openReceipt();
    Q_INVOKABLE void closeReceipt();
    // Asks again for the selected sale's pending note; one at a time.
    Q_INVOKABLE void retry();
    // The partial reading's print; nothing without one.
    Q_INVOKABLE void printPartialReading();

Q_SIGNALS:
    void sourceChanged();
    void timeZoneChanged();
    void loadedChanged();
    void currentChanged();
    void receiptChanged();
    void noticeChanged();
    void pageRowsChanged();

private:
    QCoro::Task<> readPage();
    QCoro::Task<> emitNote(QString saleId);
    void readAheadIfNear();
    void select(int index);
    void setNotice(const QString& text);
    QString text(const QString& key, const QVariantMap& values = {}) const;

    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QPointer<ShiftSalesSource> m_source;
    QString m_timeZone;
    ShiftSalesList m_sales{this};  // parented, so QML never takes it over
    QList<SessionSale> m_read;     // what the rows were made from, by row
    std::optional<storage::LedgerPosition> m_next;
    bool m_opened = false;
    bool m_closed = false;
    bool m_loaded = false;
    bool m_reading = false;
    int m_current = -1;
    int m_pageRows = 10;
    QString m_receiptSaleId;
    QString m_notice;
};

}  // namespace trelva::sales
