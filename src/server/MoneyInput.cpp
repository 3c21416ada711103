/*
 * Holds an amount in cents, converting typed digits to it and back to display text.
 */
#include "server/MoneyInput.h"

#include "server/Formats.h"

namespace trelva::server {

void MoneyInput::setCents(qint64 cents) {
    if (cents == m_cents) {
        return;
    }
    m_cents = cents;
    // Emitted only on a real change, after storing.
    Q_EMIT centsChanged();
}

QString MoneyInput::text() const {
    return formatAmount(m_cents);
}

QString MoneyInput::edit(const QString& typed) {
    setCents(parseMoneyDigits(typed));
    return text();
}

}  // namespace trelva::server
