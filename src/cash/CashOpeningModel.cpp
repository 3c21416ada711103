/*
 * Turns the operator's opening float into an open cash session. submit checks the amount and
 * starts a coroutine that asks the desk's cash service for the session, puts it on the desk and
 * then emits opened. The busy flag lets one request run at a time, and a failure leaves only an
 * error text, so the operator can submit again.
 */
#include "CashOpeningModel.h"

#include "cash/CashSessionService.h"
#include "core/Logger.h"

namespace trelva::cash {

CashOpeningModel::CashOpeningModel(QObject* parent) : QObject(parent) {}

void CashOpeningModel::setDesk(CashDesk* desk) {
    if (desk != m_desk) {
        m_desk = desk;
        Q_EMIT deskChanged();
    }
}

void CashOpeningModel::setAmountCents(qint64 cents) {
    if (cents != m_amountCents) {
        m_amountCents = cents;
        Q_EMIT amountCentsChanged();
    }
    // Runs even when the amount did not change, so any entry clears the last failure.
    setErrorText({});
}

void CashOpeningModel::submit() {
    if (m_busy || !m_desk) {
        return;
    }
    // Zero passes, for a drawer that starts empty.
    if (m_amountCents < 0 || m_amountCents > kMaxAmountCents) {
        setErrorText(m_messages.text(QStringLiteral("pdv:cash.open.invalid")));
        return;
    }
    openSession(m_amountCents);
}

QCoro::Task<> CashOpeningModel::openSession(qint64 amountCents) {
    // Either object may be destroyed during the await below; the guarded pointers then read null.
    const QPointer<CashOpeningModel> self(this);
    const QPointer<CashDesk> desk(m_desk);
    setBusy(true);
    setErrorText({});
    desk->beginWrite();
    std::optional<CashSession> session;
    try {
        const CashDesk::Terminal& terminal = desk->terminal();
        session = co_await desk->cash().open(terminal.deviceId, terminal.cashOperator, amountCents);
    } catch (const std::exception& error) {
        // Nothing was written: the operator tries again.
        if (desk) {
            desk->logger().error(QStringLiteral("falha ao abrir o caixa"),
                                 core::reasonContext(error));
        }
    }
    if (desk) {
        desk->endWrite();
    }
    // The screen may have gone (a logout) while the drawer was being opened.
    if (!self || !desk) {
        co_return;
    }
    setBusy(false);
    if (!session) {
        setErrorText(m_messages.text(QStringLiteral("pdv:cash.open.failed")));
        co_return;
    }
    // The session is set before opened is emitted, so its listeners find it on the desk.
    desk->setSession(std::move(session));
    Q_EMIT opened();
}

void CashOpeningModel::setBusy(bool busy) {
    if (busy != m_busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void CashOpeningModel::setErrorText(const QString& text) {
    if (text != m_errorText) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
}

}  // namespace trelva::cash
