/*
 * Simulates the payment devices in memory: the card terminal records each charge and answers from
 * a queue, or approves when the queue is empty, and the Pix provider builds a charge from a new
 * id, the amount and the clock. Neither waits on anything before it answers.
 */
#include "sales/SimulatedPaymentDevices.h"

#include "core/Clock.h"
#include "core/IdFactory.h"

namespace trelva::sales {

QLatin1StringView cardRefusalCode(CardRefusalReason reason) {
    return domain::enumName(reason);
}

QString SimulatedCardTerminal::name() const {
    return QStringLiteral("TEF simulado");
}

QCoro::Task<CardChargeAnswer> SimulatedCardTerminal::charge(qint64 amountCents,
                                                            domain::PaymentMethod method,
                                                            QString reference) {
    m_requests.append(
        Request{.amountCents = amountCents, .method = method, .reference = reference});
    co_return nextAnswer(method);
}

void SimulatedCardTerminal::enqueue(CardChargeAnswer answer) {
    m_queued.append(std::move(answer));
}

CardChargeAnswer SimulatedCardTerminal::nextAnswer(domain::PaymentMethod method) {
    // Queued answers go out in the order they were added and leave the approval counter alone, so
    // they make no gap in the numbering.
    if (!m_queued.isEmpty()) {
        return m_queued.takeFirst();
    }
    // Counted before use: the first approval gives nsu 100001 and authCode A00001.
    ++m_approvals;
    return CardApproved{.nsu = QString::number(100'000 + m_approvals),
                        .authCode = QStringLiteral("A%1").arg(m_approvals, 5, 10, QChar(u'0')),
                        .cardBrand = method == domain::PaymentMethod::Credit
                                         ? QStringLiteral("VISA")
                                         : QStringLiteral("VISA DEBITO")};
}

SimulatedPixProvider::SimulatedPixProvider(core::IdFactory& ids, const core::Clock& clock)
    : m_ids(ids), m_clock(clock) {}

QCoro::Task<PixCharge> SimulatedPixProvider::createCharge(qint64 amountCents) {
    PixCharge charge = makeCharge(amountCents);
    co_return charge;
}

PixCharge SimulatedPixProvider::makeCharge(qint64 amountCents) {
    const QString id = m_ids.newId();
    // For an id of X and 8750 cents the payload is PIX-SIMULADO|X|8750, and the charge expires
    // 300000 ms after the clock's present time.
    return PixCharge{.id = id,
                     .amountCents = amountCents,
                     .payload = QStringLiteral("PIX-SIMULADO|%1|%2").arg(id).arg(amountCents),
                     .expiresAt = m_clock.nowMs() + kValidityMs};
}

}  // namespace trelva::sales
