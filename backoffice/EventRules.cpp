/*
 * Checks pushed events and works out their money figures in whole cents, without keeping state:
 * the caller passes in the current time and the limits. saleAddsUp leans on saleFigures, and both
 * price a line through lineGrossCents, so rounding is the same wherever a line is valued. The
 * other checks stand alone.
 */
#include "EventRules.h"

#include <cmath>

#include "core/Timestamp.h"

namespace trelva::backoffice::rules {

namespace {
// Money times thousandths can pass 64 bits with large pack factors.
__extension__ typedef __int128 WideInt;
}  // namespace

// Both bounds are inclusive: exactly five minutes ahead or thirty days old still passes. Text that
// cannot be parsed gets the same reason as a time out of range.
std::optional<Rejection> checkTimestamp(const QString& timestamp, qint64 nowMs) {
    const auto at = core::parseIsoUtc(timestamp);
    if (!at || *at > nowMs + kMaxFutureSkewMs || *at < nowMs - kMaxAgeMs) {
        return Rejection{ErrorCode::ValidationFailed, QStringLiteral("timestamp_out_of_range")};
    }
    return std::nullopt;
}

qint64 lineGrossCents(domain::Quantity quantity, qint64 unitPriceCents) {
    // Widened before multiplying. Adding 500 rounds half up for non-negative products: 1500
    // thousandths at 333 cents is 499500, plus 500 is 500000, giving 500 cents.
    const WideInt product = static_cast<WideInt>(quantity.thousandths) * unitPriceCents;
    return static_cast<qint64>((product + 500) / 1000);
}

SaleFigures saleFigures(const domain::SaleCompletedPayload& sale) {
    SaleFigures figures;
    for (const auto& item : sale.items) {
        const qint64 gross = lineGrossCents(item.quantity, item.unitPriceCents);
        // A discount above the gross counts only up to the gross: 700 off 500 gives total 0 and
        // discount 500, so gross minus item discounts still equals the subtotal.
        const qint64 total = std::max<qint64>(0, gross - item.discountCents);
        figures.grossCents += gross;
        figures.itemDiscountCents += gross - total;
        figures.subtotalCents += total;
    }
    for (const auto& payment : sale.payments) {
        figures.paidCents += payment.amountCents - payment.changeCents;
    }
    return figures;
}

bool saleAddsUp(const domain::SaleCompletedPayload& sale) {
    for (const auto& item : sale.items) {
        const qint64 gross = lineGrossCents(item.quantity, item.unitPriceCents);
        if (item.totalCents != std::max<qint64>(0, gross - item.discountCents)) {
            return false;
        }
    }
    const SaleFigures figures = saleFigures(sale);
    // Compared exactly, with no tolerance: subtotal 3800 less discount 300 needs total 3500 and
    // 3500 paid net of change.
    return sale.discountCents <= figures.subtotalCents &&
           figures.subtotalCents - sale.discountCents == sale.totalCents &&
           figures.paidCents == sale.totalCents;
}

bool discountExceedsLimit(qint64 discountCents, qint64 grossCents,
                          double maxPercentWithoutApproval) {
    // The percentage becomes whole hundredths of a percent, and cross-multiplying avoids a
    // division. At 10 percent the limit is 1000, so on a gross of 5000 a discount of 500 passes
    // and 501 exceeds.
    const auto limitBasisPoints =
        static_cast<qint64>(std::floor(maxPercentWithoutApproval * 100 + 0.5));
    return discountCents > 0 && static_cast<WideInt>(discountCents) * 10'000 >
                                    static_cast<WideInt>(limitBasisPoints) * grossCents;
}

qint64 countDifferenceCents(const domain::PaymentMethodAmounts& expected,
                            const domain::PaymentMethodAmounts& counted) {
    qint64 sum = 0;
    for (const auto method : domain::enumValues<domain::PaymentMethod>()) {
        // Absolute values keep a surplus in one method from hiding a shortage in another: +100 and
        // -100 give 200.
        sum += std::abs(counted[method] - expected[method]);
    }
    return sum;
}

}  // namespace trelva::backoffice::rules
