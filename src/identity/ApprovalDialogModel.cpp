/*
 * Turns a supervisor's typed code and PIN into one approval request and its answer into signals
 * and texts. A submit passes the presence check, then hands the request to a coroutine that waits
 * on the access gateway while the busy flag turns further submits away. An approval leaves as a
 * signal with the supervisor's id and name; a refusal or an exception becomes the error text,
 * empties the PIN and asks for focus on it. The gateway has to be set before a submit, since
 * without one the coroutine ends at once.
 */
#include "ApprovalDialogModel.h"

#include "core/Logger.h"
#include "identity/FormRules.h"

namespace trelva::identity {

QString approvalFailureMessage(const core::MessageCatalog& messages,
                               const approval::Refused& refusal) {
    switch (refusal.reason) {
        case approval::Reason::Invalid:
            // A refusal that carries no count is shown as 0 attempts left.
            return messages.text(QStringLiteral("pdv:approval.invalid"),
                                 {{QStringLiteral("count"), refusal.attemptsLeft.value_or(0)}});
        case approval::Reason::Locked:
            return messages.text(
                QStringLiteral("pdv:approval.locked"),
                {{QStringLiteral("minutes"), waitMinutes(refusal.retryAfterMs.value_or(0))}});
        case approval::Reason::Expired:
            return messages.text(QStringLiteral("pdv:approval.expired"));
        case approval::Reason::Clock:
            return messages.text(QStringLiteral("pdv:approval.clock"));
        case approval::Reason::NoLocalCredential:
            return messages.text(QStringLiteral("pdv:approval.noLocalCredential"));
        case approval::Reason::NotAuthorized:
            return messages.text(QStringLiteral("pdv:approval.notAuthorized"));
    }
    // Reached only when the reason holds none of the listed values; the empty text then shows as
    // no error.
    return {};
}

ApprovalDialogModel::ApprovalDialogModel(QObject* parent) : QObject(parent) {}

void ApprovalDialogModel::setAccess(AccessGateway* access) {
    if (m_access != access) {
        m_access = access;
        Q_EMIT accessChanged();
    }
}

// An unknown name leaves the current kind in place and notifies nobody.
void ApprovalDialogModel::setKind(const QString& name) {
    const auto kind = approvalKindFromName(name);
    if (!kind) {
        qWarning("unknown approval kind: %s", qUtf8Printable(name));
        return;
    }
    if (*kind != m_kind) {
        m_kind = *kind;
        Q_EMIT kindChanged();
    }
}

QString ApprovalDialogModel::title() const {
    return m_messages.text(QStringLiteral("pdv:approval.title_") + approvalKindName(m_kind));
}

void ApprovalDialogModel::setOperatorCode(const QString& typed) {
    // Typing "12a" over a stored "12" stores "12" again, yet the notification must still go out so
    // that a bound field drops the "a".
    m_operatorCode = keepDigits(typed, kFieldMaxLength);
    Q_EMIT operatorCodeChanged();
}

void ApprovalDialogModel::setPin(const QString& typed) {
    m_pin = keepDigits(typed, kFieldMaxLength);
    Q_EMIT pinChanged();
}

void ApprovalDialogModel::setBusy(bool busy) {
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void ApprovalDialogModel::setErrorText(const QString& message) {
    if (m_errorText != message) {
        m_errorText = message;
        Q_EMIT errorTextChanged();
    }
}

void ApprovalDialogModel::open() {
    Q_EMIT focusRequested(QStringLiteral("code"));
}

void ApprovalDialogModel::cancel() {
    Q_EMIT cancelled();
}

void ApprovalDialogModel::submit() {
    if (m_busy) {
        return;
    }
    const QString code = m_operatorCode.trimmed();
    if (code.isEmpty() || m_pin.isEmpty()) {
        // Only presence is checked here; lengths are the credential check's business, so a
        // short PIN still counts as a failed attempt.
        setErrorText(m_messages.text(QStringLiteral("pdv:approval.fieldsRequired")));
        return;
    }
    setErrorText({});
    // The task is not awaited: the coroutine runs on by itself and owns its request by value, so
    // later edits to the fields don't reach the check under way.
    run({code, m_pin, m_kind});
}

QCoro::Task<> ApprovalDialogModel::run(ApprovalRequest request) {
    if (!m_access) {
        co_return;
    }
    const QPointer<ApprovalDialogModel> self(this);
    // A local copy, because m_access can't be read once the dialog is destroyed during the wait.
    const QPointer<AccessGateway> access(m_access);
    setBusy(true);
    std::optional<ApprovalResult> result;
    try {
        result = co_await access->approve(std::move(request));
    } catch (const std::exception& error) {
        // The secure store failed: nothing to tell the supervisor but to try again.
        if (access) {
            access->logger().error(QStringLiteral("falha ao conferir a aprovação"),
                                   core::reasonContext(error));
        }
    }
    // The caller may have closed the dialog meanwhile.
    if (!self || !access) {
        co_return;
    }
    // Cleared before any outcome is signalled, so a handler of approved finds the dialog idle.
    setBusy(false);
    if (result) {
        if (const auto* approvedBy = std::get_if<approval::Approved>(&*result)) {
            Q_EMIT approved(approvedBy->userId, approvedBy->name);
            // No member is touched after the signal, as its handler may close the dialog.
            co_return;
        }
    }
    // An empty result means the check threw.
    setErrorText(result ? approvalFailureMessage(m_messages, std::get<approval::Refused>(*result))
                        : m_messages.text(QStringLiteral("errors:INTERNAL")));
    // The code stays, so a retry needs only the PIN.
    setPin({});
    Q_EMIT focusRequested(QStringLiteral("pin"));
}

}  // namespace trelva::identity
