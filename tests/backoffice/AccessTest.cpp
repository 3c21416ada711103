/*
 * Checks how a terminal gains and loses access to the back office, through the answers to its
 * requests. An admin call issues a pairing code, pairing trades it for a device secret, login adds
 * an operator's code and PIN, and the resulting tokens open the authenticated paths. Expiry and
 * lockout depend on m_clock, which the tests move by hand, so the order of advances and calls
 * within a test matters. Refusals are compared by their error code, because several of them share
 * one HTTP status.
 */
#include "BackOfficeFixture.h"

namespace trelva::backoffice::testing {
namespace {

class AccessTest : public BackOfficeFixture {};

TEST_F(AccessTest, HealthAnswersOkAndUnknownPathsAnswerProblemDetails) {
    const Answer health = call("GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json.value("status").toString(), "ok");

    const Answer missing = call("GET", "/v1/nothing-here");
    EXPECT_EQ(missing.status, 404);
    for (const char* member : {"type", "title", "status", "code", "traceId"}) {
        EXPECT_TRUE(missing.json.contains(member)) << member;
    }
    EXPECT_EQ(missing.code(), "NOT_FOUND");
    EXPECT_EQ(missing.json.value("status").toInt(), 404);
}

TEST_F(AccessTest, PairingCodeWorksOnceWithOrWithoutHyphenAndExpires) {
    const QString code =
        admin("POST", "/admin/pairing-codes", QJsonObject{}).json.value("code").toString();
    ASSERT_EQ(code.size(), 9);
    // The nine characters include the hyphen. Sending the code without it and in lower case shows
    // that both are normalised before the lookup. The edit is made on a copy, so the issued form
    // stays intact.
    const QJsonObject request{
        {"code", QString(code).remove('-').toLower()}, {"name", "Caixa 02"}, {"kind", "pdv"}};
    const Answer paired = call("POST", "/v1/devices/pair", request);
    ASSERT_EQ(paired.status, 200);
    EXPECT_EQ(paired.json.value("deviceSecret").toString().size(), 48);
    EXPECT_FALSE(paired.json.value("storeName").toString().isEmpty());
    // The secret itself is never stored.
    EXPECT_EQ(
        QString(m_backOffice->database()
                    .db()
                    .execAndGet("SELECT count(*) FROM devices WHERE secret_hash = '" +
                                paired.json.value("deviceSecret").toString().toStdString() + "'")
                    .getText()),
        "0");

    // The identical request now fails because the first pairing used the code up.
    EXPECT_EQ(call("POST", "/v1/devices/pair", request).code(), "PAIRING_CODE_INVALID");

    const QString later = admin("POST", "/admin/pairing-codes", QJsonObject{{"ttlMinutes", 10}})
                              .json.value("code")
                              .toString();
    // Exactly the ten minutes of ttlMinutes pass, so a code is already invalid at the instant its
    // lifetime ends.
    m_clock.advance(10 * 60'000);
    const Answer expired =
        call("POST", "/v1/devices/pair",
             QJsonObject{{"code", later}, {"name", "Caixa 03"}, {"kind", "pdv"}});
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(expired.code(), "PAIRING_CODE_INVALID");

    // Two errors are expected, for the empty name and for the unexpected member. The code has
    // expired as well, yet the answer is VALIDATION_FAILED, so the body is validated before the
    // code is looked up.
    const Answer malformed =
        call("POST", "/v1/devices/pair",
             QJsonObject{{"code", later}, {"name", ""}, {"kind", "pdv"}, {"extra", 1}});
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(malformed.code(), "VALIDATION_FAILED");
    EXPECT_EQ(malformed.json.value("errors").toArray().size(), 2);
}

TEST_F(AccessTest, LoginRefusalsCarryTheCodeTheTerminalReactsTo) {
    const Terminal terminal = pairTerminal();
    // One has a real device id with a wrong secret of the right length, the other a real secret
    // under an unregistered id. Both must get the same answer, which doesn't tell which half was
    // wrong.
    const Terminal stranger{terminal.deviceId, QString(48, 'x'), {}, {}, {}};
    const Terminal unknown{
        "01900000-0000-7000-8999-000000000001", terminal.deviceSecret, {}, {}, {}};
    struct Case {
        const char* name;
        Terminal device;
        QString code;
        QString pin;
        int status;
        const char* errorCode;
    };
    // A wrong PIN and an unknown operator also share one answer, so operator codes can't be
    // probed. The PIN with a trailing blank is refused as malformed with 400 and is not trimmed or
    // compared. A successful login has no error code, hence the empty string.
    const Case cases[] = {
        {"right credentials", terminal, kCashier, kCashierPin, 200, ""},
        {"wrong PIN", terminal, kCashier, "000111", 401, "INVALID_CREDENTIALS"},
        {"unknown operator", terminal, "999", kCashierPin, 401, "INVALID_CREDENTIALS"},
        {"operator of another store", terminal, "301", "590317", 403, "FORBIDDEN"},
        {"wrong device secret", stranger, kCashier, kCashierPin, 401, "DEVICE_NOT_RECOGNIZED"},
        {"unknown device", unknown, kCashier, kCashierPin, 401, "DEVICE_NOT_RECOGNIZED"},
        {"PIN with a blank", terminal, kCashier, "48291 ", 400, "VALIDATION_FAILED"},
    };
    for (const Case& c : cases) {
        const Answer answer = loginAnswer(c.device, c.code, c.pin);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.code(), c.errorCode) << c.name;
    }

    // Revocation comes after the table because it would change the outcome of the rows that use
    // this terminal.
    ASSERT_EQ(admin("POST", "/admin/devices/" + terminal.deviceId + "/revoke").status, 204);
    EXPECT_EQ(loginAnswer(terminal, kCashier, kCashierPin).code(), "DEVICE_REVOKED");
}

TEST_F(AccessTest, FiveWrongPinsLockTheOperatorUntilRetryAfterPasses) {
    const Terminal terminal = pairTerminal();
    for (int attempt = 1; attempt <= 4; ++attempt) {
        EXPECT_EQ(loginAnswer(terminal, kCashier, "000111").code(), "INVALID_CREDENTIALS");
    }
    // The fifth wrong PIN is itself answered as locked, not as invalid credentials. Retry-after is
    // in seconds: 900 is fifteen minutes.
    const Answer locked = loginAnswer(terminal, kCashier, "000111");
    EXPECT_EQ(locked.status, 423);
    EXPECT_EQ(locked.code(), "ACCOUNT_LOCKED");
    EXPECT_EQ(locked.retryAfter, "900");

    // Fourteen of the fifteen minutes are gone, leaving 60 seconds. Even the right PIN is refused
    // during the lock.
    m_clock.advance(14 * 60'000);
    const Answer stillLocked = loginAnswer(terminal, kCashier, kCashierPin);
    EXPECT_EQ(stillLocked.code(), "ACCOUNT_LOCKED");
    EXPECT_EQ(stillLocked.retryAfter, "60");
    // Another operator is not affected.
    EXPECT_EQ(loginAnswer(terminal, kSupervisor, kSupervisorPin).status, 200);

    // The lock ends exactly at fifteen minutes, and the attempt made during it did not extend it.
    m_clock.advance(60'000);
    EXPECT_EQ(loginAnswer(terminal, kCashier, kCashierPin).status, 200);
}

TEST_F(AccessTest, AccessTokensExpireAndRefreshRotatesBothTokens) {
    const Terminal terminal = login();
    EXPECT_EQ(call("GET", "/v1/pdv/bootstrap", std::nullopt, terminal.accessToken).status, 200);
    EXPECT_EQ(call("GET", "/v1/pdv/bootstrap").code(), "UNAUTHENTICATED");
    EXPECT_EQ(call("GET", "/v1/pdv/bootstrap", std::nullopt, "not-a-token").code(),
              "UNAUTHENTICATED");

    // An access token is expired at exactly fifteen minutes, and gets a different code from a
    // missing or unreadable one.
    m_clock.advance(15 * 60'000);
    EXPECT_EQ(call("GET", "/v1/pdv/bootstrap", std::nullopt, terminal.accessToken).code(),
              "TOKEN_EXPIRED");

    // The refresh works with the access token already expired, since the refresh token alone is
    // sent.
    const Answer refreshed =
        call("POST", "/v1/auth/refresh", QJsonObject{{"refreshToken", terminal.refreshToken}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.toStdString();
    EXPECT_EQ(refreshed.json.value("status").toString(), "authenticated");
    const QJsonObject tokens = refreshed.json.value("tokens").toObject();
    EXPECT_NE(tokens.value("refreshToken").toString(), terminal.refreshToken);
    EXPECT_EQ(call("GET", "/v1/pdv/bootstrap", std::nullopt, tokens.value("accessToken").toString())
                  .status,
              200);

    // A refresh token that was already exchanged ends the session it belonged to.
    EXPECT_EQ(call("POST", "/v1/auth/refresh", QJsonObject{{"refreshToken", terminal.refreshToken}})
                  .code(),
              "SESSION_REVOKED");
    // This access token worked a moment ago. Reusing the old refresh token ends the whole session,
    // including the tokens issued by the exchange.
    EXPECT_EQ(call("GET", "/v1/pdv/bootstrap", std::nullopt, tokens.value("accessToken").toString())
                  .code(),
              "SESSION_REVOKED");
}

TEST_F(AccessTest, RefreshTokenLastsTwelveHours) {
    const Terminal terminal = login();
    // The limit is exclusive here too: at exactly twelve hours the refresh token is refused.
    m_clock.advance(12 * 3'600'000);
    EXPECT_EQ(call("POST", "/v1/auth/refresh", QJsonObject{{"refreshToken", terminal.refreshToken}})
                  .code(),
              "TOKEN_EXPIRED");
}

TEST_F(AccessTest, LogoutEndsTheSessionAndRevocationRefusesEveryAuthenticatedCall) {
    const Terminal first = login();
    ASSERT_EQ(call("POST", "/v1/auth/logout", std::nullopt, first.accessToken).status, 204);
    // The clock has not moved since login, so the refusal comes from the ended session and not
    // from expiry.
    EXPECT_EQ(call("GET", "/v1/sync/pull", std::nullopt, first.accessToken).code(),
              "SESSION_REVOKED");
    EXPECT_EQ(
        call("POST", "/v1/auth/refresh", QJsonObject{{"refreshToken", first.refreshToken}}).code(),
        "SESSION_REVOKED");

    const Terminal second = login();
    ASSERT_EQ(admin("POST", "/admin/devices/" + second.deviceId + "/revoke").status, 204);
    // The tokens are still within their lifetime, but revoking the device overrides them on these
    // paths and on refresh, with its own code instead of SESSION_REVOKED.
    for (const char* path : {"/v1/pdv/bootstrap", "/v1/sync/pull",
                             "/v1/fiscal/documents?saleId=01900000-0000-7000-8000-000000000001"}) {
        EXPECT_EQ(call("GET", path, std::nullopt, second.accessToken).code(), "DEVICE_REVOKED")
            << path;
    }
    EXPECT_EQ(
        call("POST", "/v1/auth/refresh", QJsonObject{{"refreshToken", second.refreshToken}}).code(),
        "DEVICE_REVOKED");
}

TEST_F(AccessTest, BootstrapCarriesStoreSettingsAndOperator) {
    const Terminal terminal = login();
    const Answer answer = call("GET", "/v1/pdv/bootstrap", std::nullopt, terminal.accessToken);
    ASSERT_EQ(answer.status, 200);
    // Parsing into the domain type checks the shape of the whole answer first. It has to be an
    // assertion, because the lines below dereference the result.
    const auto parsed = domain::BootstrapAnswer::fromJson(answer.json);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().summary().toStdString();
    EXPECT_EQ(parsed->store.timezone, "America/Sao_Paulo");
    EXPECT_TRUE(parsed->store.address.has_value());
    EXPECT_EQ(parsed->settings.values, domain::StoreSettings::defaults().values);
    EXPECT_EQ(parsed->operatorInfo.userId, terminal.userId);
}

}  // namespace
}  // namespace trelva::backoffice::testing
