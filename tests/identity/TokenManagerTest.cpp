/*
 * Checks how the token manager keeps, renews, resumes and drops an operator session, without
 * network or real time. The fixture stands in for the server: the manager's refresh callback takes
 * prepared answers from a queue, after a delay on fake timers if a test sets one. Clock, secure
 * store and logger are fakes shared by all managers in a test, so a second manager built on the
 * same store behaves like the application after a restart. A test begins a session, queues
 * answers, moves the time and then checks the token, the state and the stored entry.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "IdentityTestSupport.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "core/Logger.h"
#include "core/Timers.h"
#include "core/Timestamp.h"
#include "identity/TokenManager.h"
#include "server/ApiError.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using domain::ErrorCode;
using identity::SessionOwner;
using identity::TokenState;
using trelva::testing::await;

namespace {

constexpr qint64 kHourMs = 3'600'000;
// The two owners differ in both operator code and user id.
const SessionOwner kOperatorA{QStringLiteral("101"), QStringLiteral("user-a")};
const SessionOwner kOperatorB{QStringLiteral("201"), QStringLiteral("user-b")};

class TokenManagerTest : public ::testing::Test {
protected:
    using Answer = std::function<domain::RefreshAnswer()>;

    core::FakeClock clock;
    core::FakeTimers timers{&clock};
    identity::testing::MemorySecureStore store;
    core::RecordingLogger logger;
    // A refresh request takes its answer from the front, so a test has to queue at least as many
    // as the requests it causes.
    std::deque<Answer> answers;
    int refreshCalls = 0;
    qint64 refreshDelayMs = 0;
    // Declared after the members it uses, because members are built in declaration order: store,
    // clock and logger must exist before the manager receives them.
    identity::TokenManager tokens{
        store, [this](QString token) { return refreshRequest(std::move(token)); }, clock, logger};

    QCoro::Task<domain::RefreshAnswer> refreshRequest(QString) {
        // Counted before the delay, so a request still waiting for its answer is already included.
        // With a delay of 0 the answer comes without suspending.
        ++refreshCalls;
        if (refreshDelayMs > 0) {
            co_await timers.sleep(refreshDelayMs);
        }
        const Answer next = answers.front();
        answers.pop_front();
        co_return next();
    }

    // Lifetimes count from the fake clock's present time. The name marks which issue a token
    // belongs to: "2" gives "access-2" and "refresh-token-for-2".
    domain::AuthTokens tokensFor(const QString& name, qint64 accessLifeMs,
                                 qint64 refreshLifeMs = 8 * kHourMs) const {
        return {QStringLiteral("access-") + name, core::toIsoUtc(clock.nowMs() + accessLifeMs),
                QStringLiteral("refresh-token-for-") + name,
                core::toIsoUtc(clock.nowMs() + refreshLifeMs)};
    }
    Answer renewed(const QString& name) {
        return [this, name] {
            domain::RefreshAnswer answer;
            answer.tokens = tokensFor(name, 15 * 60'000);
            return answer;
        };
    }
    // The empty answer is there for the return type; the functions passed in throw before it is
    // reached.
    static Answer failing(std::function<void()> thrower) {
        return [thrower]() -> domain::RefreshAnswer {
            thrower();
            return {};
        };
    }
    void beginSession(qint64 accessLifeMs) {
        await(tokens.begin(tokensFor(QStringLiteral("1"), accessLifeMs), kOperatorA));
    }
    bool sessionStored() const { return store.entries.contains(QStringLiteral("session")); }
};

TEST_F(TokenManagerTest, RefreshesOnlyWithinTheSkewBeforeExpiry) {
    struct Case {
        qint64 remainingMs;
        QString expected;
        int refreshes;
    };
    // Two sessions either side of the limit: with 59 s left the token is renewed, with 61 s left
    // it is handed out as it is. Counter and queue are set anew for each case, so nothing carries
    // over.
    for (const auto& c : {Case{59'000, QStringLiteral("access-2"), 1},
                          Case{61'000, QStringLiteral("access-1"), 0}}) {
        SCOPED_TRACE(c.remainingMs);
        refreshCalls = 0;
        answers = {renewed(QStringLiteral("2"))};
        beginSession(c.remainingMs);
        EXPECT_EQ(await(tokens.getAccessToken()), c.expected);
        EXPECT_EQ(refreshCalls, c.refreshes);
    }
}

TEST_F(TokenManagerTest, BeginStoresTheRefreshTokenButNeverTheAccessToken) {
    int changes = 0;
    QObject::connect(&tokens, &identity::TokenManager::stateChanged, [&] { ++changes; });
    beginSession(10 * 60'000);
    EXPECT_EQ(tokens.state(), TokenState::Active);
    const auto stored = core::parseJsonObject(store.entries.value("session").toUtf8()).value();
    EXPECT_EQ(stored.value("operatorCode").toString(), "101");
    EXPECT_EQ(stored.value("userId").toString(), "user-a");
    EXPECT_EQ(stored.value("refreshToken").toString(), "refresh-token-for-1");
    // Searches the whole stored text, so the access token would be found under any field name.
    EXPECT_FALSE(store.entries.value("session").contains("access-1"));
    // A second begin() replaces the tokens while the state stays Active, so no further signal is
    // sent and the count remains 1.
    beginSession(10 * 60'000);
    EXPECT_EQ(changes, 1) << "listeners hear only real changes";
}

TEST_F(TokenManagerTest, TwoCallersWithAStaleTokenShareOneRefresh) {
    // With 30 s left, both callers find the token due for renewal. The delay keeps the first
    // request open while the second caller arrives, and advance() then releases it. With a single
    // answer queued, the second caller has to share that result.
    beginSession(30'000);
    answers = {renewed(QStringLiteral("2"))};
    refreshDelayMs = 1'000;
    auto first = tokens.getAccessToken();
    auto second = tokens.getAccessToken();
    timers.advance(1'000);
    EXPECT_EQ(await(std::move(first)), QStringLiteral("access-2"));
    EXPECT_EQ(await(std::move(second)), QStringLiteral("access-2"));
    EXPECT_EQ(refreshCalls, 1);
}

// At 30 s left the renewal is tried and fails, but the old token is still valid and is returned.
// After another 30 s it has run out, so the second failure leaves nothing to return. The session
// stays Active because a failed connection says nothing about whether the server would refuse it.
TEST_F(TokenManagerTest, ANetworkFailureKeepsTheSessionAndTheOldTokenWhileItLasts) {
    beginSession(30'000);
    answers = {failing([] { throw server::NetworkError(QStringLiteral("refused")); }),
               failing([] { throw server::NetworkError(QStringLiteral("refused")); })};
    EXPECT_EQ(await(tokens.getAccessToken()), QStringLiteral("access-1"));
    EXPECT_EQ(tokens.state(), TokenState::Active);
    EXPECT_TRUE(sessionStored());
    clock.advance(30'000);
    EXPECT_EQ(await(tokens.getAccessToken()), std::nullopt);
    EXPECT_EQ(tokens.state(), TokenState::Active) << "a later attempt may still succeed";
}

TEST_F(TokenManagerTest, ARefusedRefreshExpiresTheSessionAndDeletesTheStoredOne) {
    struct Case {
        const char* name;
        Answer answer;
    };
    // A 401 ends the session whichever of these codes it carries, and so does an answer that
    // arrives without tokens.
    const std::vector<Case> cases{
        {"401 TOKEN_EXPIRED",
         failing([] { throw server::ApiError(401, ErrorCode::TokenExpired); })},
        {"401 DEVICE_REVOKED",
         failing([] { throw server::ApiError(401, ErrorCode::DeviceRevoked); })},
        {"answer without tokens", [] { return domain::RefreshAnswer{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Begins afresh in each round, since the previous case left the session expired and its
        // stored entry deleted.
        beginSession(30'000);
        answers = {c.answer};
        EXPECT_FALSE(await(tokens.refresh()));
        EXPECT_EQ(tokens.state(), TokenState::Expired);
        EXPECT_FALSE(sessionStored());
        EXPECT_EQ(await(tokens.getAccessToken()), std::nullopt);
    }
}

// A 502 is no verdict on the refresh token, unlike a 401, so the session and its stored entry are
// kept for another attempt.
TEST_F(TokenManagerTest, AServerFaultOnRefreshChangesNothing) {
    beginSession(30'000);
    answers = {failing([] { throw server::ApiError(502, ErrorCode::Internal); })};
    EXPECT_FALSE(await(tokens.refresh()));
    EXPECT_EQ(tokens.state(), TokenState::Active);
    EXPECT_TRUE(sessionStored());
}

// A revoked session cannot be renewed, so the manager expires it from the error code alone, even
// with 10 minutes left on the access token.
TEST_F(TokenManagerTest, SessionRevokedExpiresWithoutARefreshRequest) {
    beginSession(10 * 60'000);
    EXPECT_FALSE(await(tokens.onUnauthorized(ErrorCode::SessionRevoked)));
    EXPECT_EQ(refreshCalls, 0);
    EXPECT_EQ(tokens.state(), TokenState::Expired);
    EXPECT_FALSE(sessionStored());
}

TEST_F(TokenManagerTest, OtherUnauthorizedCodesAnswerWithTheRefresh) {
    beginSession(10 * 60'000);
    answers = {renewed(QStringLiteral("2"))};
    EXPECT_TRUE(await(tokens.onUnauthorized(ErrorCode::TokenExpired)));
    // The old token had 10 minutes left and would have been returned without a refresh, so
    // "access-2" shows that onUnauthorized renewed it regardless of its remaining life.
    EXPECT_EQ(await(tokens.getAccessToken()), QStringLiteral("access-2"));
}

TEST_F(TokenManagerTest, TryResumeOnlyForTheOwnerOfAStoredSessionStillValid) {
    beginSession(10 * 60'000);
    await(tokens.clear());
    EXPECT_FALSE(sessionStored());
    beginSession(10 * 60'000);
    const QString storedA = store.entries.value("session");
    // Shares the store but has nothing in memory, as after a restart. It must get its first access
    // token through a refresh.
    identity::TokenManager restarted{
        store, [this](QString token) { return refreshRequest(std::move(token)); }, clock, logger};

    EXPECT_FALSE(await(restarted.tryResume(kOperatorB)));
    EXPECT_EQ(store.entries.value("session"), storedA) << "another operator's session stays";
    EXPECT_EQ(refreshCalls, 0);

    // The connection failure makes the resume fail but has to leave the stored session in place;
    // the next attempt, with a good answer, depends on it.
    answers = {failing([] { throw server::NetworkError(QStringLiteral("refused")); })};
    EXPECT_FALSE(await(restarted.tryResume(kOperatorA)));
    EXPECT_EQ(await(restarted.getAccessToken()), std::nullopt) << "no access token is held";

    answers = {renewed(QStringLiteral("2"))};
    EXPECT_TRUE(await(restarted.tryResume(kOperatorA)));
    EXPECT_EQ(restarted.state(), TokenState::Active);
    EXPECT_EQ(await(restarted.getAccessToken()), QStringLiteral("access-2"));

    // The renewed refresh token lasts 8 hours, so 9 hours later it has expired, and even its
    // rightful owner cannot resume.
    clock.advance(9 * kHourMs);
    identity::TokenManager later{
        store, [this](QString token) { return refreshRequest(std::move(token)); }, clock, logger};
    EXPECT_FALSE(await(later.tryResume(kOperatorA)));
    EXPECT_FALSE(sessionStored()) << "an expired stored session is deleted";
}

TEST_F(TokenManagerTest, AnUnusableStoredSessionIsDeleted) {
    // One entry is not JSON; the other is well-formed and names the right operator, so it is not
    // turned down over its owner.
    for (const QString& stored :
         {QStringLiteral("not json"),
          QStringLiteral(R"({"operatorCode":"101","userId":"user-a","refreshToken":"short",)"
                         R"("refreshTokenExpiresAt":"2030-01-01T00:00:00.000Z"})")}) {
        SCOPED_TRACE(stored.toStdString());
        store.entries.insert(QStringLiteral("session"), stored);
        EXPECT_FALSE(await(tokens.tryResume(kOperatorA)));
        EXPECT_FALSE(sessionStored());
    }
    EXPECT_TRUE(logger.contains(QStringLiteral("sessão guardada ilegível")));
}

TEST_F(TokenManagerTest, SecureStoreFailuresAreLoggedAndTheSessionGoesOn) {
    // With both operations failing, begin() first fails to write the new token and then fails to
    // remove the old one. Each failure is logged, and the session lives on in memory.
    store.failSet = true;
    store.failRemove = true;
    beginSession(10 * 60'000);
    EXPECT_EQ(tokens.state(), TokenState::Active);
    EXPECT_TRUE(
        logger.contains(QStringLiteral("falha ao gravar o refresh token; removendo o antigo")));
    EXPECT_TRUE(logger.contains(QStringLiteral("falha ao remover o refresh token antigo")));
    // The state goes to None even though the stored entry could not be deleted.
    await(tokens.clear());
    EXPECT_EQ(tokens.state(), TokenState::None);
    EXPECT_TRUE(logger.contains(QStringLiteral("falha ao apagar a sessão guardada")));
    // The text searched for is the common start of the refresh tokens made by tokensFor, so a
    // logged token would be caught whatever its name.
    for (const auto& line : logger.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("refresh-token-for"))) << line.toStdString();
    }
}

TEST_F(TokenManagerTest, ARefreshAnsweredAfterClearDoesNotRestoreTheSession) {
    beginSession(30'000);
    answers = {renewed(QStringLiteral("2"))};
    refreshDelayMs = 1'000;
    // The request is already waiting in its delay when clear() runs. Its answer then brings valid
    // tokens for a session that is over, and they must be neither kept in memory nor stored, or
    // the operator would be signed in again.
    auto refreshing = tokens.refresh();
    await(tokens.clear());
    timers.advance(1'000);
    EXPECT_FALSE(await(std::move(refreshing)));
    EXPECT_EQ(tokens.state(), TokenState::None);
    EXPECT_FALSE(sessionStored());
    EXPECT_EQ(await(tokens.getAccessToken()), std::nullopt);
}

}  // namespace
