#pragma once

#include <QString>
#include <optional>

#include "domain/EventPayloads.h"

// Business rules the back office applies to pushed events, as pure functions over the
// payloads and the figures the ledger holds. The reason words are those the terminal
// translates for its operators.
namespace trelva::backoffice::rules {

using domain::ErrorCode;

struct Rejection {
    ErrorCode code;
    QString reason;
    bool operator==(const Rejection&) const = default;
};

inline constexpr qint64 kMaxFutureSkewMs = 5 * 60'000;
inline constexpr qint64 kMaxAgeMs = 30LL * 24 * 3'600'000;

// A record written far in the future or too long ago points at a wrong clock.
std::optional<Rejection> checkTimestamp(const QString& timestamp, qint64 nowMs);

struct SaleFigures {
    qint64 grossCents = 0;
    qint64 itemDiscountCents = 0;
    qint64 subtotalCents = 0;
    qint64 paidCents = 0;  // payments minus change
};
// Line gross amounts are quantity x unit price, half up to whole centavos.
qint64 lineGrossCents(domain::Quantity quantity, qint64 unitPriceCents);
SaleFigures saleFigures(const domain::SaleCompletedPayload& sale);
// Line totals, the sale total and the payments must agree with each other.
bool saleAddsUp(const domain::SaleCompletedPayload& sale);

// The store's limit on discounts an operator may give alone; exactly at the limit is allowed.
bool discountExceedsLimit(qint64 discountCents, qint64 grossCents,
                          double maxPercentWithoutApproval);

// Sum of the absolute differences between counted and expected, per method.
qint64 countDifferenceCents(const domain::PaymentMethodAmounts& expected,
                            const domain::PaymentMethodAmounts& counted);

}  // namespace trelva::backoffice::rules
