#pragma once

#include <QLatin1StringView>

#include "domain/SalesError.h"

namespace trelva::cash {

// Codes of the cash register's refusals. The operator's text of each is the catalogue key
// "pdv:salesErrors.<code>".
namespace cash_errors {
inline constexpr QLatin1StringView noOpenCash{"no_open_cash"};
inline constexpr QLatin1StringView cashClosed{"cash_closed"};
inline constexpr QLatin1StringView withdrawalApprovalRequired{"withdrawal_approval_required"};
inline constexpr QLatin1StringView supplyApprovalRequired{"supply_approval_required"};
inline constexpr QLatin1StringView closeApprovalRequired{"close_approval_required"};
inline constexpr QLatin1StringView invalidAmount{"invalid_amount"};
inline constexpr QLatin1StringView insufficientCash{"insufficient_cash"};
}  // namespace cash_errors

// A refusal of the cash register (no open session, an approval missing, an amount refused).
class CashError final : public domain::SalesError {
public:
    explicit CashError(QLatin1StringView code) : SalesError(code) {}
};

}  // namespace trelva::cash
