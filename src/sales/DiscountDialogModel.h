#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "core/MessageCatalog.h"
#include "sales/Cart.h"

namespace trelva::sales {

// The sale discount dialog (F5): an amount in centavos or a percentage, checked on submit.
// Gives back a discount, or none to remove it; input errors stay in the dialog.
class DiscountDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The cart's subtotal before the sale discount.
    Q_PROPERTY(
        qint64 subtotalCents READ subtotalCents WRITE setSubtotalCents NOTIFY subtotalCentsChanged)
    Q_PROPERTY(QString subtotalLine READ subtotalLine NOTIFY subtotalCentsChanged)
    // "amount" or "percent".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(qint64 amountCents READ amountCents WRITE setAmountCents NOTIFY amountCentsChanged)
    // Kept to the percent input rule on every change.
    Q_PROPERTY(QString percentText READ percentText WRITE setPercentText NOTIFY percentTextChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit DiscountDialogModel(QObject* parent = nullptr);

    // Starts from the cart's current discount: its kind and value, amount when there is none.
    void start(const std::optional<SaleDiscount>& current, qint64 subtotalCents);

    qint64 subtotalCents() const { return m_subtotalCents; }
    void setSubtotalCents(qint64 cents);
    QString subtotalLine() const;
    QString kind() const;
    void setKind(const QString& kind);
    qint64 amountCents() const { return m_amountCents; }
    void setAmountCents(qint64 cents);
    const QString& percentText() const { return m_percentText; }
    void setPercentText(const QString& typed);
    const QString& errorText() const { return m_errorText; }

    // What the last accepted submit gave back: a discount, or none to remove it.
    const std::optional<SaleDiscount>& answer() const { return m_answer; }

    Q_INVOKABLE void submit();

Q_SIGNALS:
    void subtotalCentsChanged();
    void kindChanged();
    void amountCentsChanged();
    void percentTextChanged();
    void errorTextChanged();
    // A valid answer (see answer()); the caller applies it.
    void answered();

private:
    void setErrorText(const QString& text);

    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    qint64 m_subtotalCents = 0;
    bool m_percent = false;
    qint64 m_amountCents = 0;
    QString m_percentText;
    QString m_errorText;
    std::optional<SaleDiscount> m_answer;
};

}  // namespace trelva::sales
