#pragma once

#include <qqmlregistration.h>

#include <QAbstractListModel>
#include <QList>

#include "core/MessageCatalog.h"
#include "sales/Cart.h"

namespace trelva::sales {

// The cart's lines as the sale screen's items table shows them. A line added at the end is
// inserted as one row, so the view keeps its other rows; anything else resets the rows.
class SaleItemsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sale screen model")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        LineIdRole = Qt::UserRole + 1,
        PositionRole,
        NameRole,
        NoteRole,
        QuantityRole,
        UnitPriceRole,
        TotalRole,
    };

    explicit SaleItemsModel(const core::MessageCatalog& messages, QObject* parent = nullptr);

    void setLines(const QList<CartLine>& lines);
    const QList<CartLine>& lines() const { return m_lines; }

    int count() const { return static_cast<int>(m_lines.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "Dose 50 ml · 7891234567895 · embalagem com 12 un": dose, code or else SKU, pack.
    QString noteOf(const CartLine& line) const;

Q_SIGNALS:
    void countChanged();

private:
    const core::MessageCatalog& m_messages;
    QList<CartLine> m_lines;
};

}  // namespace trelva::sales
