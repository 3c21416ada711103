/*
 * Checks each back office operation at the level of its request and answer: method, target, body,
 * use of the token, time-out, and which answers are accepted. One table of cases describes the
 * operations and serves several tests, which send every entry once with a valid answer and once
 * with none. Further tests show that bad input is refused before anything is sent, and that an
 * answer breaking its format fails as a whole. The JSON samples are put together from macros so
 * that they can share ids and sub-objects.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/Json.h"
#include "server/Endpoints.h"
#include "server/ServerLinkTestSupport.h"

namespace trelva::server::testing {
namespace {

using trelva::testing::await;

// These are macros and not constants because adjacent string literals are joined at compile time,
// which lets them be placed in the middle of the raw strings below.
#define U1 "0190c2b4-7d2e-7c3a-8f00-000000000001"
#define U2 "0190c2b4-7d2e-7c3a-8f00-000000000002"
#define U3 "0190c2b4-7d2e-7c3a-8f00-000000000003"
#define TS "2026-01-10T12:00:00.000Z"
#define TOKENS                                                                     \
    R"({"accessToken":"a","accessTokenExpiresAt":")" TS R"(","refreshToken":"r",)" \
    R"("refreshTokenExpiresAt":")" TS R"("})"
// The second permission, "x:y", is there to show that an arbitrary one is kept as well.
#define OPERATOR \
    R"({"userId":")" U1 R"(","name":"Ana","roleName":"Caixa","permissions":["pdv:access","x:y"]})"
#define STORE_INFO R"({"id":")" U3 R"(","code":"L1","name":"Loja","timezone":"America/Sao_Paulo"})"
// The closing brace is left out on purpose: bootstrapWith adds it, along with any extra field a
// test wants inside the address.
#define ADDRESS \
    R"({"street":"Rua A","number":"10","district":"Centro","city":"Recife","uf":"PE","zip":"50000-000")"
#define SETTINGS                                                                               \
    R"({"storeId":")" U3 R"(","values":{"expiryAlerts":{"criticalDays":15,"warningDays":45},)" \
    R"("offline":{"operatorCredentialTtlHours":72},)"                                          \
    R"("cash":{"maxCountDifferenceCents":500,"withdrawalAlertCents":100000},)"                 \
    R"("discount":{"maxPercentWithoutApproval":10},"catalog":{"public":false,"showPrices":false}}})"
#define DOCUMENT                                                                               \
    R"({"id":")" U2 R"(","saleId":")" U1 R"(","model":65,"series":1,"number":7,"accessKey":")" \
    "26260112345678000190650010000000071000000071"                                             \
    R"(","status":"authorized","protocol":"1","qrCodeUrl":null,"rejectionReason":null,)"       \
    R"("issuedAt":")" TS R"("})"

// The tail must close the address object. "}" gives a valid answer, while a tail that starts with
// a comma adds a field first.
QByteArray bootstrapWith(const char* addressTail) {
    return QByteArray(R"({"tenant":{"id":")" U2 R"(","name":"T"},"store":{"id":")" U3
                      R"(","companyId":")" U2
                      R"(","code":"L1","name":"Loja","timezone":"America/Sao_Paulo",)"
                      R"("status":"active","address":)" ADDRESS) +
           addressTail +
           R"(,"createdAt":")" TS R"(","updatedAt":")" TS R"("},"settings":)" SETTINGS
           R"(,"operator":)" OPERATOR R"(,"serverTime":")" TS R"("})";
}

// The number is padded to twelve digits, so event(1) has the same id as U1, the one the sample
// push answer accepts.
domain::WireEvent event(int n) {
    return domain::WireEvent{
        .id = QStringLiteral("0190c2b4-7d2e-7c3a-8f00-%1").arg(n, 12, 10, QChar(u'0')),
        .type = QStringLiteral("device.heartbeat"),
        .clientTs = QStringLiteral(TS),
        .payload = {}};
}

// Counts from 1, so the ids differ from each other, and a count of 0 gives an empty list.
QList<domain::WireEvent> events(int count) {
    QList<domain::WireEvent> list;
    for (int n = 1; n <= count; ++n) {
        list.append(event(n));
    }
    return list;
}

// The code is untidy on purpose. It must go out as "ABCD-2345", trimmed and in capitals. The kind
// "pdv" in the expected body is not set here, so it has to come from the request type or the
// operation.
domain::PairingRequest pairing() {
    domain::PairingRequest request;
    request.code = QStringLiteral("  abcd-2345 ");
    request.name = QStringLiteral("Caixa 1");
    return request;
}

// The blanks around the operator code must be gone from the sent body, while the leading zeros of
// "0042" stay because the code is text.
domain::LoginRequest login() {
    return domain::LoginRequest{.deviceId = QStringLiteral(U1),
                                .deviceSecret = QString(32, u's'),
                                .operatorCode = QStringLiteral(" 0042 "),
                                .pin = QStringLiteral("123456")};
}

using Call = std::function<QCoro::Task<>(Endpoints&)>;

// Brings operations with different answer types to the one type that Call returns. The task is
// taken by value, so it lives in this coroutine's own frame until it finishes, and an exception
// from it passes on to the awaiting test.
template <class T>
QCoro::Task<> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

// An empty sentBody means that the request must have no body. The answer is one the operation has
// to accept.
struct OperationCase {
    const char* name;
    Call call;
    QByteArray method;
    QByteArray target;
    bool bearer;
    qint64 timeoutMs;
    QByteArray sentBody;
    QByteArray answer;
};

// The order counts: KeepsWhatTheOperationsCarry picks entries by position, 1 for the login, 3 for
// the refresh and 8 for the pull, so a new case belongs at the end. Only syncPush has 20'000 ms,
// the others 10'000. The logout answer is not JSON, as its body is not read, and the refresh
// answer has no tokens, which is still valid. The pull cursor "c 1" holds a blank to show that it
// is encoded, as "c+1".
const QList<OperationCase>& operationCases() {
    static const QList<OperationCase> cases{
        {"pairDevice", [](Endpoints& e) { return discard(e.pairDevice(pairing())); }, "POST",
         "/v1/devices/pair", false, 10'000, R"({"code":"ABCD-2345","kind":"pdv","name":"Caixa 1"})",
         R"({"deviceId":")" U1 R"(","deviceSecret":"s","tenantId":")" U2
         R"(","tenantName":"T","storeId":")" U3 R"(","storeName":"Loja"})"},
        {"operatorLogin", [](Endpoints& e) { return discard(e.operatorLogin(login())); }, "POST",
         "/v1/pdv/operator-login", false, 10'000,
         R"({"deviceId":")" U1 R"(","deviceSecret":"ssssssssssssssssssssssssssssssss",)"
         R"("operatorCode":"0042","pin":"123456"})",
         R"({"tokens":)" TOKENS R"(,"operator":)" OPERATOR R"(,"store":)" STORE_INFO "}"},
        {"bootstrap",
         [](Endpoints& e) { return discard(e.bootstrap()); },
         "GET",
         "/v1/pdv/bootstrap",
         true,
         10'000,
         {},
         bootstrapWith("}")},
        {"refresh",
         [](Endpoints& e) {
             return discard(e.refresh(QString::fromLatin1("refresh-token-0123456789")));
         },
         "POST", "/v1/auth/refresh", false, 10'000,
         R"({"refreshToken":"refresh-token-0123456789"})",
         R"({"status":"authenticated","user":{"id":")" U1
         R"(","name":"Ana","email":null,"mfaEnabled":false}})"},
        {"logout",
         [](Endpoints& e) { return discard(e.logout()); },
         "POST",
         "/v1/auth/logout",
         true,
         10'000,
         {},
         "anything"},
        {"syncPush", [](Endpoints& e) { return discard(e.syncPush(events(1))); }, "POST",
         "/v1/sync/push", true, 20'000,
         R"({"events":[{"clientTs":")" TS R"(","id":"0190c2b4-7d2e-7c3a-8f00-000000000001",)"
         R"("payload":{},"schemaVersion":1,"type":"device.heartbeat"}]})",
         R"({"accepted":[")" U1 R"("],"duplicates":[],"rejected":[{"id":")" U2
         R"(","code":"CONFLICT","message":"m"}]})"},
        {"emitNfce", [](Endpoints& e) { return discard(e.emitNfce(QString::fromLatin1(U1))); },
         "POST", "/v1/fiscal/nfce", true, 10'000, R"({"saleId":")" U1 R"("})", DOCUMENT},
        {"fiscalDocuments",
         [](Endpoints& e) { return discard(e.fiscalDocuments(QString::fromLatin1(U1))); },
         "GET",
         "/v1/fiscal/documents?saleId=" U1,
         true,
         10'000,
         {},
         R"({"items":[)" DOCUMENT R"(],"nextCursor":null})"},
        {"syncPull",
         [](Endpoints& e) { return discard(e.syncPull(QString::fromLatin1("c 1"), 200)); },
         "GET",
         "/v1/sync/pull?cursor=c+1&limit=200",
         true,
         10'000,
         {},
         R"({"changes":[{"entity":"product","entityId":")" U1
         R"(","op":"delete","data":null,"changedAt":")" TS
         R"("}],"nextCursor":"n","hasMore":false})"},
    };
    return cases;
}

class EndpointsTest : public ServerLinkFixture {
protected:
    Endpoints endpoints{api};
    // Without a provider the bearer operations would fail in the client and never reach the
    // server.
    void SetUp() override { api.useTokens(&tokens); }
};

TEST_F(EndpointsTest, EachOperationSendsItsCallAndAcceptsAValidAnswer) {
    for (const auto& c : operationCases()) {
        SCOPED_TRACE(c.name);
        server.enqueue(ScriptedResponse::json(200, c.answer));
        await(c.call(endpoints));
        const auto& sent = server.requests().last();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target, c.target);
        // Pairing, login and refresh must go out without the token even though a provider is set.
        EXPECT_EQ(sent.hasHeader("authorization"), c.bearer);
        if (c.sentBody.isEmpty()) {
            EXPECT_TRUE(sent.body.isEmpty());
        } else {
            // Both sides are parsed before comparing, so key order and spacing make no difference.
            EXPECT_EQ(core::parseJson(sent.body), core::parseJson(c.sentBody));
        }
    }
}

TEST_F(EndpointsTest, EachOperationGivesUpAfterItsTimeOut) {
    // One responder serves the whole loop, so nothing has to be queued for each operation.
    server.setResponder(
        [](const auto&) { return ScriptedResponse::of(ScriptedResponse::Kind::Hold); });
    for (const auto& c : operationCases()) {
        SCOPED_TRACE(c.name);
        auto task = c.call(endpoints);
        // Earlier operations have left their requests in the record, so the awaited count is the
        // current one plus this call.
        expireAfterRequest(task, c.timeoutMs, server.requests().size() + 1);
        failureOf<NetworkError>(std::move(task));
    }
}

TEST_F(EndpointsTest, RefusesBadRequestsBeforeSending) {
    auto spaced = login();
    // Six characters, as many as in the accepted pin, so the blank is the only thing wrong with
    // it.
    spaced.pin = QStringLiteral("12 456");
    const std::pair<const char*, Call> cases[] = {
        {"pin with a blank", [&](Endpoints& e) { return discard(e.operatorLogin(spaced)); }},
        {"no events", [](Endpoints& e) { return discard(e.syncPush(events(0))); }},
        {"501 events", [&](Endpoints& e) { return discard(e.syncPush(events(501))); }},
        {"sale id", [](Endpoints& e) { return discard(e.emitNfce(QString::fromLatin1("x"))); }},
    };
    for (const auto& [name, call] : cases) {
        // The error lists what was wrong. Batches of 0 and of 501 events both fall outside the
        // accepted size.
        EXPECT_FALSE(failureOf<InvalidRequestError>(call(endpoints)).error().issues.isEmpty())
            << name;
    }
    trelva::testing::drainEvents();
    EXPECT_EQ(server.connectionCount(), 0);
}

// Each body arrives with status 200 and is turned into a 502 by the client. The first has an extra
// field inside the address, which is refused here, though a StoreInfo puts up with one. The others
// have a null cursor where text is needed, an object in place of a list, and a status other than
// "authenticated".
TEST_F(EndpointsTest, AnAnswerOffItsTableIsInvalidAsAWhole) {
    const std::pair<Call, QByteArray> invalid[] = {
        {[](Endpoints& e) { return discard(e.bootstrap()); }, bootstrapWith(R"(,"unlisted":1})")},
        {[](Endpoints& e) { return discard(e.syncPull(std::nullopt, 200)); },
         R"({"changes":[],"nextCursor":null,"hasMore":false})"},
        // A push answer is read entry by entry, but its lists must be lists.
        {[](Endpoints& e) { return discard(e.syncPush(events(1))); },
         R"({"accepted":{},"duplicates":[],"rejected":[]})"},
        {[](Endpoints& e) {
             return discard(e.refresh(QString::fromLatin1("refresh-token-0123456789")));
         },
         R"({"status":"pending","user":{"id":")" U1
         R"(","name":"Ana","email":null,"mfaEnabled":false}})"},
    };
    for (const auto& [call, body] : invalid) {
        server.enqueue(ScriptedResponse::json(200, body));
        const auto error = failureOf<ApiError>(call(endpoints));
        EXPECT_EQ(error.status(), 502) << body.data();
        EXPECT_EQ(error.detail(), QStringLiteral("invalid_response"));
    }
}

TEST_F(EndpointsTest, KeepsWhatTheOperationsCarry) {
    server.enqueue(ScriptedResponse::json(200, operationCases().at(1).answer));
    const auto answer = await(endpoints.operatorLogin(login()));
    EXPECT_EQ(answer.operatorInfo.permissions, (QStringList{"pdv:access", "x:y"}));

    server.enqueue(ScriptedResponse::json(200, operationCases().at(3).answer));
    // The sample answer has no tokens, and the result has to show that as an empty value and not
    // as a failure.
    EXPECT_FALSE(await(endpoints.refresh(QStringLiteral("refresh-token-0123456789"))).tokens);

    server.enqueue(ScriptedResponse::json(200, operationCases().at(8).answer));
    // Without a cursor the parameter is left out of the target altogether, which is how a pull
    // from the beginning looks.
    EXPECT_EQ(await(endpoints.syncPull(std::nullopt, 50)).nextCursor, u"n");
    EXPECT_EQ(server.requests().last().target, "/v1/sync/pull?limit=50");
}

}  // namespace
}  // namespace trelva::server::testing
