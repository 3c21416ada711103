#include "PairingScreenModel.h"

#include <QStringList>

#include "app/AppServices.h"
#include "app/Logger.h"
#include "identity/FormRules.h"
#include "server/Formats.h"
#include "server/ServerAddress.h"

namespace trelva::identity {

namespace {

QString fieldMessage(PairingField field) {
    switch (field) {
        case PairingField::Code:
            return catalogText(QStringLiteral("pdv:pairing.errors.code"));
        case PairingField::Name:
            return catalogText(QStringLiteral("pdv:pairing.errors.name"));
        case PairingField::ServerUrl:
            return catalogText(QStringLiteral("pdv:pairing.errors.serverUrl"));
    }
    return {};
}

}  // namespace

QString pairingFailureMessage(const PairingResult& result) {
    if (const auto* failure = std::get_if<pairing::ValidationFailure>(&result)) {
        QStringList messages;
        for (const auto field : failure->fields) {
            messages.append(fieldMessage(field));
        }
        return messages.join(QLatin1Char(' '));
    }
    if (const auto* failure = std::get_if<pairing::ApiFailure>(&result)) {
        return errorCodeMessage(failure->code);
    }
    if (std::holds_alternative<pairing::NetworkFailure>(result)) {
        return catalogText(QStringLiteral("errors:NETWORK"));
    }
    return {};
}

PairingScreenModel::PairingScreenModel(QObject* parent) : QObject(parent) {}

void PairingScreenModel::setMachine(app::AppStateMachine* machine) {
    if (m_machine == machine) {
        return;
    }
    m_machine = machine;
    if (m_machine && !m_serverEdited) {
        m_serverUrl = m_machine->services().server->url();
        Q_EMIT serverUrlChanged();
    }
    Q_EMIT machineChanged();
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
    return catalogText(m_notice == QLatin1String("not_recognized")
                           ? QStringLiteral("errors:DEVICE_NOT_RECOGNIZED")
                           : QStringLiteral("errors:DEVICE_REVOKED"));
}

void PairingScreenModel::setCode(const QString& typed) {
    m_code = server::maskPairingCode(typed).left(kCodeMaxLength);
    Q_EMIT codeChanged();
}

void PairingScreenModel::setName(const QString& typed) {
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
    setErrorText({});
    run({m_code, m_name, m_serverUrl});
}

QCoro::Task<> PairingScreenModel::run(PairingInput input) {
    // Checked here too, so the screen answers at once and needs no server for it.
    const auto checked = checkPairingInput(input);
    if (const auto* fields = std::get_if<QList<PairingField>>(&checked)) {
        setErrorText(pairingFailureMessage(pairing::ValidationFailure{*fields}));
        co_return;
    }
    if (!m_machine) {
        co_return;
    }
    const QPointer<PairingScreenModel> self(this);
    const QPointer<app::AppStateMachine> machine(m_machine);
    setBusy(true);
    QString message;
    try {
        message = pairingFailureMessage(co_await machine->pair(std::move(input)));
    } catch (const std::exception& error) {
        // Neither the server nor the network: the secure store or the database refused.
        message = catalogText(QStringLiteral("errors:INTERNAL"));
        if (machine) {
            machine->services().logger->error(QStringLiteral("falha ao parear o caixa"),
                                              app::reasonContext(error));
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
