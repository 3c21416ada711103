#pragma once

#include <QString>
#include <optional>
#include <variant>

#include "core/MessageCatalog.h"
#include "sales/Cart.h"

namespace trelva::sales {

// Applies the discount dialog's answer to the cart: at once when the operator may give it
// alone, else after a supervisor's approval of kind discount. The cart is a value: until an
// outcome says otherwise, the caller's cart (and its discount and approval) stays as it was.
class DiscountFlow {
public:
    // The cart to keep, and the notice for the operator.
    struct Applied {
        Cart cart;
        QString notice;
    };
    // Open the approval dialog of kind discount with this detail.
    struct ApprovalNeeded {
        QString detail;
    };
    using Outcome = std::variant<Applied, ApprovalNeeded>;

    explicit DiscountFlow(const core::MessageCatalog& messages);

    // The dialog's answer: none removes the discount; a discount is checked on the cart that
    // would carry it, without any earlier approval.
    Outcome submit(const Cart& cart, const std::optional<SaleDiscount>& answer,
                   const DiscountPolicy& policy);
    // A supervisor approved the waiting discount: the approval covers the share of the gross it
    // makes. None when nothing waits.
    std::optional<Applied> approve(const QString& userId, const QString& name);
    // The approval dialog was cancelled: the waiting discount is dropped.
    void cancel();
    bool waiting() const { return m_candidate.has_value(); }

private:
    Applied applied(Cart cart) const;

    const core::MessageCatalog& m_messages;
    std::optional<Cart> m_candidate;
};

// A pt-BR number with a decimal comma, up to three decimals, no trailing zeros: 15 → "15",
// 12.5 → "12,5".
QString formatPercentNumber(double value);

}  // namespace trelva::sales
