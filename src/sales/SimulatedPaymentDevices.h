#pragma once

#include <QList>

#include "sales/PaymentDevices.h"

namespace trelva::core {
class Clock;
class IdFactory;
}  // namespace trelva::core

namespace trelva::sales {

// The built-in card terminal: approves every charge with numbered references unless a test or
// a demonstration queued other answers. It lives as long as the application, and so do its
// counter and queue.
class SimulatedCardTerminal final : public CardTerminal {
public:
    struct Request {
        qint64 amountCents = 0;
        domain::PaymentMethod method = domain::PaymentMethod::Debit;
        QString reference = {};
        bool operator==(const Request&) const = default;
    };

    QString name() const override;
    QCoro::Task<CardChargeAnswer> charge(qint64 amountCents, domain::PaymentMethod method,
                                         QString reference) override;

    // The next charge returns this answer instead of approving.
    void enqueue(CardChargeAnswer answer);
    const QList<Request>& requests() const { return m_requests; }

private:
    CardChargeAnswer nextAnswer(domain::PaymentMethod method);

    QList<Request> m_requests;
    QList<CardChargeAnswer> m_queued;
    int m_approvals = 0;
};

// The built-in Pix provider: a charge whose payload names its id and amount, valid for five
// minutes.
class SimulatedPixProvider final : public PixProvider {
public:
    static constexpr qint64 kValidityMs = 300'000;

    SimulatedPixProvider(core::IdFactory& ids, const core::Clock& clock);
    QCoro::Task<PixCharge> createCharge(qint64 amountCents) override;

private:
    PixCharge makeCharge(qint64 amountCents);

    core::IdFactory& m_ids;
    const core::Clock& m_clock;
};

}  // namespace trelva::sales
