#pragma once

#include <qcorotask.h>

#include <QString>
#include <optional>
#include <variant>

namespace trelva::identity {

class OfflineCredentialVault;

// Actions that need a supervisor's code and PIN on this terminal.
enum class ApprovalKind { Discount, Withdrawal, Supply, CloseDifference };
QLatin1StringView approvalKindName(ApprovalKind kind);
std::optional<ApprovalKind> approvalKindFromName(QStringView name);
// The permission the approving supervisor must hold.
QLatin1StringView requiredPermission(ApprovalKind kind);

struct ApprovalRequest {
    QString operatorCode;
    QString pin;
    ApprovalKind kind = ApprovalKind::Discount;
};

namespace approval {

struct Approved {
    QString userId;
    QString name;
};

enum class Reason { NoLocalCredential, Invalid, Locked, Expired, Clock, NotAuthorized };

struct Refused {
    Reason reason;
    std::optional<int> attemptsLeft;     // Invalid
    std::optional<qint64> retryAfterMs;  // Locked
    bool operator==(const Refused&) const = default;
};

}  // namespace approval

using ApprovalResult = std::variant<approval::Approved, approval::Refused>;

// Checks a supervisor's code and PIN against his offline credential, entirely on the terminal;
// failures count with the offline logins of the same code. Secure-store failures pass.
class ApprovalService {
public:
    explicit ApprovalService(OfflineCredentialVault& vault);

    QCoro::Task<ApprovalResult> approve(ApprovalRequest request);

private:
    OfflineCredentialVault& m_vault;
};

}  // namespace trelva::identity
