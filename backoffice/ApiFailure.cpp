/*
 * Turns refusals and results into HTTP replies. An ApiFailure carries an error code, and that code
 * alone picks the HTTP status through httpStatusOf and the Portuguese title through titleOf.
 * problemReply joins both with the failure's own detail, issues and retry time into a problem+json
 * body. Successful answers take the other path: jsonReply serialises an object and hands the text
 * to jsonTextReply, while emptyReply sends a status without a body. Nothing here keeps state, so
 * the functions may be called in any order.
 */
#include "ApiFailure.h"

#include "core/Json.h"

namespace trelva::backoffice {

// Each issue's code goes out under the key "message", so clients receive a machine-readable code
// there and not a sentence. The summary becomes the detail, and no retry time is set. An error
// without issues gives an empty array, which problemReply then leaves out.
ApiFailure ApiFailure::invalid(const domain::ValidationError& error) {
    QJsonArray errors;
    for (const auto& issue : error.issues) {
        errors.append(QJsonObject{{"path", issue.path}, {"message", issue.code}});
    }
    return {ErrorCode::ValidationFailed, error.summary(), {}, errors};
}

// The switch has no default label, so a compiler with switch warnings on can point at a newly
// added code that has no status yet. The return after it covers a value outside the enumerators,
// which a cast could produce.
int httpStatusOf(ErrorCode code) {
    switch (code) {
        case ErrorCode::ValidationFailed:
        case ErrorCode::TenantRequired:
        case ErrorCode::WeakPassword:
        case ErrorCode::PairingCodeInvalid:
        case ErrorCode::UnknownEventType:
            return 400;
        case ErrorCode::Unauthenticated:
        case ErrorCode::InvalidCredentials:
        case ErrorCode::TokenExpired:
        case ErrorCode::SessionRevoked:
        case ErrorCode::MfaInvalid:
        case ErrorCode::DeviceRevoked:
        case ErrorCode::DeviceNotRecognized:
            return 401;
        case ErrorCode::Forbidden:
        case ErrorCode::MfaSetupRequired:
        case ErrorCode::StepUpRequired:
        case ErrorCode::CsrfFailed:
            return 403;
        case ErrorCode::NotFound:
            return 404;
        case ErrorCode::Conflict:
        case ErrorCode::LastOwner:
            return 409;
        case ErrorCode::PayloadTooLarge:
            return 413;
        case ErrorCode::AccountLocked:
            return 423;
        case ErrorCode::RateLimited:
            return 429;
        case ErrorCode::Internal:
            return 500;
    }
    return 500;
}

// The text depends on the code alone; anything particular to one request belongs in
// ApiFailure::detail. A new code needs a case here as well as in httpStatusOf, or it falls through
// to the same generic text as Internal.
QString titleOf(ErrorCode code) {
    switch (code) {
        case ErrorCode::ValidationFailed:
            return QStringLiteral("Verifique os campos destacados.");
        case ErrorCode::TenantRequired:
            return QStringLiteral("Selecione uma empresa para continuar.");
        case ErrorCode::WeakPassword:
            return QStringLiteral(
                "Senha fraca. Use pelo menos 12 caracteres e evite senhas comuns.");
        case ErrorCode::PairingCodeInvalid:
            return QStringLiteral("Código de pareamento inválido ou expirado.");
        case ErrorCode::UnknownEventType:
            return QStringLiteral("Evento de sincronização não reconhecido.");
        case ErrorCode::Unauthenticated:
            return QStringLiteral("Sua sessão terminou. Entre novamente.");
        case ErrorCode::InvalidCredentials:
            return QStringLiteral("Credenciais inválidas.");
        case ErrorCode::TokenExpired:
            return QStringLiteral("Sua sessão expirou. Entre novamente.");
        case ErrorCode::SessionRevoked:
            return QStringLiteral("Sua sessão foi encerrada. Entre novamente.");
        case ErrorCode::MfaInvalid:
            return QStringLiteral("Código inválido.");
        case ErrorCode::DeviceRevoked:
            return QStringLiteral("Este terminal foi desativado. Procure o gerente.");
        case ErrorCode::DeviceNotRecognized:
            return QStringLiteral(
                "Este terminal não está mais pareado. Gere um novo código no painel e pareie de "
                "novo.");
        case ErrorCode::Forbidden:
            return QStringLiteral("Você não tem permissão para esta ação.");
        case ErrorCode::MfaSetupRequired:
            return QStringLiteral("Configure a verificação em duas etapas para continuar.");
        case ErrorCode::StepUpRequired:
            return QStringLiteral("Confirme sua identidade para continuar.");
        case ErrorCode::CsrfFailed:
            return QStringLiteral("Requisição recusada por segurança. Recarregue a página.");
        case ErrorCode::NotFound:
            return QStringLiteral("Não encontrado.");
        case ErrorCode::Conflict:
            return QStringLiteral("Este registro já existe ou foi alterado.");
        case ErrorCode::LastOwner:
            return QStringLiteral("A empresa precisa ter pelo menos um dono.");
        case ErrorCode::PayloadTooLarge:
            return QStringLiteral("Conteúdo grande demais.");
        case ErrorCode::AccountLocked:
            return QStringLiteral("Acesso bloqueado temporariamente por excesso de tentativas.");
        case ErrorCode::RateLimited:
            return QStringLiteral("Muitas tentativas. Aguarde um pouco e tente de novo.");
        case ErrorCode::Internal:
            return QStringLiteral("Algo deu errado. Tente novamente.");
    }
    return QStringLiteral("Algo deu errado. Tente novamente.");
}

// The status is computed once and used both in the status line and in the body, so the two cannot
// disagree. For example, RateLimited with retryAfterSeconds 30 gives status 429, "status": 429 in
// the body and the header Retry-After: 30.
HttpReply problemReply(const ApiFailure& failure, const QString& traceId) {
    const QString code = domain::enumName(failure.code).toString();
    const int status = httpStatusOf(failure.code);
    QJsonObject body{{"type", QStringLiteral("https://errors.trelva.dev/") + code.toLower()},
                     {"title", titleOf(failure.code)},
                     {"status", status},
                     {"code", code},
                     {"traceId", traceId}};
    // Empty parts are left out instead of being sent as "" or [], so a client can test for the
    // key's presence.
    if (!failure.detail.isEmpty()) {
        body.insert("detail", failure.detail);
    }
    if (!failure.errors.isEmpty()) {
        body.insert("errors", failure.errors);
    }
    HttpReply reply{status, {{"Content-Type", "application/problem+json"}}, core::toJsonText(body)};
    // The test is for presence, not for a positive number: a stored 0 still sends Retry-After: 0.
    // The header does not depend on the error code.
    if (failure.retryAfterSeconds) {
        reply.headers.append({"Retry-After", QByteArray::number(*failure.retryAfterSeconds)});
    }
    return reply;
}

HttpReply jsonReply(const QJsonObject& body, int status) {
    return jsonTextReply(core::toJsonText(body), status);
}

// The bytes are sent as given, with no check that they are JSON, so the caller must pass finished
// JSON text.
HttpReply jsonTextReply(QByteArray body, int status) {
    return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// Without a body there is no Content-Type header either.
HttpReply emptyReply(int status) {
    return {status, {}, {}};
}

}  // namespace trelva::backoffice
