/*
 * Tries a discount on a copy of the cart and either hands that cart back or holds it until a
 * supervisor decides. submit first drops whatever was waiting, then returns Applied or
 * ApprovalNeeded. In the second case the copy stays in m_candidate until approve takes it, cancel
 * drops it or the next submit clears it.
 */
#include "DiscountFlow.h"

#include <utility>

#include "domain/Formats.h"

namespace trelva::sales {

QString formatPercentNumber(double value) {
    // Fixed decimals guarantee a point at which the stripping of zeros stops: 10 goes "10.000",
    // "10.", "10" and keeps its own zero.
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(u'0')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    return text.replace(u'.', u',');
}

DiscountFlow::DiscountFlow(const core::MessageCatalog& messages) : m_messages(messages) {}

DiscountFlow::Outcome DiscountFlow::submit(const Cart& cart,
                                           const std::optional<SaleDiscount>& answer,
                                           const DiscountPolicy& policy) {
    m_candidate.reset();
    if (!answer) {
        return Applied{setDiscount(cart, std::nullopt, std::nullopt),
                       m_messages.text(QStringLiteral("pdv:sale.discountRemoved"))};
    }
    Cart candidate = setDiscount(cart, answer, std::nullopt);
    const auto check = checkCart(candidate, policy);
    // An empty cart has nothing to discount and is refused before the dialog opens.
    if (!check || !check->needsApproval) {
        return applied(std::move(candidate));
    }
    QString detail;
    if (policy.operatorMayDiscount) {
        // The share comes in basis points, so 1250 is divided to 12.5 and shown as "12,5%".
        const auto totals = cartTotals(candidate);
        detail = m_messages.text(
            QStringLiteral("pdv:discount.needsApproval"),
            {{QStringLiteral("percent"),
              formatPercentNumber(static_cast<double>(totals.discountBasisPoints) / 100) + u'%'},
             {QStringLiteral("limit"),
              formatPercentNumber(policy.maxPercentWithoutApproval) + u'%'}});
    } else {
        detail = m_messages.text(QStringLiteral("pdv:discount.noPermission"));
    }
    m_candidate = std::move(candidate);
    return ApprovalNeeded{detail};
}

std::optional<DiscountFlow::Applied> DiscountFlow::approve(const QString& userId,
                                                           const QString& name) {
    if (!m_candidate) {
        return std::nullopt;
    }
    // Emptying the slot here means a second approve finds nothing waiting and returns none.
    Cart candidate = *std::exchange(m_candidate, std::nullopt);
    const DiscountApproval approval{
        .userId = userId,
        .name = name,
        .maxBasisPoints = cartTotals(candidate).discountBasisPoints,
    };
    // Copied out before the cart is moved, because the order in which call arguments are evaluated
    // is not fixed.
    const auto discount = candidate.discount;
    return applied(setDiscount(std::move(candidate), discount, approval));
}

void DiscountFlow::cancel() {
    m_candidate.reset();
}

DiscountFlow::Applied DiscountFlow::applied(Cart cart) const {
    // The amount is read while the cart is still whole; the next statement moves it away.
    const QString amount = domain::formatMoney(cartTotals(cart).saleDiscountCents);
    return {std::move(cart), m_messages.text(QStringLiteral("pdv:sale.discountApplied"),
                                             {{QStringLiteral("amount"), amount}})};
}

}  // namespace trelva::sales
