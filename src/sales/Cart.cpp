/*
 * Does the arithmetic of a sale in whole numbers: centavos, thousandths of a unit and basis
 * points. A catalogue hit becomes a line, the cart functions take a cart by value and hand back
 * the changed one, and cartTotals derives every amount afresh from the lines and the discount.
 * checkCart then decides from those totals whether a supervisor is needed. Products are formed in
 * 128 bits and narrowed only at the end; the parsers answer nullopt for input they refuse.
 */
#include "sales/Cart.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace trelva::sales {

namespace {

// Exact products of quantities, pack factors and prices pass 64 bits.
__extension__ typedef __int128 Wide;

// floor((numerator + denominator / 2) / denominator) for non-negative values: half up.
Wide divideHalfUp(Wide numerator, Wide denominator) {
    return (numerator + denominator / 2) / denominator;
}

// Sums stay exact in 128 bits; a total beyond 64 bits (only reachable with absurd carts, which
// the sale record refuses anyway) is held at the largest value instead of wrapping around.
qint64 saturated(Wide value) {
    constexpr auto largest = std::numeric_limits<qint64>::max();
    return value > largest ? largest : static_cast<qint64>(value);
}

// Digits, then optionally a separator and 1..maxDecimals digits, as a count of 10^-maxDecimals.
std::optional<qint64> parseFixedPoint(QStringView text, QChar separator, int maxDecimals) {
    const auto point = text.indexOf(separator);
    const QStringView whole = point < 0 ? text : text.left(point);
    const QStringView fraction = point < 0 ? QStringView() : text.mid(point + 1);
    const auto allDigits = [](QStringView part) {
        return std::all_of(part.begin(), part.end(), domain::isAsciiDigit);
    };
    // all_of accepts an empty part, so "" and "5." need the isEmpty tests. Twelve whole digits
    // plus the two or three decimals the callers ask for stay within 15 digits, so the scaling
    // below cannot overflow.
    if (whole.isEmpty() || whole.size() > 12 || !allDigits(whole) ||
        (point >= 0 && (fraction.isEmpty() || fraction.size() > maxDecimals)) ||
        !allDigits(fraction)) {
        return std::nullopt;
    }
    qint64 value = whole.toLongLong();
    for (int i = 0; i < maxDecimals; ++i) {
        // Missing decimals count as zeros: "2.5" with three decimals goes 2, 25, 250, 2500.
        value = value * 10 + (i < fraction.size() ? fraction[i].digitValue() : 0);
    }
    return value;
}

}  // namespace

std::optional<CartLine> lineFromHit(const catalog::CatalogHit& hit, Quantity typed,
                                    const QString& lineId) {
    if (!hit.price) {
        return std::nullopt;
    }
    const auto& product = hit.product;
    std::optional<qint64> doseMl;
    if (product.unit == domain::Unit::DOSE && product.dose) {
        doseMl = product.dose->volumeMl;
    }
    // Typing 2 for a code with pack factor 12 gives 24,000 thousandths; the price stays per single
    // unit.
    return CartLine{.lineId = lineId,
                    .productId = product.id,
                    .name = product.name,
                    .sku = product.sku,
                    .code = hit.matchedCode,
                    .quantity = Quantity{typed.thousandths * hit.packFactor},
                    .packFactor = hit.packFactor,
                    .unitPriceCents = hit.price->amountCents,
                    .priceListId = hit.price->priceListId,
                    .doseMl = doseMl,
                    .discountCents = 0};
}

bool quantityAllowed(const catalog::CatalogHit& hit, Quantity typed) {
    // Tested on the typed quantity because the pack factor can hide a fraction: half a pack of 12
    // would pass as 6 whole units.
    return typed.thousandths > 0 && domain::isQuantityAllowedFor(typed, hit.product.unit);
}

Cart addLine(Cart cart, CartLine line) {
    cart.lines.append(std::move(line));
    return cart;
}

Cart removeLine(Cart cart, const QString& lineId) {
    cart.lines.removeIf([&](const CartLine& line) { return line.lineId == lineId; });
    return cart.lines.isEmpty() ? Cart{} : cart;
}

Cart setDiscount(Cart cart, std::optional<SaleDiscount> discount,
                 std::optional<DiscountApproval> approval) {
    // A new discount also replaces the approval, so one given for an earlier discount is not
    // carried over.
    cart.approval = discount ? std::move(approval) : std::nullopt;
    cart.discount = std::move(discount);
    return cart;
}

Cart setCustomerCpf(Cart cart, std::optional<QString> cpf) {
    cart.customerCpf = std::move(cpf);
    return cart;
}

qint64 lineGrossCents(const CartLine& line) {
    // Thousandths times centavos, hence the division by 1000: 1.5 units at 333 is 499,500, which
    // rounds to 500.
    return saturated(divideHalfUp(Wide{line.quantity.thousandths} * line.unitPriceCents, 1000));
}

qint64 lineTotalCents(const CartLine& line) {
    // A line discount above the gross gives zero, never a negative line.
    return std::max<qint64>(0, lineGrossCents(line) - line.discountCents);
}

qint64 percentOf(qint64 cents, qint64 basisPoints) {
    return saturated(divideHalfUp(Wide{cents} * basisPoints, 10'000));
}

CartTotals cartTotals(const Cart& cart) {
    Wide gross = 0;
    Wide subtotal = 0;
    Wide units = 0;
    for (const auto& line : cart.lines) {
        gross += lineGrossCents(line);
        subtotal += lineTotalCents(line);
        units += line.quantity.thousandths;
    }
    CartTotals totals;
    totals.grossCents = saturated(gross);
    totals.subtotalCents = saturated(subtotal);
    // Taken as a difference, so a line discount counts only as far as it took effect: 300 off a
    // line of 200 adds 200.
    totals.itemDiscountCents = saturated(gross - subtotal);
    totals.units = Quantity{saturated(units)};
    qint64 saleDiscount = 0;
    if (cart.discount) {
        saleDiscount = std::visit(
            [&](const auto& discount) -> qint64 {
                // Anything but AmountDiscount lands in the percentage branch, so a further
                // alternative in SaleDiscount needs its own case here. The percentage applies to
                // the subtotal, after the line discounts.
                if constexpr (std::is_same_v<std::decay_t<decltype(discount)>, AmountDiscount>) {
                    return discount.cents;
                } else {
                    return percentOf(totals.subtotalCents, discount.basisPoints);
                }
            },
            *cart.discount);
    }
    // The upper bound is at least zero because no line total is negative, as clamp requires; the
    // total below therefore stays between zero and the subtotal.
    totals.saleDiscountCents = std::clamp<qint64>(saleDiscount, 0, totals.subtotalCents);
    totals.discountCents = saturated(Wide{totals.itemDiscountCents} + totals.saleDiscountCents);
    totals.totalCents = totals.subtotalCents - totals.saleDiscountCents;
    // Rounded half up, with an empty or free cart kept out of the division: 200 off 3000 is
    // 666.67, held as 667.
    totals.discountBasisPoints =
        totals.grossCents == 0
            ? 0
            : saturated((Wide{totals.discountCents} * 10'000 + totals.grossCents / 2) /
                        totals.grossCents);
    return totals;
}

bool exceedsDiscountLimit(const CartTotals& totals, double maxPercentWithoutApproval) {
    // The percentage in basis points, rounded half up (10.005 % → 1001).
    const auto limitBasisPoints =
        static_cast<qint64>(std::floor(maxPercentWithoutApproval * 100 + 0.5));
    // Cross-multiplied instead of using the rounded share: 10,001 off 100,000 is over a 10 %
    // limit, although discountBasisPoints says 1000.
    return totals.discountCents > 0 &&
           Wide{totals.discountCents} * 10'000 > Wide{limitBasisPoints} * totals.grossCents;
}

std::expected<CartCheck, QLatin1StringView> checkCart(const Cart& cart,
                                                      const DiscountPolicy& policy) {
    if (cart.lines.isEmpty()) {
        return std::unexpected(kEmptyCart);
    }
    const auto totals = cartTotals(cart);
    if (totals.discountCents == 0) {
        return CartCheck{.needsApproval = false};
    }
    // Both conditions must hold: an operator without the permission needs approval for even the
    // smallest discount.
    if (policy.operatorMayDiscount &&
        !exceedsDiscountLimit(totals, policy.maxPercentWithoutApproval)) {
        return CartCheck{.needsApproval = false};
    }
    // Compared with the share as it is now, so removing lines can outgrow an approval: 500 off
    // 10,000 is 500 basis points, but off 5,000 it is 1000.
    if (cart.approval && totals.discountBasisPoints <= cart.approval->maxBasisPoints) {
        return CartCheck{.needsApproval = false};
    }
    return CartCheck{.needsApproval = true};
}

std::optional<Quantity> parseQuantity(QStringView text) {
    QString typed = text.trimmed().toString();
    const auto comma = typed.indexOf(u',');
    if (comma >= 0) {
        // Only the first comma becomes a point. A second separator stays in the fraction and fails
        // the digit test, so "1,5,2" is refused.
        typed[comma] = u'.';
    }
    const auto thousandths = parseFixedPoint(typed, u'.', 3);
    if (!thousandths || *thousandths <= 0 || *thousandths > domain::kMaxQuantityThousandths) {
        return std::nullopt;
    }
    return Quantity{*thousandths};
}

std::optional<qint64> parsePercent(QStringView text) {
    // The percent sign is required, so a bare "12" gives nullopt.
    static const QRegularExpression shape(QStringLiteral(R"(^\s*(\d+)(?:[.,](\d{1,2}))?\s*%\s*$)"));
    const auto match = shape.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The point is added only when decimals follow, since parseFixedPoint refuses an empty
    // fraction.
    const QString number = match.captured(2).isEmpty()
                               ? match.captured(1)
                               : match.captured(1) + u'.' + match.captured(2);
    const auto basisPoints = parseFixedPoint(number, u'.', 2);
    if (!basisPoints || *basisPoints <= 0 || *basisPoints > 10'000) {
        return std::nullopt;
    }
    return basisPoints;
}

std::optional<CustomerCpf> parseCustomerCpf(QStringView text) {
    QString digits;
    for (const QChar c : text) {
        if (domain::isAsciiDigit(c)) {
            digits.append(c);
        }
    }
    if (digits.isEmpty()) {
        // A present result with no cpf inside means none was given; nullopt is kept for digits
        // that are not a valid CPF.
        return CustomerCpf{};
    }
    if (digits.size() != 11 || !domain::isValidCpf(digits)) {
        return std::nullopt;
    }
    return CustomerCpf{digits};
}

QString maskCpf(const QString& cpf) {
    return QStringLiteral("***.***.***-") + cpf.right(2);
}

QString formatQuantity(Quantity quantity) {
    QString text = QString::number(quantity.thousandths / 1000);
    // Padded to three digits before the zeros are trimmed: 1050 gives "050", then "05", so "1,05"
    // and not "1,5".
    QString decimals = QStringLiteral("%1").arg(quantity.thousandths % 1000, 3, 10, QChar(u'0'));
    while (decimals.endsWith(u'0')) {
        decimals.chop(1);
    }
    if (!decimals.isEmpty()) {
        text += u',' + decimals;
    }
    return text;
}

}  // namespace trelva::sales
