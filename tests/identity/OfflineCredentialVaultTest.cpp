/*
 * Checks how operators' PINs are kept and verified for logins without a network. The harness puts
 * the vault over an in-memory store with a fake clock and logs each key derivation, so a test can
 * tell from the answer, the stored record and the number of derivations which path a call took.
 * Known codes count their failures in the record, unknown ones in the vault's memory, and both
 * must look alike from outside. Further tests cover the order of overlapping calls, failing stores
 * and damaged records. The background derivation is tested first, by itself.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QThread>
#include <functional>
#include <numeric>
#include <ostream>

#include "IdentityTestSupport.h"
#include "core/EventLoop.h"
#include "core/Timestamp.h"
#include "identity/OfflineCredentialVault.h"
#include "support/Await.h"
#include "support/FakeRandom.h"

namespace trelva::identity {
namespace offline {
// The switch has no default, so compilers that check enum switches can point out a reason added
// later. The final return covers values outside the enumeration.
const char* reasonName(Reason reason) {
    switch (reason) {
        case Reason::Clock:
            return "clock";
        case Reason::Expired:
            return "expired";
        case Reason::Locked:
            return "locked";
        case Reason::Invalid:
            return "invalid";
    }
    return "";
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Refused. In a failure message -1 or an empty text means that the field is absent.
void PrintTo(const Refused& refused, std::ostream* out) {
    *out << reasonName(refused.reason) << " attemptsLeft=" << refused.attemptsLeft.value_or(-1)
         << " lockedUntil=" << refused.lockedUntil.value_or(QString()).toStdString()
         << " retryAfterMs=" << refused.retryAfterMs.value_or(-1);
}
}  // namespace offline

namespace {

using testing::OfflineVaultHarness;
using trelva::testing::await;

constexpr qint64 kMinute = 60'000;
// The leading zero shows that codes are handled as text; turned into a number, this one would come
// back as 123.
const QString kCode = QStringLiteral("0123");
const QString kPin = QStringLiteral("123456");
const QString kWrongPin = QStringLiteral("654321");

// Gives nullopt for a successful verification, so comparing the result with an expected refusal
// fails as a normal mismatch instead of throwing.
std::optional<offline::Refused> refusalOf(const OfflineVerification& verification) {
    if (const auto* refused = std::get_if<offline::Refused>(&verification)) {
        return *refused;
    }
    return std::nullopt;
}

// This helper and the two after it build complete refusals. Comparing whole values also catches a
// field that should have been left empty, such as an attempt count on an expired credential.
offline::Refused plain(offline::Reason reason) {
    return {reason, std::nullopt, std::nullopt, std::nullopt};
}
offline::Refused invalid(int attemptsLeft) {
    return {offline::Reason::Invalid, attemptsLeft, std::nullopt, std::nullopt};
}
// The end of the lock is a fixed time, while the wait shrinks as the clock moves. Ten minutes into
// a lock of fifteen the first is unchanged and the second is 300,000.
offline::Refused locked(qint64 lockedUntilMs, qint64 retryAfterMs) {
    return {offline::Reason::Locked, std::nullopt, core::toIsoUtc(lockedUntilMs), retryAfterMs};
}

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// ---- PBKDF2 off the main thread ---------------------------------------------------------------

TEST(BackgroundPbkdf2, GivesStandardPbkdf2HmacSha256) {
    struct Case {
        int iterations;
        const char* expected;
    };
    // One derivation function serves both cases, so it must be reusable after a call has finished.
    const auto derive = backgroundPbkdf2();
    for (const Case& c :
         {Case{1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
          Case{4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"}}) {
        SCOPED_TRACE(c.iterations);
        EXPECT_EQ(await(derive("password", "salt", c.iterations)), hex(c.expected));
    }
}

TEST(BackgroundPbkdf2, MainLoopKeepsTurningAndResultArrivesOnTheMainThread) {
    bool derived = false;
    bool eventRanWhileDeriving = false;
    QThread* resumedOn = nullptr;
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine's
    // parameters live in its frame while captures would die with the lambda object. The two
    // references stay valid because the test awaits the task before its locals go away.
    auto run = [](PinDerivation derive, bool& done, QThread*& thread) -> QCoro::Task<QByteArray> {
        // Enough work that the derivation is still running when the posted event is handled.
        QByteArray result = co_await derive("123456", QByteArray(16, '\x01'), 100'000);
        done = true;
        thread = QThread::currentThread();
        co_return result;
    };
    // A QCoro task starts running at the call and goes on until its first suspension. Had the
    // derivation blocked this thread, derived would be true before the event is even posted, and
    // the event would record false.
    auto task = run(backgroundPbkdf2(), derived, resumedOn);
    core::postToEventLoop([&] { eventRanWhileDeriving = !derived; });

    EXPECT_EQ(await(std::move(task)).size(), 32);
    EXPECT_TRUE(eventRanWhileDeriving);
    // Code after co_await may touch objects of the main thread only if it resumes there, so the
    // thread is recorded inside the coroutine and compared here.
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

// ---- the vault --------------------------------------------------------------------------------

class OfflineCredentialVaultTest : public ::testing::Test {
protected:
    // Returns the expiry time that the vault reports, as ISO text.
    QString store(const QString& code = kCode, QStringList permissions = {}, qint64 ttlHours = 72) {
        return await(h.vault->store(code, kPin, testing::operatorWith(permissions), ttlHours));
    }
    // The PIN comes first here, the other way round from the vault's own verify, so that the code
    // can default to kCode.
    OfflineVerification verify(const QString& pin, const QString& code = kCode) {
        return await(h.vault->verify(code, pin));
    }
    std::optional<offline::Refused> refuse(const QString& pin, const QString& code = kCode) {
        return refusalOf(verify(pin, code));
    }
    // Reads the record from the store without going through the vault. The fallback of -1 keeps an
    // absent record or member apart from a real count of 0.
    qint64 storedFailedCount(const QString& code = kCode) const {
        return h.record(code).value(QStringLiteral("failedCount")).toInteger(-1);
    }

    OfflineVaultHarness h;
};

TEST_F(OfflineCredentialVaultTest, StoreWritesTheRecordInItsMemberOrder) {
    // The fake clock stands still unless a test moves it, so this is also the creation time that
    // the vault writes.
    const qint64 now = h.clock.nowMs();
    const QString expiresAt = store(kCode, {QStringLiteral("cash:withdraw")}, 72);

    const QJsonObject record = h.record(kCode);
    EXPECT_EQ(record.value("createdAt").toString(), core::toIsoUtc(now));
    // 72 hours of 3,600,000 ms each.
    EXPECT_EQ(*core::parseIsoUtc(expiresAt) - now, 259'200'000);
    EXPECT_EQ(record.value("expiresAt").toString(), expiresAt);
    EXPECT_EQ(record.value("v").toInteger(), 1);
    EXPECT_EQ(record.value("operatorCode").toString(), kCode);
    EXPECT_EQ(record.value("failedCount").toInteger(-1), 0);
    // The member must be there and hold null. Had it been left out, the value would be undefined,
    // for which isNull() is false.
    EXPECT_TRUE(record.value("lockedUntil").isNull());
    const QJsonObject kdf = record.value("kdf").toObject();
    EXPECT_EQ(kdf.value("alg").toString(), "PBKDF2-SHA256");
    EXPECT_EQ(kdf.value("iterations").toInteger(), 1'000);
    // FakeRandom's counting pattern: the salt is bytes 0..15.
    QByteArray counting(16, Qt::Uninitialized);
    std::iota(counting.begin(), counting.end(), '\0');
    EXPECT_EQ(kdf.value("salt").toString(), QString::fromLatin1(counting.toBase64()));
    // Derives again from the PIN's UTF-8 bytes, the salt and the iteration count, which proves
    // that the stored values are enough to check a PIN later.
    EXPECT_EQ(QByteArray::fromBase64(kdf.value("hash").toString().toLatin1()),
              await(backgroundPbkdf2()(kPin.toUtf8(), counting, 1'000)));

    // The order is checked in the raw text because QJsonObject sorts its members by key, so the
    // parsed record can't show how it was written.
    const QString text = h.store.entries.value(kOfflineCredentialPrefix + kCode);
    qsizetype previous = -1;
    for (const char* key :
         {"\"v\"", "\"operatorCode\"", "\"operator\"", "\"userId\"", "\"name\"", "\"roleName\"",
          "\"permissions\"", "\"kdf\"", "\"alg\"", "\"iterations\"", "\"salt\"", "\"hash\"",
          "\"createdAt\"", "\"expiresAt\"", "\"failedCount\"", "\"lockedUntil\""}) {
        // The quotes are part of the search text, so looking for "operator" does not stop at
        // "operatorCode". A missing member gives -1, which fails the comparison below.
        const qsizetype at = text.indexOf(QLatin1StringView(key));
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
}

TEST_F(OfflineCredentialVaultTest, StoreRefusesALifetimeThatIsNotPositive) {
    for (const qint64 ttl : {qint64{0}, qint64{-1}}) {
        // EXPECT_THROW checks just the type, so the inner catch compares the message and then
        // throws again for the outer check.
        EXPECT_THROW(
            {
                try {
                    store(kCode, {}, ttl);
                } catch (const std::invalid_argument& error) {
                    EXPECT_STREQ(error.what(), "ttlHours deve ser positivo");
                    throw;
                }
            },
            std::invalid_argument);
    }
    // The lifetime is refused before any work is done: nothing was derived and nothing was
    // written.
    EXPECT_TRUE(h.store.entries.isEmpty());
    EXPECT_TRUE(h.derivations->calls.isEmpty());
}

TEST_F(OfflineCredentialVaultTest, RightPinGivesTheOperatorAndExpiry) {
    const QString expiresAt = store(kCode, {QStringLiteral("cash:supply")});
    const auto verification = verify(kPin);
    ASSERT_TRUE(std::holds_alternative<offline::Verified>(verification));
    const auto& verified = std::get<offline::Verified>(verification);
    // Compares the whole operator, so the name, the role and the permissions must all survive
    // being stored and read back.
    EXPECT_EQ(verified.operatorInfo, testing::operatorWith({QStringLiteral("cash:supply")}));
    EXPECT_EQ(verified.expiresAt, expiresAt);
}

TEST_F(OfflineCredentialVaultTest, FiveWrongPinsLockForFifteenMinutes) {
    store();
    // Each failure is reported with the attempts that remain: 4, 3, 2, 1. The fifth starts the
    // lock and is answered as locked, not as invalid with 0 left.
    for (int left = 4; left >= 1; --left) {
        EXPECT_EQ(refuse(kWrongPin), invalid(left));
    }
    EXPECT_EQ(storedFailedCount(), 4);

    const qint64 lockedAt = h.clock.nowMs();
    EXPECT_EQ(refuse(kWrongPin), locked(lockedAt + 900'000, 900'000));

    h.clock.advance(10 * kMinute);
    const int derivationsBefore = h.derivations->calls.size();
    // The right PIN is refused as well while the lock lasts, and without a derivation, so the
    // answer says nothing about the PIN. Of the 15 minutes 10 have passed, which leaves 5.
    EXPECT_EQ(refuse(kPin), locked(lockedAt + 900'000, 5 * kMinute));
    EXPECT_EQ(h.derivations->calls.size(), derivationsBefore);

    // The lock covers the time before its end but not the end itself: at exactly lockedAt +
    // 900,000 the PIN is checked again. Success then clears both the count and the lock.
    h.clock.set(lockedAt + 900'000);
    EXPECT_TRUE(std::holds_alternative<offline::Verified>(verify(kPin)));
    EXPECT_EQ(storedFailedCount(), 0);
    EXPECT_TRUE(h.record(kCode).value("lockedUntil").isNull());
}

TEST_F(OfflineCredentialVaultTest, WrongPinAfterAnExpiredLockCountsFromZero) {
    store();
    for (int i = 0; i < 5; ++i) {
        verify(kWrongPin);
    }
    h.clock.advance(15 * kMinute);
    // The count restarts once the lock is over. Had it gone on from 5, this failure would lock the
    // code again at once instead of leaving 4 attempts.
    EXPECT_EQ(refuse(kWrongPin), invalid(4));
    EXPECT_EQ(storedFailedCount(), 1);
    EXPECT_TRUE(h.record(kCode).value("lockedUntil").isNull());
}

TEST_F(OfflineCredentialVaultTest, RightPinResetsTheCount) {
    store();
    verify(kWrongPin);
    verify(kWrongPin);
    EXPECT_TRUE(std::holds_alternative<offline::Verified>(verify(kPin)));
    EXPECT_EQ(storedFailedCount(), 0);
    // Without the reset this would be the third failure and leave 2.
    EXPECT_EQ(refuse(kWrongPin), invalid(4));
}

// If unknown codes were answered differently, or faster for want of a derivation, the answers
// would reveal which operator codes exist on this terminal.
TEST_F(OfflineCredentialVaultTest, UnknownCodeFailsLikeAKnownOneAndCostsADerivation) {
    for (int left = 4; left >= 1; --left) {
        EXPECT_EQ(refuse(kPin, "0999"), invalid(left));
    }
    const qint64 lockedAt = h.clock.nowMs();
    EXPECT_EQ(refuse(kPin, "0999"), locked(lockedAt + 900'000, 900'000));

    // One derivation for each attempt checked, the one that started the lock included.
    ASSERT_EQ(h.derivations->calls.size(), 5);
    for (const auto& call : h.derivations->calls) {
        EXPECT_EQ(call.salt, QByteArray(16, '\0'));
        EXPECT_EQ(call.iterations, 1'000);
    }
    // While locked no derivation runs; once the lock passes the count starts again.
    EXPECT_EQ(refuse(kPin, "0999"), locked(lockedAt + 900'000, 900'000));
    EXPECT_EQ(h.derivations->calls.size(), 5);
    h.clock.advance(15 * kMinute);
    EXPECT_EQ(refuse(kPin, "0999"), invalid(4));
    // Failures of unknown codes leave no trace in the store, so trying codes at random does not
    // fill it with records.
    EXPECT_TRUE(h.store.entries.isEmpty());
}

TEST_F(OfflineCredentialVaultTest, RestartForgetsUnknownCodesButNotStoredCounts) {
    store();
    verify(kWrongPin);
    verify(kWrongPin);
    verify(kWrongPin, "0999");
    verify(kWrongPin, "0999");

    h.restart();
    // The record already holds two failures, so this is the third and leaves 2. The unknown code
    // has the same history, but it was held in the old vault's memory, so below it starts again
    // with 4 left.
    EXPECT_EQ(refuse(kWrongPin), invalid(2));
    EXPECT_EQ(refuse(kWrongPin, "0999"), invalid(4));
}

TEST_F(OfflineCredentialVaultTest, UnknownCodeTrackersKeepTheTwoHundredLatest) {
    // More than 200 checks run here, so the fast derivation replaces PBKDF2. The test doesn't look
    // at the derived bytes.
    OfflineVaultHarness fast(1'000, testing::hashedDerivation);
    auto fail = [&](const QString& code) {
        return refusalOf(await(fast.vault->verify(code, kWrongPin)));
    };
    fail("first");
    fail("second");
    // With the two codes above this makes 201, one more than is kept, so just "first" is pushed
    // out.
    for (int i = 0; i < 199; ++i) {
        fail(QString::number(i));
    }
    // 201 codes failed: the one that failed longest ago is gone, the next oldest is kept.
    EXPECT_EQ(fail("second"), invalid(3));
    EXPECT_EQ(fail("first"), invalid(4));
    EXPECT_EQ(fail("198"), invalid(3));
}

// One failure is recorded before the expiry, so there is a count that could wrongly change
// afterwards. Sixty minutes is exactly the lifetime: the credential has expired at its expiry
// time, not just after it.
TEST_F(OfflineCredentialVaultTest, ExpiredCredentialIsReportedWithoutCheckingThePin) {
    store(kCode, {}, 1);
    verify(kWrongPin);
    h.clock.advance(60 * kMinute);
    const QString before = h.store.entries.value(kOfflineCredentialPrefix + kCode);
    const int derivationsBefore = h.derivations->calls.size();

    EXPECT_EQ(refuse(kWrongPin), plain(offline::Reason::Expired));
    EXPECT_EQ(refuse(kPin), plain(offline::Reason::Expired));
    // The whole text is compared: an expired credential is neither deleted nor given another
    // failure.
    EXPECT_EQ(h.store.entries.value(kOfflineCredentialPrefix + kCode), before);
    EXPECT_EQ(h.derivations->calls.size(), derivationsBefore);
}

TEST_F(OfflineCredentialVaultTest, ClockGuardDecidesBeforeAnythingIsCounted) {
    store();
    const qint64 now = h.clock.nowMs();
    // Places the latest time seen directly into the store, so the fake clock can then be set
    // behind it.
    h.store.entries.insert(QString(kMaxSeenAtKey), QString::number(now));
    const int derivationsBefore = h.derivations->calls.size();

    // Six minutes behind the latest time seen is refused and four minutes, further down, is
    // tolerated. Known and unknown codes get the same answer, and neither path derives or counts
    // anything.
    h.clock.set(now - 6 * kMinute);
    EXPECT_EQ(refuse(kWrongPin), plain(offline::Reason::Clock));
    EXPECT_EQ(refuse(kWrongPin, "0999"), plain(offline::Reason::Clock));
    EXPECT_EQ(storedFailedCount(), 0);
    EXPECT_EQ(h.derivations->calls.size(), derivationsBefore);

    h.clock.set(now - 4 * kMinute);
    EXPECT_TRUE(std::holds_alternative<offline::Verified>(verify(kPin)));
}

// Two failures are counted while the code is unknown. Storing a credential must drop them, both
// for the new record and for the time after that record is gone.
TEST_F(OfflineCredentialVaultTest, StoreReplacesTheCredentialAndForgetsTheUnknownCount) {
    verify(kWrongPin);
    verify(kWrongPin);
    store();
    EXPECT_EQ(refuse(kWrongPin), invalid(4));
    verify(kWrongPin);
    store();
    // The record had two failures by now, and storing over it starts a new one at 0.
    EXPECT_EQ(storedFailedCount(), 0);

    // Without the credential the code is unknown again, and its old unknown count is gone.
    h.store.entries.remove(kOfflineCredentialPrefix + kCode);
    EXPECT_EQ(refuse(kWrongPin), invalid(4));
}

TEST_F(OfflineCredentialVaultTest, RemoveDeletesTheCredentialAndTheTracker) {
    store();
    verify(kWrongPin, "0999");
    await(h.vault->remove(kCode));
    // This code has no stored credential, just a count in memory; removing it must succeed all the
    // same and forget the count.
    await(h.vault->remove("0999"));
    EXPECT_TRUE(h.store.entries.isEmpty());
    EXPECT_FALSE(await(h.vault->has(kCode)));
    // Even the right PIN fails now, because there is no hash left to compare it with.
    EXPECT_EQ(refuse(kPin), invalid(4));
    EXPECT_EQ(refuse(kPin, "0999"), invalid(4));
}

TEST_F(OfflineCredentialVaultTest, RemoveWaitsForTheChecksQueuedBeforeIt) {
    // A refused login removes the credential while an approval's wrong PIN is still being
    // checked: the check must not write the credential back once it ends.
    store();
    // Both calls are made before either is awaited, so the removal is requested while the check is
    // still under way.
    auto checking = h.vault->verify(kCode, kWrongPin);
    auto removal = h.vault->remove(kCode);
    EXPECT_EQ(refusalOf(await(std::move(checking))), invalid(4));
    await(std::move(removal));
    EXPECT_FALSE(h.store.entries.contains(kOfflineCredentialPrefix + kCode));
    EXPECT_EQ(refuse(kWrongPin), invalid(4)) << "the code starts again as an unknown one";
}

TEST_F(OfflineCredentialVaultTest, HasAnswersForReadableCredentialsExpiredOrNot) {
    EXPECT_FALSE(await(h.vault->has(kCode)));
    store(kCode, {}, 1);
    EXPECT_TRUE(await(h.vault->has(kCode)));
    h.clock.advance(2 * 60 * kMinute);
    // The credential's lifetime was one hour and two have passed: has() reports that a readable
    // record exists, not that it can still be used to log in.
    EXPECT_TRUE(await(h.vault->has(kCode)));
    h.store.entries.insert(kOfflineCredentialPrefix + kCode, QStringLiteral("{}"));
    // has() is more than a query: on finding a record it can't read, it deletes it, as verify
    // does.
    EXPECT_FALSE(await(h.vault->has(kCode)));
    EXPECT_TRUE(h.store.entries.isEmpty());
}

TEST_F(OfflineCredentialVaultTest, CallsRunOneAtATimeInCallOrder) {
    store();
    // If the two checks overlapped, both could read a count of 0 and both write 1, so one failure
    // would be lost. Run in turn they leave 4 and then 3.
    auto first = h.vault->verify(kCode, kWrongPin);
    auto second = h.vault->verify(kCode, kWrongPin);
    EXPECT_EQ(refusalOf(await(std::move(first))), invalid(4));
    EXPECT_EQ(refusalOf(await(std::move(second))), invalid(3));
    EXPECT_EQ(storedFailedCount(), 2);
}

// The desktop store passes the vault's errors on unchanged; the file store raises its own.
// Each rule below holds for both: `check` runs once per kind of failure, on a vault holding the
// credential of kCode (PIN kPin) over a store that fails with that kind once told to.
void forEachStoreFailureKind(const std::function<void(OfflineVaultHarness&)>& check) {
    for (const bool failAsStore : {false, true}) {
        SCOPED_TRACE(failAsStore ? "store error" : "vault error");
        // A new harness for each kind keeps the failures apart. Choosing the kind makes nothing
        // fail yet, so the credential below can still be stored; the check turns on the operations
        // it needs to fail.
        OfflineVaultHarness h;
        h.store.failAsStore = failAsStore;
        await(h.vault->store(kCode, kPin, testing::operatorWith({}), 72));
        check(h);
    }
}

TEST(OfflineCredentialVaultStoreFailures, WriteFailureFailsOnlyThatCall) {
    forEachStoreFailureKind([](OfflineVaultHarness& h) {
        h.store.failSet = true;
        auto failing = h.vault->verify(kCode, kWrongPin);  // must write the count
        auto following = h.vault->verify(kCode, kPin);     // nothing to write
        // The two kinds of failure have different types, so the check asks for their common base.
        EXPECT_THROW(await(std::move(failing)), std::exception);
        // Writes still fail at this point. The right PIN succeeds because the first call's count
        // did not reach the store, so there is nothing to reset, and because an exception in one
        // call doesn't hold up the next.
        EXPECT_TRUE(std::holds_alternative<offline::Verified>(await(std::move(following))));
        EXPECT_THROW(await(h.vault->store(kCode, kPin, testing::operatorWith({}), 72)),
                     std::exception);
    });
}

TEST(OfflineCredentialVaultStoreFailures, ReadFailureDiscardsAndTreatsTheCodeAsUnknown) {
    forEachStoreFailureKind([](OfflineVaultHarness& h) {
        h.store.failGet = true;
        // The PIN is right, but without a readable record the code is handled as unknown and its
        // first failure leaves 4.
        EXPECT_EQ(refusalOf(await(h.vault->verify(kCode, kPin))), invalid(4));
        // Looks into the map directly, since reads through the store are still failing.
        EXPECT_FALSE(h.store.entries.contains(kOfflineCredentialPrefix + kCode))
            << "the unreadable credential is deleted";
        EXPECT_TRUE(
            h.logger.contains(QStringLiteral("[pdv] credencial offline ilegível; descartada")));
        // The logged reason is the text of the failure that occurred, which differs between the
        // two kinds.
        EXPECT_TRUE(h.logger.contains(h.store.failureText(QStringLiteral("falha ao ler o cofre"))));
        EXPECT_EQ(h.derivations->calls.last().salt, QByteArray(16, '\0'));
        EXPECT_FALSE(await(h.vault->has(kCode)));
    });
}

// Discarding is done as far as possible: when the deletion fails too, both calls still give the
// answers they would give for an unknown code.
TEST(OfflineCredentialVaultStoreFailures, AFailedDeletionOfAnUnreadableCredentialIsNoError) {
    forEachStoreFailureKind([](OfflineVaultHarness& h) {
        h.store.failGet = true;
        h.store.failRemove = true;
        EXPECT_EQ(refusalOf(await(h.vault->verify(kCode, kPin))), invalid(4));
        EXPECT_FALSE(await(h.vault->has(kCode)));
    });
}

// ---- records that cannot be trusted -----------------------------------------------------------

// A vault with the real minimum of iterations; derivations are faked so the table stays fast.
TEST(StoredOfflineCredential, OnlyRecordsMatchingEveryRuleAreAccepted) {
    using Edit = std::function<void(QJsonObject&)>;
    // QJsonObject hands out copies of nested objects, so the changed copy has to be inserted again
    // or the edit would be lost.
    auto nestedEdit = [](const char* parent, const char* member, QJsonValue value) -> Edit {
        return [parent, member, value](QJsonObject& record) {
            QJsonObject inner = record.value(QLatin1StringView(parent)).toObject();
            inner.insert(QLatin1StringView(member), value);
            record.insert(QLatin1StringView(parent), inner);
        };
    };
    auto kdfEdit = [&](const char* member, QJsonValue value) {
        return nestedEdit("kdf", member, std::move(value));
    };
    auto edit = [](const char* member, QJsonValue value) -> Edit {
        return [member, value](QJsonObject& record) {
            // An undefined value asks for the member to be removed, while a null one is inserted
            // as JSON null.
            if (value.isUndefined()) {
                record.remove(QLatin1StringView(member));
            } else {
                record.insert(QLatin1StringView(member), value);
            }
        };
    };
    struct Case {
        const char* name;
        Edit change;
        // Used for the rows whose text can't be made by editing a JSON object.
        std::optional<QString> rawText;  // replaces the record when set
        const char* refusedWith;         // nullptr: accepted
    };
    // Both are correct Base64, so it is the decoded length that refuses them. The 31 bytes even
    // encode to 44 characters, the same as 32 bytes would.
    const QString b64of15 = QString::fromLatin1(QByteArray(15, 'x').toBase64());
    const QString b64of31 = QString::fromLatin1(QByteArray(31, 'x').toBase64());
    // Decodes to the right 16 bytes, but has 22 characters instead of 24. Qt's default decoding
    // accepts missing padding, so this needs a check of its own.
    const QString unpadded =
        QString::fromLatin1(QByteArray(16, 'x').toBase64(QByteArray::OmitTrailingEquals));
    // Built explicitly because a default QJsonValue is null, and null is a valid lockedUntil.
    const QJsonValue missing(QJsonValue::Undefined);
    const char* kInvalid = "registro inválido";
    // Each refused row departs from a good record in one respect, so a rule that stops working
    // shows up under its own name. The accepted rows show what is tolerated: a member that isn't
    // listed, and a lock whose end has long passed. Text that does not parse is logged with its
    // own reason; the other refusals share one.
    const Case cases[] = {
        {"unchanged", {}, {}, nullptr},
        {"unlisted member dropped", edit("note", "x"), {}, nullptr},
        {"locked until a valid time", edit("lockedUntil", "2000-01-01T00:00:00.000Z"), {}, nullptr},
        {"not JSON", {}, QStringLiteral("{oops"), "JSON inválido"},
        {"not an object", {}, QStringLiteral("[1]"), kInvalid},
        {"version 2", edit("v", 2), {}, kInvalid},
        {"another code", edit("operatorCode", "9999"), {}, kInvalid},
        {"100,000 iterations", kdfEdit("iterations", 100'000), {}, kInvalid},
        {"other algorithm", kdfEdit("alg", "PBKDF2-SHA1"), {}, kInvalid},
        {"salt of 15 bytes", kdfEdit("salt", b64of15), {}, kInvalid},
        {"salt without padding", kdfEdit("salt", unpadded), {}, kInvalid},
        {"salt not Base64", kdfEdit("salt", "!!!!!!!!!!!!!!!!!!!!!!!!"), {}, kInvalid},
        {"hash of 31 bytes", kdfEdit("hash", b64of31), {}, kInvalid},
        {"createdAt with an offset",
         edit("createdAt", "2025-12-15T12:00:00.000-03:00"),
         {},
         kInvalid},
        {"expiresAt without milliseconds", edit("expiresAt", "2099-12-15T12:00:00Z"), {}, kInvalid},
        {"negative failedCount", edit("failedCount", -1), {}, kInvalid},
        {"fractional failedCount", edit("failedCount", 1.5), {}, kInvalid},
        {"lockedUntil missing", edit("lockedUntil", missing), {}, kInvalid},
        {"operator missing", edit("operator", missing), {}, kInvalid},
        {"operator without a uuid", nestedEdit("operator", "userId", "x"), {}, kInvalid},
        {"permissions not a list", nestedEdit("operator", "permissions", "all"), {}, kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row, so the store, the log and the failure counts start empty.
        OfflineVaultHarness h(OfflineCredentialVault::kDefaultIterations,
                              testing::hashedDerivation);
        await(h.vault->store(kCode, kPin, testing::operatorWith({}), 72));
        QJsonObject record = h.record(kCode);
        // Rows without an edit hold an empty std::function, and calling one would throw.
        if (c.change) {
            c.change(record);
        }
        h.putRecord(kCode, record);
        if (c.rawText) {
            h.store.entries.insert(kOfflineCredentialPrefix + kCode, *c.rawText);
        }

        // The PIN is the right one in every row, so a refusal can come only from the record.
        const auto verification = await(h.vault->verify(kCode, kPin));
        if (c.refusedWith == nullptr) {
            EXPECT_TRUE(std::holds_alternative<offline::Verified>(verification));
            EXPECT_TRUE(h.logger.entries().isEmpty());
            continue;
        }
        EXPECT_EQ(refusalOf(verification), invalid(4));
        EXPECT_FALSE(h.store.entries.contains(kOfflineCredentialPrefix + kCode));
        // Exactly one entry, and an ASSERT, because the next check reads the first entry and needs
        // it to exist.
        ASSERT_EQ(h.logger.entries().size(), 1);
        EXPECT_EQ(
            h.logger.entries().first().line,
            QStringLiteral("[pdv] credencial offline ilegível; descartada {\"reason\":\"%1\"}")
                .arg(QString::fromUtf8(c.refusedWith)));
        // Treated as unknown: the throw-away derivation with the zero salt.
        EXPECT_EQ(h.derivations->calls.last().salt, QByteArray(16, '\0'));
        // The throw-away derivation uses the vault's own iteration count, not the one in the
        // refused record, so the row with 100,000 iterations costs as much as the others.
        EXPECT_EQ(h.derivations->calls.last().iterations,
                  OfflineCredentialVault::kDefaultIterations);
    }
}

}  // namespace
}  // namespace trelva::identity
