#pragma once

#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>
#include <string_view>

#include "domain/Enumerations.h"

// Cash register rules that the terminal checks before it records a movement and the back office
// checks again when the movement arrives: written once here so that the two never disagree.
namespace trelva::domain {

// Why a movement needs a supervisor.
enum class MovementApprovalReason { Limit, Permission };

// The permission an operator needs to make a movement of this type alone.
QStringView movementPermission(CashMovementType type);

// A withdrawal above the alert limit needs a supervisor whoever makes it; otherwise the operator
// needs the permission of the movement's type.
std::optional<MovementApprovalReason> movementApprovalReason(CashMovementType type,
                                                             qint64 amountCents,
                                                             const QStringList& permissions,
                                                             qint64 withdrawalAlertCents);

template <>
struct EnumNames<MovementApprovalReason> {
    static constexpr std::array<std::string_view, 2> names{"limit", "permission"};
};

}  // namespace trelva::domain
