/*
 * Decides whether a supervisor may approve an action on this terminal, using the credential vault
 * and a fixed table of kinds. Each table row ties a kind to its name and to the permission it
 * needs, and the lookups by kind or by name read that table. approve() asks the vault whether it
 * holds a credential, has it check the PIN, and only then looks for the required permission.
 * Refusals come back as values; exceptions from the vault pass through to the caller.
 */
#include "ApprovalService.h"

#include <array>

#include "identity/OfflineCredentialVault.h"

namespace trelva::identity {

namespace {

struct KindInfo {
    ApprovalKind kind;
    QLatin1StringView name;
    QLatin1StringView permission;
};

constexpr std::array kKinds{
    KindInfo{ApprovalKind::Discount, QLatin1StringView("discount"),
             QLatin1StringView("sale:discount_override")},
    KindInfo{ApprovalKind::Withdrawal, QLatin1StringView("withdrawal"),
             QLatin1StringView("cash:withdraw")},
    KindInfo{ApprovalKind::Supply, QLatin1StringView("supply"), QLatin1StringView("cash:supply")},
    KindInfo{ApprovalKind::CloseDifference, QLatin1StringView("closeDifference"),
             QLatin1StringView("cash:withdraw")},
};

// Rows must stand in enumerator order, because infoOf() uses the enumerator's value as the index.
// The check covers the rows present: a fifth enumerator without a row would still compile here and
// make at(4) throw std::out_of_range.
static_assert(
    [] {
        for (std::size_t i = 0; i < kKinds.size(); ++i) {
            if (static_cast<std::size_t>(kKinds[i].kind) != i) {
                return false;
            }
        }
        return true;
    }(),
    "kKinds is indexed by ApprovalKind");

const KindInfo& infoOf(ApprovalKind kind) {
    return kKinds.at(static_cast<std::size_t>(kind));
}

approval::Refused refusal(approval::Reason reason) {
    return {.reason = reason, .attemptsLeft = std::nullopt, .retryAfterMs = std::nullopt};
}

approval::Reason approvalReason(offline::Reason reason) {
    switch (reason) {
        case offline::Reason::Clock:
            return approval::Reason::Clock;
        case offline::Reason::Expired:
            return approval::Reason::Expired;
        case offline::Reason::Locked:
            return approval::Reason::Locked;
        // Leaves the switch by break, so a value outside the enumeration also ends as Invalid.
        case offline::Reason::Invalid:
            break;
    }
    return approval::Reason::Invalid;
}

}  // namespace

QLatin1StringView approvalKindName(ApprovalKind kind) {
    return infoOf(kind).name;
}

std::optional<ApprovalKind> approvalKindFromName(QStringView name) {
    for (const auto& info : kKinds) {
        if (name == info.name) {
            return info.kind;
        }
    }
    return std::nullopt;
}

QLatin1StringView requiredPermission(ApprovalKind kind) {
    return infoOf(kind).permission;
}

ApprovalService::ApprovalService(OfflineCredentialVault& vault) : m_vault(vault) {}

QCoro::Task<ApprovalResult> ApprovalService::approve(ApprovalRequest request) {
    // Without a credential nothing is derived or counted: the supervisor first has to log in
    // online here.
    if (!co_await m_vault.has(request.operatorCode)) {
        co_return refusal(approval::Reason::NoLocalCredential);
    }
    const OfflineVerification verification =
        co_await m_vault.verify(request.operatorCode, request.pin);
    if (const auto* refused = std::get_if<offline::Refused>(&verification)) {
        co_return approval::Refused{.reason = approvalReason(refused->reason),
                                    .attemptsLeft = refused->attemptsLeft,
                                    .retryAfterMs = refused->retryAfterMs};
    }
    const auto& approver = std::get<offline::Verified>(verification).operatorInfo;
    // Looked at after the PIN, so a wrong PIN is reported as such whatever the supervisor's
    // permissions. approver refers into verification, which must outlive it.
    if (!approver.hasPermission(QString(requiredPermission(request.kind)))) {
        co_return refusal(approval::Reason::NotAuthorized);
    }
    co_return approval::Approved{.userId = approver.userId, .name = approver.name};
}

}  // namespace trelva::identity
