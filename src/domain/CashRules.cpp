/*
 * Decides whether a cash movement needs a supervisor: the amount is tested first, then the
 * operator's permissions, and an empty result means that neither objects.
 */
#include "domain/CashRules.h"

namespace trelva::domain {

QStringView movementPermission(CashMovementType type) {
    return type == CashMovementType::Withdrawal ? permissions::cashWithdraw
                                                : permissions::cashSupply;
}

std::optional<MovementApprovalReason> movementApprovalReason(CashMovementType type,
                                                             qint64 amountCents,
                                                             const QStringList& permissions,
                                                             qint64 withdrawalAlertCents) {
    // Strictly above: with a limit of 50000, a withdrawal of 50000 goes on to the permission test
    // and 50001 returns Limit.
    if (type == CashMovementType::Withdrawal && amountCents > withdrawalAlertCents) {
        return MovementApprovalReason::Limit;
    }
    if (!permissions.contains(movementPermission(type))) {
        return MovementApprovalReason::Permission;
    }
    return std::nullopt;
}

}  // namespace trelva::domain
