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
    auto checked = Body::fromJson(body.toJson());
    if (!checked) {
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

InvalidRequestError::InvalidRequestError(ValidationError error)
    : std::invalid_argument("invalid_request: " + error.summary().toStdString()),
      m_error(std::move(error)) {}

// No braced value is built inside a co_await below (see docs/architecture.md).

QCoro::Task<PairingAnswer> Endpoints::pairDevice(PairingRequest request) {
    ApiRequest call = callOf(operations::pairDevice, checkedBody(request));
    co_return co_await m_api.request<PairingAnswer>(std::move(call));
}

QCoro::Task<LoginAnswer> Endpoints::operatorLogin(LoginRequest request) {
    ApiRequest call = callOf(operations::operatorLogin, checkedBody(request));
    co_return co_await m_api.request<LoginAnswer>(std::move(call));
}

QCoro::Task<BootstrapAnswer> Endpoints::bootstrap() {
    ApiRequest call = callOf(operations::bootstrap);
    co_return co_await m_api.request<BootstrapAnswer>(std::move(call));
}

QCoro::Task<RefreshAnswer> Endpoints::refresh(QString refreshToken) {
    const RefreshRequest body{std::move(refreshToken)};
    ApiRequest call = callOf(operations::refresh, checkedBody(body));
    co_return co_await m_api.request<RefreshAnswer>(std::move(call));
}

QCoro::Task<> Endpoints::logout() {
    ApiRequest call = callOf(operations::logout);
    co_await m_api.requestVoid(std::move(call));
}

QCoro::Task<PushAnswer> Endpoints::syncPush(QList<WireEvent> events) {
    const PushRequest body{std::move(events)};
    ApiRequest call = callOf(operations::syncPush, checkedBody(body));
    co_return co_await m_api.request<PushAnswer>(std::move(call));
}

QCoro::Task<FiscalDocument> Endpoints::emitNfce(QString saleId) {
    const EmissionRequest body{std::move(saleId)};
    ApiRequest call = callOf(operations::emitNfce, checkedBody(body));
    co_return co_await m_api.request<FiscalDocument>(std::move(call));
}

QCoro::Task<DocumentPage> Endpoints::fiscalDocuments(QString saleId) {
    ApiRequest call =
        callOf(operations::fiscalDocuments, std::nullopt, documentsQuery(std::move(saleId)));
    co_return co_await m_api.request<DocumentPage>(std::move(call));
}

QCoro::Task<PullAnswer> Endpoints::syncPull(std::optional<QString> cursor, int limit) {
    ApiRequest call =
        callOf(operations::syncPull, std::nullopt, pullQuery(std::move(cursor), limit));
    co_return co_await m_api.request<PullAnswer>(std::move(call));
}

}  // namespace trelva::server
