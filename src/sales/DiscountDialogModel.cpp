/*
 * Lets a sale discount be entered as an amount or as a percentage and turns the entry into a
 * single answer on submit. start fills the fields from the current discount; both values are kept
 * side by side, so switching the kind loses neither, and submit reads just the one that m_percent
 * selects. answered is emitted once the answer is stored, while a refused entry sets the error
 * text and keeps the earlier answer.
 */
#include "DiscountDialogModel.h"

#include "domain/Formats.h"

namespace trelva::sales {

namespace {

// 1250 basis points → "12,5"; as the operator would type it.
QString percentInputOf(qint64 basisPoints) {
    // Whole percents come first, then two padded digits: 1205 gives "12,05", which without the
    // padding would read "12,5". 1250 gives "12,50" and loses its zero; one chop is enough,
    // because a remainder of 00 does not enter the branch.
    QString text = QString::number(basisPoints / 100);
    if (const qint64 hundredths = basisPoints % 100; hundredths != 0) {
        text += u',' + QStringLiteral("%1").arg(hundredths, 2, 10, QChar(u'0'));
        if (text.endsWith(u'0')) {
            text.chop(1);
        }
    }
    return text;
}

}  // namespace

DiscountDialogModel::DiscountDialogModel(QObject* parent) : QObject(parent) {}

void DiscountDialogModel::start(const std::optional<SaleDiscount>& current, qint64 subtotalCents) {
    setSubtotalCents(subtotalCents);
    // At most one of these pointers is set; with no discount both are null and the dialog opens on
    // an amount of 0.
    const auto* amount = current ? std::get_if<AmountDiscount>(&*current) : nullptr;
    const auto* percent = current ? std::get_if<PercentDiscount>(&*current) : nullptr;
    setKind(percent ? QStringLiteral("percent") : QStringLiteral("amount"));
    setAmountCents(amount ? amount->cents : 0);
    setPercentText(percent ? percentInputOf(percent->basisPoints) : QString());
    setErrorText({});
}

void DiscountDialogModel::setSubtotalCents(qint64 cents) {
    if (cents != m_subtotalCents) {
        m_subtotalCents = cents;
        Q_EMIT subtotalCentsChanged();
    }
}

QString DiscountDialogModel::subtotalLine() const {
    return m_messages.text(QStringLiteral("pdv:sale.totalLabel")) + QStringLiteral(": ") +
           domain::formatMoney(m_subtotalCents);
}

QString DiscountDialogModel::kind() const {
    return m_percent ? QStringLiteral("percent") : QStringLiteral("amount");
}

void DiscountDialogModel::setKind(const QString& kind) {
    // Text other than "percent" selects amount.
    const bool percent = kind == QLatin1String("percent");
    if (percent != m_percent) {
        m_percent = percent;
        Q_EMIT kindChanged();
        setErrorText({});
    }
}

void DiscountDialogModel::setAmountCents(qint64 cents) {
    if (cents != m_amountCents) {
        m_amountCents = cents;
        Q_EMIT amountCentsChanged();
        setErrorText({});
    }
}

void DiscountDialogModel::setPercentText(const QString& typed) {
    m_percentText = domain::maskPercentInput(typed);
    // Always told, so that the field shows the kept text even when it did not change.
    Q_EMIT percentTextChanged();
    setErrorText({});
}

void DiscountDialogModel::setErrorText(const QString& text) {
    if (text != m_errorText) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
}

void DiscountDialogModel::submit() {
    if (m_percent) {
        if (m_percentText.trimmed().isEmpty()) {
            m_answer.reset();
        } else if (const auto basisPoints = parsePercent(m_percentText + u'%')) {
            m_answer = PercentDiscount{*basisPoints};
        } else {
            setErrorText(m_messages.text(QStringLiteral("pdv:discount.invalid")));
            return;
        }
    } else if (m_amountCents == 0) {
        m_answer.reset();
    } else if (m_amountCents > m_subtotalCents) {
        // An amount equal to the subtotal passes: with 5000 centavos, 5000 is accepted and 5001
        // refused.
        setErrorText(m_messages.text(QStringLiteral("pdv:discount.tooLarge")));
        return;
    } else {
        m_answer = AmountDiscount{m_amountCents};
    }
    Q_EMIT answered();
}

}  // namespace trelva::sales
