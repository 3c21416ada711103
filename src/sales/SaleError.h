#pragma once

#include <QLatin1StringView>

#include "domain/SalesError.h"

namespace trelva::sales {

// Codes of the checkout's refusals. The operator's text of each is the catalogue key
// "pdv:salesErrors.<code>".
namespace sale_errors {
inline constexpr QLatin1StringView emptyCart{"empty_cart"};
inline constexpr QLatin1StringView zeroTotal{"zero_total"};
inline constexpr QLatin1StringView paymentsDoNotClose{"payments_do_not_close"};
inline constexpr QLatin1StringView discountApprovalRequired{"discount_approval_required"};
}  // namespace sale_errors

// A refusal of a sale the operator must change (an empty cart, payments short of the total, a
// discount without its approval).
class SaleError final : public domain::SalesError {
public:
    explicit SaleError(QLatin1StringView code) : SalesError(code) {}
};

}  // namespace trelva::sales
