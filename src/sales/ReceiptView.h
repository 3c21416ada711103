#pragma once

#include <QList>
#include <QString>

namespace trelva::sales {

// A row of the items table, formatted.
struct ReceiptItemRow {
    QString name;
    QString quantity;
    QString unitPrice;
    QString total;
    bool operator==(const ReceiptItemRow&) const = default;
};

// A row of the sums: subtotal, discount, total, one per payment, change.
struct ReceiptSumRow {
    QString label;
    QString amount;
    bool operator==(const ReceiptSumRow&) const = default;
};

// The receipt as shown, every text formatted; the fiscal blocks' conditions apart from the
// emission in progress, which only the dialog knows.
struct ReceiptView {
    QString storeName;
    QString saleLine;      // "Venda nº 000.007 · 15/12/2026 10:03"
    QString terminalLine;  // "Caixa 01 · Operador: Ana"
    QString copyLine;      // "2ª via" on a receipt printed again; empty on the first
    QList<ReceiptItemRow> items;
    QList<ReceiptSumRow> sums;
    QString cpfLine;  // empty without a CPF

    bool contingency = false;
    // "Transmitir até 16/12 às 10:03" while a contingency note waits; empty otherwise.
    QString deadlineLine;
    bool authorized = false;
    QString documentLine;        // "NFC-e nº 7 · série 1"
    QString accessKey;           // grouped
    QString protocolLine;        // empty without a protocol
    QString qrCodeUrl;           // empty without an address
    QString rejectedLine;        // empty unless rejected
    bool pendingNormal = false;  // normal mode, still pending

    bool operator==(const ReceiptView&) const = default;
};

}  // namespace trelva::sales
