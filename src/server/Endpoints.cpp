/*
 * Builds one ApiRequest per server operation and hands it to the ApiClient, which returns the
 * typed answer. Method, path, authentication and time-out come from the operations table; each
 * function adds only its body or query. Bodies pass through checkedBody first, so a refused one
 * never reaches the client.
 */
#include "server/Endpoints.h"

namespace trelva::server {

namespace {

ApiRequest callOf(const Operation& operation, std::optional<QJsonValue> body = {},
                  QueryItems query = {}) {
    return ApiRequest{.method = operation.method,
                      .path = QString(operation.path),
                      .auth = operation.auth,
                      .query = std::move(query),
                      .body = std::move(body),
                      .timeoutMs = operation.timeoutMs};
}

// The body as its closed schema reads it (trimmed, upper-cased...), or InvalidRequestError.
template <class Body>
QJsonValue checkedBody(const Body& body) {
    // The body makes a round trip: to JSON, through the reading schema, and back to JSON. What is
    // sent is therefore the normalised form, which can differ from the caller's object.
    auto checked = Body::fromJson(body.toJson());
    if (!checked) {
        // Thrown inside a coroutine, so the caller sees it when awaiting the task, not at the call
        // itself.
        throw InvalidRequestError(std::move(checked.error()));
    }
    return checked->toJson();
}

QueryItems documentsQuery(QString saleId) {
    return {{QStringLiteral("saleId"), std::move(saleId)}};
}

QueryItems pullQuery(std::optional<QString> cursor, int limit) {
    return {{QStringLiteral("cursor"), std::move(cursor)},
            {QStringLiteral("limit"), QString::number(limit)}};
}

}  // namespace

InvalidRequestError::InvalidRequestError(domain::ValidationError error)
    : std::invalid_argument("invalid_request: " + error.summary().toStdString()),
      m_error(std::move(error)) {}

// No braced value is built inside a co_await below (see docs/architecture.md).

QCoro::Task<domain::PairingAnswer> Endpoints::pairDevice(domain::PairingRequest request) {
    ApiRequest call = callOf(operations::pairDevice, checkedBody(request));
    co_return co_await m_api.request<domain::PairingAnswer>(std::move(call));
}

QCoro::Task<domain::LoginAnswer> Endpoints::operatorLogin(domain::LoginRequest request) {
    ApiRequest call = callOf(operations::operatorLogin, checkedBody(request));
    co_return co_await m_api.request<domain::LoginAnswer>(std::move(call));
}

QCoro::Task<domain::BootstrapAnswer> Endpoints::bootstrap() {
    ApiRequest call = callOf(operations::bootstrap);
    co_return co_await m_api.request<domain::BootstrapAnswer>(std::move(call));
}

QCoro::Task<domain::RefreshAnswer> Endpoints::refresh(QString refreshToken) {
    const domain::RefreshRequest body{std::move(refreshToken)};
    ApiRequest call = callOf(operations::refresh, checkedBody(body));
    co_return co_await m_api.request<domain::RefreshAnswer>(std::move(call));
}

QCoro::Task<> Endpoints::logout() {
    ApiRequest call = callOf(operations::logout);
    // No answer value is handed back; the caller learns only that the call completed or threw.
    co_await m_api.requestVoid(std::move(call));
}

QCoro::Task<domain::PushAnswer> Endpoints::syncPush(QList<domain::WireEvent> events) {
    const domain::PushRequest body{std::move(events)};
    // The list is checked as one body: if it is refused, none of its events are sent.
    ApiRequest call = callOf(operations::syncPush, checkedBody(body));
    co_return co_await m_api.request<domain::PushAnswer>(std::move(call));
}

QCoro::Task<domain::FiscalDocument> Endpoints::emitNfce(QString saleId) {
    const domain::EmissionRequest body{std::move(saleId)};
    ApiRequest call = callOf(operations::emitNfce, checkedBody(body));
    co_return co_await m_api.request<domain::FiscalDocument>(std::move(call));
}

QCoro::Task<domain::DocumentPage> Endpoints::fiscalDocuments(QString saleId) {
    ApiRequest call =
        callOf(operations::fiscalDocuments, std::nullopt, documentsQuery(std::move(saleId)));
    co_return co_await m_api.request<domain::DocumentPage>(std::move(call));
}

QCoro::Task<domain::PullAnswer> Endpoints::syncPull(std::optional<QString> cursor, int limit) {
    ApiRequest call =
        callOf(operations::syncPull, std::nullopt, pullQuery(std::move(cursor), limit));
    co_return co_await m_api.request<domain::PullAnswer>(std::move(call));
}

}  // namespace trelva::server
