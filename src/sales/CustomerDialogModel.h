#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "core/MessageCatalog.h"

namespace trelva::sales {

// The customer CPF dialog (F6): the CPF kept to its mask while typed, checked on submit.
// Gives back an 11-digit CPF, or none to sell without one.
class CustomerDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // "000.000.000-00" as far as typed.
    Q_PROPERTY(QString cpfText READ cpfText WRITE setCpfText NOTIFY cpfTextChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit CustomerDialogModel(QObject* parent = nullptr);

    // Starts from the cart's CPF.
    void start(const std::optional<QString>& cpf);

    const QString& cpfText() const { return m_cpfText; }
    void setCpfText(const QString& typed);
    const QString& errorText() const { return m_errorText; }
    const std::optional<QString>& answer() const { return m_answer; }

    Q_INVOKABLE void submit();

Q_SIGNALS:
    void cpfTextChanged();
    void errorTextChanged();
    // A valid answer (see answer()); the caller sets it on the cart.
    void answered();

private:
    void setErrorText(const QString& text);

    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QString m_cpfText;
    QString m_errorText;
    std::optional<QString> m_answer;
};

// "CPF ***.***.***-25 na nota." or "Venda sem CPF na nota.", after the cart took the answer.
QString customerNotice(const core::MessageCatalog& messages, const std::optional<QString>& cpf);

}  // namespace trelva::sales
