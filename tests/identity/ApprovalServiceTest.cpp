/*
 * Checks approvals decided from offline credentials: the names and permissions of each kind, then
 * the answers a caller gets for a PIN. Fixture tests usually put a supervisor's credential into
 * the harness's vault, send a PIN through the service and compare the returned variant. The
 * service and the direct calls to verify use the same vault, so failures from either path add to
 * one count. Expiry and clock refusals are reached by moving the harness clock by hand.
 */
#include <gtest/gtest.h>

#include "IdentityTestSupport.h"
#include "identity/ApprovalService.h"
#include "identity/OfflineCredentialVault.h"
#include "support/Await.h"

namespace trelva::identity {
namespace {

using trelva::testing::await;

const QString kSupervisor = QStringLiteral("0042");
const QString kPin = QStringLiteral("123456");
const QString kWrongPin = QStringLiteral("000000");

// Omitted arguments stay absent, and refusals are compared whole, so an expectation such as
// refused(NotAuthorized) also proves that no attempt count or retry time came back.
approval::Refused refused(approval::Reason reason, std::optional<int> attemptsLeft = {},
                          std::optional<qint64> retryAfterMs = {}) {
    return {reason, attemptsLeft, retryAfterMs};
}

// An approval turns into nullopt, so a comparison with an expected refusal fails cleanly where
// std::get would throw.
std::optional<approval::Refused> refusalOf(const ApprovalResult& result) {
    if (const auto* refusal = std::get_if<approval::Refused>(&result)) {
        return *refusal;
    }
    return std::nullopt;
}

TEST(ApprovalKind, NamesAndPermissions) {
    struct Case {
        ApprovalKind kind;
        const char* name;
        const char* permission;
    };
    // Withdrawal and CloseDifference share cash:withdraw, so a permission does not identify a
    // kind; only the name maps both ways.
    for (const Case& c :
         {Case{ApprovalKind::Discount, "discount", "sale:discount_override"},
          Case{ApprovalKind::Withdrawal, "withdrawal", "cash:withdraw"},
          Case{ApprovalKind::Supply, "supply", "cash:supply"},
          Case{ApprovalKind::CloseDifference, "closeDifference", "cash:withdraw"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(approvalKindName(c.kind), QLatin1StringView(c.name));
        EXPECT_EQ(requiredPermission(c.kind), QLatin1StringView(c.permission));
        EXPECT_EQ(approvalKindFromName(QString::fromLatin1(c.name)), c.kind);
    }
    // The lookup is exact: an empty name, another case, another word separator or a trailing space
    // gives no kind.
    for (const char* name : {"", "Discount", "close_difference", "discount "}) {
        EXPECT_EQ(approvalKindFromName(QString::fromLatin1(name)), std::nullopt) << name;
    }
}

class ApprovalServiceTest : public ::testing::Test {
protected:
    // Waits until the credential is stored, so an approval can follow at once. Storing again under
    // the same code replaces the earlier permissions, which the table of kinds relies on.
    void storeSupervisor(QStringList permissions, qint64 ttlHours = 72) {
        await(h.vault->store(kSupervisor, kPin, testing::operatorWith(std::move(permissions)),
                             ttlHours));
    }
    ApprovalResult approve(const QString& pin, ApprovalKind kind = ApprovalKind::Discount,
                           const QString& code = kSupervisor) {
        return await(service.approve({.operatorCode = code, .pin = pin, .kind = kind}));
    }
    // Reads the count from the stored record. The default of -1 keeps a missing or non-integer
    // count from passing as a reset count of 0.
    qint64 storedFailedCount() const {
        return h.record(kSupervisor).value("failedCount").toInteger(-1);
    }

    testing::OfflineVaultHarness h;
    // Bound to the vault inside h, so h must be declared first: members are built in this order
    // and destroyed in reverse.
    ApprovalService service{*h.vault};
};

TEST_F(ApprovalServiceTest, ApproverWithThePermissionIsHandedBack) {
    storeSupervisor({QStringLiteral("sale:discount_override")});
    const auto result = approve(kPin);
    ASSERT_TRUE(std::holds_alternative<approval::Approved>(result));
    const auto& approved = std::get<approval::Approved>(result);
    EXPECT_EQ(approved.userId, testing::operatorWith({}).userId);
    EXPECT_EQ(approved.name, QStringLiteral("Maria Souza"));
}

TEST_F(ApprovalServiceTest, EachKindNeedsItsOwnPermission) {
    struct Case {
        ApprovalKind kind;
        const char* held;
        bool approved;
    };
    for (const Case& c : {Case{ApprovalKind::CloseDifference, "cash:withdraw", true},
                          Case{ApprovalKind::CloseDifference, "cash:supply", false},
                          Case{ApprovalKind::Withdrawal, "cash:supply", false},
                          Case{ApprovalKind::Supply, "cash:supply", true},
                          Case{ApprovalKind::Discount, "cash:withdraw", false}}) {
        // std::string reads up to a terminating NUL here, so the kind's name must be backed by a
        // terminated string.
        SCOPED_TRACE(std::string(approvalKindName(c.kind).data()) + " by " + c.held);
        storeSupervisor({QString::fromLatin1(c.held)});
        // The PIN is right in each round, which leaves the permission as the sole ground for a
        // refusal.
        const auto result = approve(kPin, c.kind);
        if (c.approved) {
            EXPECT_TRUE(std::holds_alternative<approval::Approved>(result));
        } else {
            EXPECT_EQ(refusalOf(result), refused(approval::Reason::NotAuthorized));
        }
    }
}

TEST_F(ApprovalServiceTest, NoLocalCredentialCountsNothingAndDerivesNothing) {
    for (const QString& pin : {kPin, kWrongPin}) {
        EXPECT_EQ(refusalOf(approve(pin)), refused(approval::Reason::NoLocalCredential));
    }
    // Checked before the direct verify call below, which goes through the same vault.
    EXPECT_TRUE(h.derivations->calls.isEmpty());
    // The code's unknown count is untouched: a first offline failure still leaves 4.
    const auto verification = await(h.vault->verify(kSupervisor, kWrongPin));
    EXPECT_EQ(std::get<offline::Refused>(verification).attemptsLeft, 4);
}

TEST_F(ApprovalServiceTest, CashierWithoutThePermissionIsNotAuthorizedButHisCountResets) {
    storeSupervisor({QStringLiteral("sale:create")});
    // One failure leaves 4 attempts. The right PIN then brings the count from 1 back to 0 even
    // though the permission is lacking, so a correct PIN counts as such before authorization is
    // decided.
    EXPECT_EQ(refusalOf(approve(kWrongPin)), refused(approval::Reason::Invalid, 4));
    EXPECT_EQ(refusalOf(approve(kPin)), refused(approval::Reason::NotAuthorized));
    EXPECT_EQ(storedFailedCount(), 0);
}

TEST_F(ApprovalServiceTest, ApprovalAndOfflineLoginFailuresLockTogether) {
    storeSupervisor({QStringLiteral("sale:discount_override")});
    // Three wrong approvals leave 4, 3 and 2 attempts, a wrong verify leaves 1, and the next one
    // locks. The right PIN is then refused through the service as well, with the full 900,000 ms
    // (15 minutes) to wait because the clock has not moved.
    for (int left = 4; left >= 2; --left) {
        EXPECT_EQ(refusalOf(approve(kWrongPin)), refused(approval::Reason::Invalid, left));
    }
    EXPECT_EQ(
        std::get<offline::Refused>(await(h.vault->verify(kSupervisor, kWrongPin))).attemptsLeft, 1);
    EXPECT_EQ(std::get<offline::Refused>(await(h.vault->verify(kSupervisor, kWrongPin))).reason,
              offline::Reason::Locked);
    EXPECT_EQ(refusalOf(approve(kPin)), refused(approval::Reason::Locked, {}, 900'000));
}

TEST_F(ApprovalServiceTest, ShortCodeAndPinAreCheckedAndCounted) {
    // A three-digit code with a four-digit PIN is not turned away for its length: it reaches the
    // credential and costs one of the five attempts.
    await(h.vault->store("123", kPin, testing::operatorWith({}), 72));
    EXPECT_EQ(refusalOf(approve("1234", ApprovalKind::Discount, "123")),
              refused(approval::Reason::Invalid, 4));
}

TEST_F(ApprovalServiceTest, ExpiredAndClockRefusalsPassThrough) {
    storeSupervisor({QStringLiteral("sale:discount_override")}, 1);
    const qint64 storedAt = h.clock.nowMs();
    // Two hours pass against a lifetime of one hour.
    h.clock.advance(2 * 3'600'000);
    EXPECT_EQ(refusalOf(approve(kPin)), refused(approval::Reason::Expired));

    // A fresh credential with the default 72 hours rules out expiry, so the next refusal can come
    // only from the clock. Observing records the present time, storedAt plus 2 hours, and the
    // clock then goes back 6 minutes from there, past the 5 minutes tolerated.
    storeSupervisor({QStringLiteral("sale:discount_override")});
    await(h.clockGuard.observe());
    h.clock.set(storedAt + 2 * 3'600'000 - 6 * 60'000);
    EXPECT_EQ(refusalOf(approve(kPin)), refused(approval::Reason::Clock));
}

TEST_F(ApprovalServiceTest, SecureStoreFailureDuringVerificationReachesTheCaller) {
    storeSupervisor({QStringLiteral("sale:discount_override")});
    // Set after the credential is stored, since storing needs a working write. The wrong PIN then
    // has a failure to record, and the write error must surface as an exception, not as a refusal.
    h.store.failSet = true;
    EXPECT_THROW(approve(kWrongPin), platform::VaultCommandError);
}

}  // namespace
}  // namespace trelva::identity
