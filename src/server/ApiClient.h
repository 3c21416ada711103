#pragma once

#include <qcorotask.h>

#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "core/Clock.h"
#include "server/ApiError.h"
#include "server/HttpTransport.h"

namespace trelva::server {

enum class AuthMode { None, Bearer };

using QueryItems = QList<std::pair<QString, std::optional<QString>>>;

// One call of the server's API. The body has been checked by its operation already.
struct ApiRequest {
    HttpMethod method = HttpMethod::Get;
    QString path{};  // below the base address, beginning with "/"
    AuthMode auth = AuthMode::None;
    QueryItems query{};  // absent values are left out
    std::optional<QJsonValue> body{};
    std::optional<qint64> timeoutMs{};  // the client's own time-out when absent
};

// What the client needs of the operator's session.
class TokenProvider {
public:
    virtual ~TokenProvider() = default;
    // The access token, refreshed first when needed; nothing without a usable session.
    virtual QCoro::Task<std::optional<QString>> getAccessToken() = 0;
    // Called with a session-over code; true when the session was renewed and the call may be
    // repeated.
    virtual QCoro::Task<bool> onUnauthorized(domain::ErrorCode code) = 0;
};

// Why the server no longer accepts this terminal: "revoked" or "not_recognized".
enum class DeviceRevocation { Revoked, NotRecognized };
QLatin1StringView revocationName(DeviceRevocation reason);

struct ApiClientOptions {
    // Read afresh for every call, so a changed server address applies to the next one.
    std::function<QString()> baseUrl{};
    qint64 timeoutMs = 10'000;
};

// The one client of the back office's JSON API: builds the call, bounds it in time, and turns
// every failure into NetworkError or ApiError.
class ApiClient {
public:
    ApiClient(HttpTransport& transport, const core::Clock& clock, ApiClientOptions options);

    // The session is built after the client (its refresh goes through the client).
    void useTokens(TokenProvider* tokens) { m_tokens = tokens; }
    // Runs on the next turn of the event loop whenever the server names this device revoked or
    // unknown; the failing call still gets its ApiError.
    void onDeviceRevoked(std::function<void(DeviceRevocation)> handler) {
        m_onDeviceRevoked = std::move(handler);
    }

    // The validated answer; an answer that does not match T is ApiError 502 INTERNAL
    // invalid_response.
    template <class T>
    QCoro::Task<T> request(ApiRequest call) {
        const std::optional<QJsonValue> body = co_await send(std::move(call), true);
        auto parsed = T::fromJson(body.value_or(QJsonValue(QJsonValue::Undefined)));
        if (!parsed) {
            throw invalidResponse();
        }
        co_return std::move(*parsed);
    }

    // Discards any answer body.
    QCoro::Task<> requestVoid(ApiRequest call);

    // The parsed body of a success answer (nothing when empty or not JSON). With retry set, a
    // bearer call whose session the provider renewed is repeated once.
    QCoro::Task<std::optional<QJsonValue>> send(ApiRequest call, bool retry);

    static ApiError invalidResponse();

private:
    HttpTransport& m_transport;
    const core::Clock& m_clock;
    ApiClientOptions m_options;
    TokenProvider* m_tokens = nullptr;
    std::function<void(DeviceRevocation)> m_onDeviceRevoked;
};

// application/x-www-form-urlencoded, in the given order, absent values left out.
QString encodeQuery(const QueryItems& items);

}  // namespace trelva::server
