/*
 * Takes a pairing attempt from typed text to a visible result. The setters cut and keep what is
 * typed and signal it back to the view; submit() copies the three values into run(), a coroutine
 * that checks them locally, awaits AccessGateway::pair() and then publishes the outcome. Local and
 * remote failures both pass through pairingFailureMessage(), so they reach errorText in the same
 * form. m_busy keeps two submissions apart, and the steps after the wait depend on this object
 * still existing.
 */
#include "PairingScreenModel.h"

#include <QStringList>

#include "core/Logger.h"
#include "domain/Formats.h"
#include "identity/FormRules.h"
#include "server/ServerAddress.h"

namespace trelva::identity {

namespace {

QString fieldMessage(const core::MessageCatalog& messages, PairingField field) {
    switch (field) {
        case PairingField::Code:
            return messages.text(QStringLiteral("pdv:pairing.errors.code"));
        case PairingField::Name:
            return messages.text(QStringLiteral("pdv:pairing.errors.name"));
        case PairingField::ServerUrl:
            return messages.text(QStringLiteral("pdv:pairing.errors.serverUrl"));
    }
    return {};
}

}  // namespace

// Success matches no branch and gives an empty string, which clears errorText in run(). Several
// field messages are joined by one space in list order: a failing Code and Name give the code
// text, then the name text.
QString pairingFailureMessage(const core::MessageCatalog& catalog, const PairingResult& result) {
    if (const auto* failure = std::get_if<pairing::ValidationFailure>(&result)) {
        QStringList messages;
        for (const auto field : failure->fields) {
            messages.append(fieldMessage(catalog, field));
        }
        return messages.join(QLatin1Char(' '));
    }
    if (const auto* failure = std::get_if<pairing::ApiFailure>(&result)) {
        return errorCodeMessage(catalog, failure->code);
    }
    if (std::holds_alternative<pairing::NetworkFailure>(result)) {
        return catalog.text(QStringLiteral("errors:NETWORK"));
    }
    return {};
}

PairingScreenModel::PairingScreenModel(QObject* parent) : QObject(parent) {}

void PairingScreenModel::setAccess(AccessGateway* access) {
    if (m_access == access) {
        return;
    }
    m_access = access;
    // The gateway's address is only a prefill: once setServerUrl() has run, a gateway assigned
    // later no longer replaces the user's text.
    if (m_access && !m_serverEdited) {
        m_serverUrl = m_access->serverUrl();
        Q_EMIT serverUrlChanged();
    }
    Q_EMIT accessChanged();
}

void PairingScreenModel::setNotice(const QString& notice) {
    if (m_notice != notice) {
        m_notice = notice;
        Q_EMIT noticeChanged();
    }
}

QString PairingScreenModel::noticeText() const {
    if (m_notice.isEmpty()) {
        return {};
    }
    // Any non-empty notice other than "not_recognized" gets the revoked text.
    return m_messages.text(m_notice == QLatin1String("not_recognized")
                               ? QStringLiteral("errors:DEVICE_NOT_RECOGNIZED")
                               : QStringLiteral("errors:DEVICE_REVOKED"));
}

void PairingScreenModel::setCode(const QString& typed) {
    // Masking comes first, so the limit of 9 counts masked characters, not typed ones.
    m_code = domain::maskPairingCode(typed).left(kCodeMaxLength);
    Q_EMIT codeChanged();
}

void PairingScreenModel::setName(const QString& typed) {
    // Notifies even when the cut leaves the value as it was, so a field showing a 61st character
    // can return to the 60 kept.
    m_name = typed.left(kNameMaxLength);
    Q_EMIT nameChanged();
}

void PairingScreenModel::setServerUrl(const QString& typed) {
    m_serverEdited = true;
    m_serverUrl = typed.left(kServerMaxLength);
    Q_EMIT serverUrlChanged();
}

void PairingScreenModel::setBusy(bool busy) {
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void PairingScreenModel::setErrorText(const QString& message) {
    if (m_errorText != message) {
        m_errorText = message;
        Q_EMIT errorTextChanged();
    }
}

void PairingScreenModel::open() {
    Q_EMIT focusRequested(QStringLiteral("code"));
}

void PairingScreenModel::codeAccepted() {
    Q_EMIT focusRequested(QStringLiteral("name"));
}

void PairingScreenModel::submit() {
    if (m_busy) {
        return;
    }
    // setErrorText() is silent for equal text, so clearing first makes a repeated failure signal
    // again.
    setErrorText({});
    // QCoro starts a task at once, so a valid attempt has set m_busy before submit() returns. The
    // address is passed even when empty, so checkPairingInput() checks it each time.
    run({m_code, m_name, m_serverUrl});
}

QCoro::Task<> PairingScreenModel::run(PairingInput input) {
    // Checked here too, so the screen answers at once and needs no server for it.
    const auto checked = checkPairingInput(input);
    if (const auto* fields = std::get_if<QList<PairingField>>(&checked)) {
        setErrorText(pairingFailureMessage(m_messages, pairing::ValidationFailure{*fields}));
        co_return;
    }
    if (!m_access) {
        co_return;
    }
    const QPointer<PairingScreenModel> self(this);
    // Kept apart from m_access, which setAccess() may change during the wait; it turns null if the
    // gateway is destroyed.
    const QPointer<AccessGateway> access(m_access);
    // A copy shares the texts and outlives the wait, whatever happens to this screen.
    const core::MessageCatalog messages = m_messages;
    setBusy(true);
    QString message;
    try {
        // The gateway gets the input as typed; the normalised values in checked only decide
        // whether to go on.
        message = pairingFailureMessage(messages, co_await access->pair(std::move(input)));
    } catch (const std::exception& error) {
        // Neither the server nor the network: the secure store or the database refused.
        message = messages.text(QStringLiteral("errors:INTERNAL"));
        if (access) {
            access->logger().error(QStringLiteral("falha ao parear o caixa"),
                                   core::reasonContext(error));
        }
    }
    // A successful pairing changes the phase, which may already have closed this screen.
    if (!self) {
        co_return;
    }
    setBusy(false);
    setErrorText(message);
}

}  // namespace trelva::identity
