#pragma once

#include <QLatin1StringView>
#include <QString>
#include <exception>
#include <stdexcept>

namespace trelva::cash {

// Codes of SalesError. The operator's text of each is the catalogue key
// "pdv:salesErrors.<code>".
namespace sales_errors {
inline constexpr QLatin1StringView noOpenCash{"no_open_cash"};
inline constexpr QLatin1StringView cashClosed{"cash_closed"};
inline constexpr QLatin1StringView emptyCart{"empty_cart"};
inline constexpr QLatin1StringView zeroTotal{"zero_total"};
inline constexpr QLatin1StringView paymentsDoNotClose{"payments_do_not_close"};
inline constexpr QLatin1StringView discountApprovalRequired{"discount_approval_required"};
inline constexpr QLatin1StringView withdrawalApprovalRequired{"withdrawal_approval_required"};
inline constexpr QLatin1StringView supplyApprovalRequired{"supply_approval_required"};
inline constexpr QLatin1StringView closeApprovalRequired{"close_approval_required"};
inline constexpr QLatin1StringView invalidAmount{"invalid_amount"};
inline constexpr QLatin1StringView insufficientCash{"insufficient_cash"};
}  // namespace sales_errors

// A refusal of the sale or cash services: the operator can act on it (open the cash, ask a
// supervisor, type another amount). Nothing was written. what() is the code.
class SalesError : public std::runtime_error {
public:
    explicit SalesError(QLatin1StringView code);
    QLatin1StringView code() const { return m_code; }

private:
    QLatin1StringView m_code;
};

// The catalogue key of the text to show for a failure of those services: the SalesError's
// own, "pdv:salesErrors.unknown" for anything else.
QString salesErrorMessageKey(const std::exception& error);

}  // namespace trelva::cash
