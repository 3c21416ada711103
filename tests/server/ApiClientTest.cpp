/*
 * Drives the HTTP client against a scripted local server and checks both what goes over the wire
 * and what the caller gets back. The fixture tests queue answers or set a responder, send a call,
 * await its value or its failure, and then read the requests the server recorded. An ApiError
 * stands for an error answer, an unusable body or a missing session; a NetworkError stands for a
 * time-out, a broken transport or a refused URL. Token handling is seen through a fake provider
 * that hands out tokens and notes the 401 codes it is told of. Two plain tests run the Retry-After
 * parser and the connect policy over tables, with no server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>

#include "domain/SessionRecords.h"
#include "server/ApiClient.h"
#include "server/ServerLinkTestSupport.h"

namespace trelva::server::testing {
namespace {

using trelva::testing::await;
using trelva::testing::drainEvents;

// Auth defaults to None, so a test has to ask for Bearer before the token provider plays a part in
// the call.
ApiRequest get(QString path, AuthMode auth = AuthMode::None) {
    return ApiRequest{.method = HttpMethod::Get, .path = std::move(path), .auth = auth};
}

class ApiClientTest : public ServerLinkFixture {};

// The suffix is appended to the server's own base URL. The target is compared with the raw request
// target, so it is written in its percent-encoded form.
struct UrlCase {
    const char* baseSuffix;
    const char* path;
    QueryItems query;
    const char* target;
};

// Slashes at the end of the base are dropped before joining: "/api/" and "/v1/pdv/bootstrap" meet
// in one slash, and "///" leaves nothing. Query items without a value are left out, and when none
// remains there is no question mark either. Items keep their given order, so b stays before a. A
// blank becomes "+", which is why a literal plus has to become "%2B"; "&", "=" and "/" inside a
// value are escaped, and é goes out as its two UTF-8 bytes.
TEST_F(ApiClientTest, JoinsBaseAndPathAndEncodesTheQueryAsAFormWould) {
    const UrlCase cases[] = {
        {"/api/", "/v1/pdv/bootstrap", {}, "/api/v1/pdv/bootstrap"},
        {"///", "/v1/sync/pull", {}, "/v1/sync/pull"},
        {"",
         "/v1/sync/pull",
         {{"cursor", std::nullopt}, {"limit", "200"}},
         "/v1/sync/pull?limit=200"},
        {"", "/v1/sync/pull", {{"cursor", std::nullopt}, {"limit", std::nullopt}}, "/v1/sync/pull"},
        {"", "/q", {{"b", "2"}, {"a", "x y+z&w=é/"}}, "/q?b=2&a=x+y%2Bz%26w%3D%C3%A9%2F"},
    };
    for (const auto& c : cases) {
        server.enqueue(ScriptedResponse::json(204, {}));
        // The client already exists when the base changes, so this also relies on the base URL
        // being read for every call and not once at construction.
        baseUrl = server.baseUrl() + QString::fromUtf8(c.baseSuffix);
        auto call = get(QString::fromUtf8(c.path));
        call.query = c.query;
        await(api.send(call, true));
        EXPECT_EQ(server.requests().last().target, QByteArray(c.target)) << c.target;
    }
}

// Two calls through one client: the first has a body and asks for the token, the second has
// neither, so the optional headers can be compared.
TEST_F(ApiClientTest, SendsJsonHeadersTheBodyAndTheBearerToken) {
    api.useTokens(&tokens);
    server.enqueue(ScriptedResponse::json(200, R"({"ok":true})"));
    server.enqueue(ScriptedResponse::json(200, {}));
    const auto answer = await(api.send(ApiRequest{.method = HttpMethod::Post,
                                                  .path = QStringLiteral("/v1/x"),
                                                  .auth = AuthMode::Bearer,
                                                  .body = QJsonObject{{"a", 1}}},
                                       true));
    // send hands back the parsed JSON value, without checking it against a record.
    EXPECT_EQ(answer, QJsonValue(QJsonObject{{"ok", true}}));
    await(api.send(ApiRequest{.method = HttpMethod::Post, .path = QStringLiteral("/v1/y")}, true));

    const auto& withBody = server.requests().at(0);
    EXPECT_EQ(withBody.method, "POST");
    EXPECT_EQ(withBody.header("accept"), "application/json");
    EXPECT_EQ(withBody.header("content-type"), "application/json");
    EXPECT_EQ(withBody.header("authorization"), "Bearer token-1");
    EXPECT_EQ(withBody.body, R"({"a":1})");
    const auto& bare = server.requests().at(1);
    EXPECT_EQ(bare.header("accept"), "application/json");
    // A content type goes out only with a body. The provider is set for this call too, yet no
    // token is sent, because the request did not ask for Bearer.
    EXPECT_FALSE(bare.hasHeader("content-type"));
    EXPECT_FALSE(bare.hasHeader("authorization"));
    EXPECT_FALSE(bare.hasHeader("cookie"));
}

// An empty detail or retry time means the error must carry none, which differs from an empty text
// or a wait of 0.
struct ErrorCase {
    int status;
    QByteArray body;
    trelva::testing::RawHeaders headers;
    domain::ErrorCode code;
    std::optional<QString> detail;
    std::optional<qint64> retryAfterMs;
};

// Extra is spliced in right after the code's closing quote, so it must be empty or start with a
// comma. The status inside the body is fixed at 400 whatever the HTTP status is; the 409 and 429
// rows thereby show that the error takes its status from the answer line.
QByteArray problem(const char* code, const char* extra = "") {
    return QByteArray(R"({"type":"about:blank","title":"t","status":400,"code":")") + code + '"' +
           extra + '}';
}

// A well-formed error body decides the code: 409 with LAST_OWNER gives LastOwner. Otherwise the
// HTTP status decides: the same 409 without a title falls back to Conflict and loses its detail as
// well, 423 gives AccountLocked, and statuses such as 418 or 503 end as Internal. Retry-After is
// read apart from the body, so the empty 423 answer still yields 0.5 s as 500 ms.
TEST_F(ApiClientTest, MapsErrorAnswersToCodesDetailsAndRetryTimes) {
    const ErrorCase cases[] = {
        {404, {}, {}, domain::ErrorCode::NotFound, std::nullopt, std::nullopt},
        {418, {}, {}, domain::ErrorCode::Internal, std::nullopt, std::nullopt},
        {503, "<html>busy</html>", {}, domain::ErrorCode::Internal, std::nullopt, std::nullopt},
        {409,
         problem("LAST_OWNER", R"(,"detail":"d","traceId":"x","extra":1)"),
         {},
         domain::ErrorCode::LastOwner,
         "d",
         std::nullopt},
        // Without title (or with a code outside the set) the body is no error body.
        {409,
         R"({"type":"t","status":409,"code":"LAST_OWNER","detail":"d"})",
         {},
         domain::ErrorCode::Conflict,
         std::nullopt,
         std::nullopt},
        {400,
         problem("NOT_A_CODE"),
         {},
         domain::ErrorCode::ValidationFailed,
         std::nullopt,
         std::nullopt},
        {429,
         problem("RATE_LIMITED"),
         {{"Retry-After", "120"}},
         domain::ErrorCode::RateLimited,
         std::nullopt,
         120'000},
        {423, {}, {{"Retry-After", "0.5"}}, domain::ErrorCode::AccountLocked, std::nullopt, 500},
    };
    for (const auto& c : cases) {
        server.enqueue(ScriptedResponse::json(c.status, c.body, c.headers));
        const auto error = failureOf<ApiError>(api.send(get(QStringLiteral("/v1/e")), true));
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.detail(), c.detail);
        EXPECT_EQ(error.retryAfterMs(), c.retryAfterMs);
    }
    // The text joins the code's wire name with the HTTP status.
    EXPECT_STREQ(ApiError(404, domain::ErrorCode::NotFound).what(), "NOT_FOUND (HTTP 404)");
}

// The clock value is passed in, so the date rows have exact results: 12:00:30 against 12:00:00
// gives 30'000 ms, and a date an hour in the past gives 0, not a negative wait. Seconds may have a
// fraction and blanks around them, and 1.0004 s comes out as whole milliseconds. An empty header
// counts as 0, while an absent, negative or unreadable one gives no value. The last three forms
// are the date formats HTTP knows: the current one, the RFC 850 one and the asctime one.
TEST(RetryAfter, ReadsSecondsAndHttpDates) {
    const qint64 now = QDateTime::fromString(QStringLiteral("2026-01-10T12:00:00Z"), Qt::ISODate)
                           .toMSecsSinceEpoch();
    const std::pair<std::optional<QByteArray>, std::optional<qint64>> cases[] = {
        {std::nullopt, std::nullopt},
        {"120", 120'000},
        {" 0.5 ", 500},
        {"", 0},
        {"1.0004", 1'000},
        {"-1", std::nullopt},
        {"soon", std::nullopt},
        {"Sat, 10 Jan 2026 12:00:30 GMT", 30'000},
        {"Sat, 10 Jan 2026 11:00:00 GMT", 0},
        {"Saturday, 10-Jan-26 12:01:00 GMT", 60'000},
        {"Sat Jan 10 12:00:02 2026", 2'000},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(parseRetryAfterMs(header, now), expected) << header.value_or("<absent>").data();
    }
}

// The report comes on top of the error and does not replace it. It depends on the error code and
// not on the status or the auth mode: one answer is a 400, the other a 401, and neither call
// carries a token.
TEST_F(ApiClientTest, ReportsARevokedOrUnknownDeviceAndStillFails) {
    QList<DeviceRevocation> reported;
    api.onDeviceRevoked([&](DeviceRevocation reason) { reported.append(reason); });
    server.enqueue(ScriptedResponse::json(400, problem("DEVICE_REVOKED")));
    server.enqueue(ScriptedResponse::json(401, problem("DEVICE_NOT_RECOGNIZED")));

    EXPECT_EQ(failureOf<ApiError>(api.send(get(QStringLiteral("/a")), true)).code(),
              domain::ErrorCode::DeviceRevoked);
    EXPECT_EQ(failureOf<ApiError>(api.send(get(QStringLiteral("/b")), true)).code(),
              domain::ErrorCode::DeviceNotRecognized);
    // Lets pending events run first, so that a late or doubled report would be in the list when
    // the exact match is made.
    drainEvents();
    EXPECT_THAT(reported,
                ::testing::ElementsAre(DeviceRevocation::Revoked, DeviceRevocation::NotRecognized));
}

TEST_F(ApiClientTest, BearerCallWithoutSessionFailsWithoutTraffic) {
    // This call has to come before useTokens, as it covers the client that has no provider at all.
    // The next one covers a provider that has no token to give.
    const auto noProvider =
        failureOf<ApiError>(api.send(get(QStringLiteral("/v1/x"), AuthMode::Bearer), true));
    tokens.tokens = {std::nullopt};
    api.useTokens(&tokens);
    const auto noToken =
        failureOf<ApiError>(api.send(get(QStringLiteral("/v1/x"), AuthMode::Bearer), true));
    // The client makes up this 401 itself. Its detail, no_session, is how a caller can tell it
    // from a 401 sent by the server.
    for (const auto& error : {noProvider, noToken}) {
        EXPECT_EQ(error.status(), 401);
        EXPECT_EQ(error.code(), domain::ErrorCode::Unauthenticated);
        EXPECT_EQ(error.detail(), QStringLiteral("no_session"));
    }
    // A connection attempt would only show once the event loop has run, so the count is read after
    // that.
    drainEvents();
    EXPECT_EQ(server.connectionCount(), 0);
}

// The provider gives "old" for the first attempt and "new" for the repeat. The repeat has to ask
// for the token again, since reusing the first one would only earn another 401.
TEST_F(ApiClientTest, RepeatsOnceWithAFreshTokenAfterTheSessionWasRenewed) {
    api.useTokens(&tokens);
    tokens.tokens = {QStringLiteral("old"), QStringLiteral("new")};
    server.enqueue(ScriptedResponse::json(401, problem("TOKEN_EXPIRED")));
    server.enqueue(ScriptedResponse::json(200, R"({"ok":1})"));
    EXPECT_TRUE(await(api.send(get(QStringLiteral("/v1/x"), AuthMode::Bearer), true)));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(1).header("authorization"), "Bearer new");

    // A second 401 reaches the caller; the provider hears of it but no third call follows.
    server.enqueue(ScriptedResponse::json(401, problem("TOKEN_EXPIRED")));
    // The two 401 answers carry different codes so that the check below can tell which one the
    // caller got: it is the answer to the repeat.
    server.enqueue(ScriptedResponse::json(401, problem("SESSION_REVOKED")));
    EXPECT_EQ(
        failureOf<ApiError>(api.send(get(QStringLiteral("/v1/x"), AuthMode::Bearer), true)).code(),
        domain::ErrorCode::SessionRevoked);
    EXPECT_EQ(server.requests().size(), 4);
    // One entry comes from the first call and two from the second, so the provider is told of a
    // 401 even when no repeat can follow.
    EXPECT_THAT(tokens.unauthorized, ::testing::ElementsAre(domain::ErrorCode::TokenExpired,
                                                            domain::ErrorCode::TokenExpired,
                                                            domain::ErrorCode::SessionRevoked));
}

// A repeat needs both a Bearer call and a provider that says it renewed the session. Each half of
// the test takes one of these away.
TEST_F(ApiClientTest, NeverRepeatsWhenTheSessionWasNotRenewedOrTheCallNeedsNone) {
    api.useTokens(&tokens);
    tokens.renews = false;
    server.enqueue(ScriptedResponse::json(401, problem("SESSION_REVOKED")));
    failureOf<ApiError>(api.send(get(QStringLiteral("/v1/x"), AuthMode::Bearer), true));
    EXPECT_EQ(server.requests().size(), 1);

    // The client was given this object's address, so assigning a fresh value resets the counters
    // and the renewal switch without another useTokens.
    tokens = FakeTokens{};
    server.enqueue(ScriptedResponse::json(401, problem("TOKEN_EXPIRED")));
    failureOf<ApiError>(api.send(get(QStringLiteral("/v1/login")), true));
    EXPECT_EQ(tokens.tokenRequests, 0);
    EXPECT_TRUE(tokens.unauthorized.isEmpty());
}

// The HTTP status is 200 throughout the loop; the 502 is the client's own way to say that the body
// cannot be used. JSON null, an empty body, missing fields and broken JSON all end alike. A field
// the record does not list, here "unlisted", does no harm to a StoreInfo.
TEST_F(ApiClientTest, ValidatesSuccessBodiesAgainstTheRecord) {
    const QByteArray valid =
        R"({"id":"0190c2b4-7d2e-7c3a-8f00-000000000001","code":"L1","name":"Loja",)"
        R"("timezone":"America/Sao_Paulo","unlisted":true})";
    for (const QByteArray& body :
         {QByteArray("null"), QByteArray(), QByteArray("{}"), QByteArray("not json")}) {
        server.enqueue(ScriptedResponse::json(200, body));
        const auto error =
            failureOf<ApiError>(api.request<domain::StoreInfo>(get(QStringLiteral("/s"))));
        EXPECT_EQ(error.status(), 502) << body.data();
        EXPECT_EQ(error.code(), domain::ErrorCode::Internal);
        EXPECT_EQ(error.detail(), QStringLiteral("invalid_response"));
    }
    server.enqueue(ScriptedResponse::json(200, valid));
    EXPECT_EQ(await(api.request<domain::StoreInfo>(get(QStringLiteral("/s")))).name, u"Loja");

    // requestVoid ignores the body, so text that is not JSON still counts as success.
    server.enqueue(ScriptedResponse::json(200, "whatever"));
    await(api.requestVoid(get(QStringLiteral("/v"))));
}

// The first loop sets no time-out and so checks the default of 10'000 ms; the last call sets 3'000
// ms of its own.
TEST_F(ApiClientTest, TimeOutCoversTheAnswerAndItsBody) {
    for (const auto kind : {ScriptedResponse::Kind::Hold, ScriptedResponse::Kind::StallBody}) {
        auto response = ScriptedResponse::of(kind);
        response.body = R"({"padding":"0123456789"})";
        server.enqueue(response);
        // Taken before the call starts, so that before + 1 is the count that includes this call's
        // request.
        const auto before = server.requests().size();
        auto task = api.send(get(QStringLiteral("/slow")), true);
        expireAfterRequest(task, 10'000, before + 1);
        EXPECT_EQ(failureOf<NetworkError>(std::move(task)).cause(), u"timeout");
    }
    auto task = api.send(ApiRequest{.path = QStringLiteral("/slow"), .timeoutMs = 3'000}, true);
    server.enqueue(ScriptedResponse::of(ScriptedResponse::Kind::Hold));
    expireAfterRequest(task, 3'000, server.requests().size() + 1);
    failureOf<NetworkError>(std::move(task));
}

TEST_F(ApiClientTest, TransportFailuresAreNetworkErrors) {
    // Qt repeats a request once when a kept-alive connection closes under it: drop them all.
    // Redirects are followed only within the origin (the bearer token would go along).
    const QByteArray elsewhere = "http://localhost:" + QByteArray::number(server.port()) + "/x";
    // Answers are picked by path and not from the queue, because a repeated request would use up a
    // queued answer meant for a later call.
    server.setResponder([&elsewhere](const RecordedRequest& request) {
        if (request.path() == "/drop") {
            return ScriptedResponse::of(ScriptedResponse::Kind::Drop);
        }
        if (request.path() == "/here") {
            return ScriptedResponse::json(200, R"({"here":true})");
        }
        // "/inside" is sent to a relative target on the same origin. Any other path goes to the
        // same port under another host name, which makes it a different origin.
        const QByteArray target = request.path() == "/inside" ? "/here" : elsewhere;
        return ScriptedResponse::json(307, {}, {{"Location", target}});
    });
    failureOf<NetworkError>(api.send(get(QStringLiteral("/drop")), true));
    failureOf<NetworkError>(api.send(get(QStringLiteral("/outside")), true));
    // Had the redirect been followed, "/x" would be the last recorded request.
    EXPECT_EQ(server.requests().last().target, "/outside");
    EXPECT_TRUE(await(api.send(get(QStringLiteral("/inside")), true)));
}

// The default policy does not cover the test server's port, so the call must end before a socket
// opens. The cause connect_policy sets this apart from a connection that was tried and failed.
TEST_F(ApiClientTest, PlainHttpOutsideTheDevelopmentPortFailsWithoutAConnection) {
    HttpTransport guarded(network, timers, ConnectPolicy{});
    ApiClient client(guarded, clock, {.baseUrl = [this] { return server.baseUrl(); }});
    EXPECT_EQ(failureOf<NetworkError>(client.send(get(QStringLiteral("/v1/x")), true)).cause(),
              u"connect_policy");
    drainEvents();
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST(ConnectPolicy, AllowsHttpsAnywhereAndPlainHttpOnlyToTheLocalPort) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com/v1", true}, {"https://10.0.0.5:8443", true},
        {"http://localhost:3333/x", true},    {"http://127.0.0.1:3333", true},
        {"http://localhost/x", false},        {"http://127.0.0.1:8080", false},
        {"http://[::1]:3333", false},         {"http://example.com:3333", false},
        {"ftp://localhost:3333", false},      {"https:///nohost", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(ConnectPolicy{}.allows(QUrl(QString::fromUtf8(url))), allowed) << url;
    }
}

}  // namespace
}  // namespace trelva::server::testing
