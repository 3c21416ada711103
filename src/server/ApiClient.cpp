/*
 * Sends JSON calls to the server and sorts the answers: send() builds the HTTP call, adds the
 * bearer token when asked to, and returns the parsed body or throws. The request methods go
 * through it with one repeat allowed, which is used only when the token provider renews the
 * session after a 401. A refusal that names the device is also passed to a handler, separately
 * from the error the caller gets.
 */
#include "server/ApiClient.h"

#include "core/EventLoop.h"
#include "core/Json.h"

namespace trelva::server {

namespace {

// The URL standard's form encoding: these bytes stay, a blank becomes +, the rest is %XX.
QByteArray formEncode(const QString& text) {
    QByteArray out;
    for (const char byte : text.toUtf8()) {
        // char may be signed, so a byte such as 0xC3 could turn negative; with the cast, é becomes
        // %C3%A9.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out.append(byte);
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%').append(QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
        }
    }
    return out;
}

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

std::optional<DeviceRevocation> revocationOf(domain::ErrorCode code) {
    if (code == domain::ErrorCode::DeviceRevoked) {
        return DeviceRevocation::Revoked;
    }
    if (code == domain::ErrorCode::DeviceNotRecognized) {
        return DeviceRevocation::NotRecognized;
    }
    return std::nullopt;
}

}  // namespace

QLatin1StringView revocationName(DeviceRevocation reason) {
    return reason == DeviceRevocation::Revoked ? QLatin1StringView("revoked")
                                               : QLatin1StringView("not_recognized");
}

QString encodeQuery(const QueryItems& items) {
    QByteArray query;
    for (const auto& [name, value] : items) {
        // An absent value drops its whole pair, while an empty one is kept as "name=".
        if (!value) {
            continue;
        }
        if (!query.isEmpty()) {
            query.append('&');
        }
        query.append(formEncode(name)).append('=').append(formEncode(*value));
    }
    return QString::fromLatin1(query);
}

ApiClient::ApiClient(HttpTransport& transport, const core::Clock& clock, ApiClientOptions options)
    : m_transport(transport), m_clock(clock), m_options(std::move(options)) {}

ApiError ApiClient::invalidResponse() {
    // This 502 is made here, whatever success status the server sent.
    return ApiError(502, domain::ErrorCode::Internal, QString(details::invalidResponse));
}

QCoro::Task<> ApiClient::requestVoid(ApiRequest call) {
    co_await send(std::move(call), true);
}

QCoro::Task<std::optional<QJsonValue>> ApiClient::send(ApiRequest call, bool retry) {
    HttpCall http;
    http.method = call.method;
    http.headers.emplaceBack("accept", "application/json");
    if (call.body) {
        http.headers.emplaceBack("content-type", "application/json");
        http.body = core::toJsonText(*call.body);
    }
    if (call.auth == AuthMode::Bearer) {
        std::optional<QString> token;
        // No provider, no token and an empty token all end in a local 401, before anything is
        // sent.
        if (m_tokens != nullptr) {
            token = co_await m_tokens->getAccessToken();
        }
        if (!token || token->isEmpty()) {
            throw ApiError(401, domain::ErrorCode::Unauthenticated, QString(details::noSession));
        }
        http.headers.emplaceBack("authorization", "Bearer " + token->toUtf8());
    }
    http.url = QUrl(joinUrl(m_options.baseUrl(), call.path, encodeQuery(call.query)));
    http.timeoutMs = call.timeoutMs.value_or(m_options.timeoutMs);

    auto answer = co_await m_transport.exchange(std::move(http));
    if (!answer) {
        throw NetworkError(answer.error().reason);
    }
    const std::optional<QJsonValue> body =
        answer->body.isEmpty() ? std::nullopt : core::parseJson(answer->body);
    if (isSuccess(answer->status)) {
        co_return body;
    }

    ApiError error = apiErrorFromAnswer(
        answer->status, body, parseRetryAfterMs(answer->header("retry-after"), m_clock.nowMs()));
    // Posted rather than called, so the handler runs outside this coroutine; the lambda holds its
    // own copy, which stays valid if the handler is replaced meanwhile.
    if (const auto revocation = revocationOf(error.code()); revocation && m_onDeviceRevoked) {
        core::postToEventLoop(
            [handler = m_onDeviceRevoked, reason = *revocation] { handler(reason); });
    }
    if (call.auth == AuthMode::Bearer && error.status() == 401 && isSessionOver(error.code()) &&
        m_tokens != nullptr) {
        const bool renewed = co_await m_tokens->onUnauthorized(error.code());
        // The repeat goes through send() again and so asks for the token afresh; passing false
        // makes a second 401 reach the caller instead of looping. call is still whole here because
        // nothing above moved from it.
        if (renewed && retry) {
            co_return co_await send(std::move(call), false);
        }
    }
    throw error;
}

}  // namespace trelva::server
