/*
 * Holds the typed CPF in masked form and, on submit, either stores the parsed result as the answer
 * and emits answered, or shows an error and leaves the earlier answer untouched.
 */
#include "CustomerDialogModel.h"

#include "domain/Formats.h"
#include "sales/Cart.h"

namespace trelva::sales {

QString customerNotice(const core::MessageCatalog& messages, const std::optional<QString>& cpf) {
    return cpf ? messages.text(QStringLiteral("pdv:sale.customerSet"),
                               {{QStringLiteral("cpf"), maskCpf(*cpf)}})
               : messages.text(QStringLiteral("pdv:sale.customerCleared"));
}

CustomerDialogModel::CustomerDialogModel(QObject* parent) : QObject(parent) {}

void CustomerDialogModel::start(const std::optional<QString>& cpf) {
    setCpfText(cpf.value_or(QString()));
    setErrorText({});
}

void CustomerDialogModel::setCpfText(const QString& typed) {
    m_cpfText = domain::maskCpfInput(typed);
    // Always told, so that the field shows the masked text even when it did not change.
    Q_EMIT cpfTextChanged();
    // An edit withdraws the error of the last submit, since that error spoke of the old text.
    setErrorText({});
}

void CustomerDialogModel::setErrorText(const QString& text) {
    if (text != m_errorText) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
}

void CustomerDialogModel::submit() {
    const auto parsed = parseCustomerCpf(m_cpfText);
    if (!parsed) {
        setErrorText(m_messages.text(QStringLiteral("pdv:customer.invalid")));
        return;
    }
    // parsed tells whether the text was acceptable; its cpf may still be none, for a sale without
    // one.
    m_answer = parsed->cpf;
    Q_EMIT answered();
}

}  // namespace trelva::sales
