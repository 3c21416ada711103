/*
 * Carries a cash movement from the typed form to the desk's open session. submit checks the form
 * and asks the cash service whether a supervisor is needed: if not, it goes straight to record,
 * otherwise it opens the approval state and approve later calls record with the supervisor's id.
 * m_busy and m_approvalOpen gate these entry points, so a second submit or approve is ignored
 * while a write is under way. record ends either with the recorded signal or with the form back
 * and an error text.
 */
#include "MovementDialogModel.h"

#include "cash/CashOpeningModel.h"
#include "cash/CashSessionService.h"
#include "core/Logger.h"
#include "domain/Formats.h"
#include "domain/SalesError.h"

namespace trelva::cash {

using domain::CashMovementType;

MovementDialogModel::MovementDialogModel(QObject* parent) : QObject(parent) {}

void MovementDialogModel::setDesk(CashDesk* desk) {
    if (desk != m_desk) {
        m_desk = desk;
        Q_EMIT deskChanged();
    }
}

QString MovementDialogModel::type() const {
    return domain::enumName(m_type);
}

// A name that parses to no movement type is ignored and the current type stays.
void MovementDialogModel::setType(const QString& type) {
    const auto parsed = domain::parseEnum<CashMovementType>(type);
    if (parsed && *parsed != m_type) {
        m_type = *parsed;
        Q_EMIT typeChanged();
    }
}

void MovementDialogModel::setAmountCents(qint64 cents) {
    if (cents != m_amountCents) {
        m_amountCents = cents;
        Q_EMIT amountCentsChanged();
        setErrorText({});
    }
}

// Cuts the text to kMaxReasonLength before comparing and storing it, so a pasted reason of 250
// characters is kept as its first 200.
void MovementDialogModel::setReason(const QString& reason) {
    const QString kept = reason.left(kMaxReasonLength);
    if (kept != m_reason) {
        m_reason = kept;
        Q_EMIT reasonChanged();
        setErrorText({});
    }
}

void MovementDialogModel::submit() {
    if (m_busy || m_approvalOpen || !m_desk || !m_desk->session()) {
        return;
    }
    // Accepts 1 up to and including kMaxAmountCents; an untouched form holds 0 and is refused
    // here.
    if (m_amountCents <= 0 || m_amountCents > kMaxAmountCents) {
        setErrorText(m_messages.text(QStringLiteral("pdv:movement.invalidAmount")));
        return;
    }
    if (m_reason.trimmed().isEmpty()) {
        setErrorText(m_messages.text(QStringLiteral("pdv:movement.reasonRequired")));
        return;
    }
    const auto needed = m_desk->cash().movementApprovalReason(
        m_type, m_amountCents, m_desk->terminal().cashOperator.permissions);
    // Nothing is written yet: the form's fields stay as they are and record reads them once
    // approve is called.
    if (needed) {
        setApproval(true, approvalDetailFor(*needed == MovementApprovalReason::Limit));
        return;
    }
    record(std::nullopt);
}

void MovementDialogModel::cancel() {
    if (!m_busy) {
        Q_EMIT cancelled();
    }
}

QString MovementDialogModel::approvalDetailFor(bool overLimit) const {
    if (overLimit) {
        return m_messages.text(
            QStringLiteral("pdv:movement.needsApproval"),
            {{QStringLiteral("limit"), domain::formatMoney(m_desk->withdrawalAlertCents())}});
    }
    // The key ends in the type's name, as in "pdv:movement.noPermission_withdrawal", so each type
    // needs its own catalogue entry.
    return m_messages.text(QStringLiteral("pdv:movement.noPermission_") + type());
}

void MovementDialogModel::approve(const QString& userId, const QString& name) {
    // record runs up to its first wait inside this call and sets m_busy on the way, so a repeated
    // approval finds it set and records nothing more.
    if (m_approvalOpen && !m_busy) {
        record(userId, name);
    }
}

void MovementDialogModel::cancelApproval() {
    if (m_approvalOpen && !m_busy) {
        setApproval(false, {});
        Q_EMIT cancelled();
    }
}

// Takes its arguments by value because they must live in the coroutine across the wait, after the
// caller's references are gone.
QCoro::Task<> MovementDialogModel::record(std::optional<QString> approvedBy, QString approverName) {
    const QPointer<MovementDialogModel> self(this);
    const QPointer<CashDesk> desk(m_desk);
    MovementRequest request{.deviceId = desk->terminal().deviceId,
                            .cashSessionId = desk->session()->id,
                            .type = m_type,
                            .amountCents = m_amountCents,
                            .reason = m_reason.trimmed(),
                            .byOperator = desk->terminal().cashOperator,
                            .approvedBy = std::move(approvedBy),
                            .approverName = std::move(approverName)};
    setBusy(true);
    desk->beginWrite();
    QString failureKey;
    try {
        co_await desk->cash().addMovement(std::move(request));
    } catch (const std::exception& error) {
        failureKey = domain::salesErrorMessageKey(error);
        if (desk) {
            desk->logger().error(QStringLiteral("falha ao registrar a movimentação do caixa"),
                                 core::reasonContext(error));
        }
    }
    // The desk's write is ended before looking at the dialog, so beginWrite is matched even when
    // the dialog was destroyed during the wait. The drawer opens only after a successful write.
    if (desk) {
        desk->endWrite();
        if (failureKey.isEmpty()) {
            desk->openDrawer();
        }
    }
    // From here on members are used, which a destroyed dialog no longer has.
    if (!self || !desk) {
        co_return;
    }
    setBusy(false);
    // Closed on success and on refusal alike; after a refusal this is what puts the form back in
    // view for the error text.
    setApproval(false, {});
    if (!failureKey.isEmpty()) {
        setErrorText(m_messages.text(failureKey));
        co_return;
    }
    Q_EMIT recorded(
        m_messages.text(QStringLiteral("pdv:sale.movementDone_") + type(),
                        {{QStringLiteral("amount"), domain::formatMoney(m_amountCents)}}));
}

void MovementDialogModel::setApproval(bool open, const QString& detail) {
    // Both properties share one signal, so a change of either must emit it.
    if (open != m_approvalOpen || detail != m_approvalDetail) {
        m_approvalOpen = open;
        m_approvalDetail = detail;
        Q_EMIT approvalChanged();
    }
}

void MovementDialogModel::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void MovementDialogModel::setErrorText(const QString& text) {
    if (text != m_errorText) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
}

}  // namespace trelva::cash
