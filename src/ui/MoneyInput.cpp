/*
 * Keeps the amount only as cents: an edit is parsed into them and the text is formatted from them.
 */
#include "ui/MoneyInput.h"

#include "domain/Formats.h"

namespace trelva::ui {

void MoneyInput::setCents(qint64 cents) {
    if (cents == m_cents) {
        return;
    }
    m_cents = cents;
    Q_EMIT centsChanged();
}

QString MoneyInput::text() const {
    return domain::formatAmount(m_cents);
}

QString MoneyInput::edit(const QString& typed) {
    setCents(domain::parseMoneyDigits(typed));
    // Returned even when the cents did not change, so the field can replace what was typed.
    return text();
}

}  // namespace trelva::ui
