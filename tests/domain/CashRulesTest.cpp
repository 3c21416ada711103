/*
 * Checks when a cash movement needs approval, and for which reason, with one table over the type,
 * the amount and the permissions held. No reason means that the operator may go on alone.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "domain/CashRules.h"

using namespace trelva;
using domain::CashMovementType;
using domain::MovementApprovalReason;

TEST(CashRules, MovementApprovalReasonFollowsTheLimitThenThePermission) {
    constexpr qint64 kLimit = 100'000;
    const QStringList withdrawOnly{QStringLiteral("cash:withdraw")};
    const QStringList supplyOnly{QStringLiteral("cash:supply")};
    struct Case {
        CashMovementType type;
        qint64 amount;
        QStringList permissions;
        std::optional<MovementApprovalReason> reason;
    };
    // The limit itself is still allowed: 100'000 passes and 100'001 does not. Without permissions
    // and over the limit the reason is Limit, so the limit is checked first. The supply of
    // 1'000'000'000 shows that supplies have none.
    const Case cases[] = {
        {CashMovementType::Withdrawal, kLimit, withdrawOnly, std::nullopt},
        {CashMovementType::Withdrawal, kLimit + 1, withdrawOnly, MovementApprovalReason::Limit},
        {CashMovementType::Withdrawal, kLimit + 1, {}, MovementApprovalReason::Limit},
        {CashMovementType::Withdrawal, 1, supplyOnly, MovementApprovalReason::Permission},
        {CashMovementType::Supply, 1'000'000'000, supplyOnly, std::nullopt},
        {CashMovementType::Supply, 1, withdrawOnly, MovementApprovalReason::Permission},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(domain::movementApprovalReason(c.type, c.amount, c.permissions, kLimit), c.reason)
            << domain::enumName(c.type).data() << " " << c.amount;
    }
}
