/*
 * Feeds the cart's lines to a Qt view as rows of formatted text. setLines compares the new list
 * with the held one and signals the smallest change it recognises: one row inserted, nothing, or a
 * full reset. data then formats a line's values on each request, so no formatted text is stored
 * that could grow stale.
 */
#include "SaleItemsModel.h"

#include <QStringList>

#include "domain/Formats.h"

namespace trelva::sales {

SaleItemsModel::SaleItemsModel(const core::MessageCatalog& messages, QObject* parent)
    : QAbstractListModel(parent), m_messages(messages) {}

void SaleItemsModel::setLines(const QList<CartLine>& lines) {
    // The size test comes first, so std::equal cannot read past the end of lines. Going from A, B
    // to A, B, C inserts row 2; going to A, C, B resets.
    const bool appendedOne = lines.size() == m_lines.size() + 1 &&
                             std::equal(m_lines.cbegin(), m_lines.cend(), lines.cbegin());
    if (appendedOne) {
        const int row = static_cast<int>(m_lines.size());
        beginInsertRows({}, row, row);
        m_lines = lines;
        endInsertRows();
        Q_EMIT countChanged();
        return;
    }
    // An equal list must not reset, which would cost the view its scroll position and delegates
    // for nothing.
    if (lines == m_lines)
        return;
    beginResetModel();
    m_lines = lines;
    endResetModel();
    Q_EMIT countChanged();
}

int SaleItemsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant SaleItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const CartLine& line = m_lines.at(index.row());
    switch (role) {
        case LineIdRole:
            return line.lineId;
        case PositionRole:
            return index.row() + 1;
        case NameRole:
            return line.name;
        case NoteRole:
            return noteOf(line);
        case QuantityRole:
            return formatQuantity(line.quantity);
        case UnitPriceRole:
            return domain::formatMoney(line.unitPriceCents);
        case TotalRole:
            return domain::formatMoney(lineTotalCents(line));
        default:
            return {};
    }
}

QHash<int, QByteArray> SaleItemsModel::roleNames() const {
    return {{LineIdRole, "lineId"}, {PositionRole, "position"}, {NameRole, "name"},
            {NoteRole, "note"},     {QuantityRole, "quantity"}, {UnitPriceRole, "unitPrice"},
            {TotalRole, "total"}};
}

QString SaleItemsModel::noteOf(const CartLine& line) const {
    QStringList parts;
    if (line.doseMl)
        parts << m_messages.text(QStringLiteral("pdv:sale.doseNote"),
                                 {{QStringLiteral("volume"), *line.doseMl}});
    parts << line.code.value_or(line.sku);
    if (line.packFactor > 1)
        parts << m_messages.text(QStringLiteral("pdv:sale.packNote"),
                                 {{QStringLiteral("count"), line.packFactor}});
    return parts.join(QStringLiteral(" · "));
}

}  // namespace trelva::sales
