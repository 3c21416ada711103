/*
 * Answers HTTP requests given as plain values, without touching a socket. handle() shows the
 * request to the watcher, lets an injected fault replace the answer, then sends it to route() or,
 * for paths under /admin/, to routeAdmin(). Both return an Outcome, and handle() is the one place
 * where a failure or an exception becomes a problem reply. The services behind the routes work on
 * one shared StateDatabase, so a change made through an admin call or the editor is made in the
 * same state that the device calls use.
 */
#include "BackOffice.h"

#include <QLoggingCategory>

#include "Secrets.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "core/IdFactory.h"
#include "core/Json.h"
#include "core/Timestamp.h"

namespace trelva::backoffice {

namespace {

Q_LOGGING_CATEGORY(lcBackOffice, "trelva.backoffice")

// A request body read into its closed request record.
template <class Record>
Outcome<Record> decodeBody(const HttpRequest& request) {
    // Two kinds of bad body are told apart: text that is not JSON gets only the detail "body:
    // invalid_json", while JSON that does not fit the record also lists its issues by path.
    const auto json = core::parseJson(request.body);
    if (!json) {
        return std::unexpected(
            ApiFailure::of(ErrorCode::ValidationFailed, QStringLiteral("body: invalid_json")));
    }
    auto record = Record::fromJson(*json);
    if (!record) {
        return std::unexpected(ApiFailure::invalid(record.error()));
    }
    return std::move(*record);
}

// For bodies whose layout is checked later, by the catalogue editor or by Fault::fromJson. Here
// the body must only be a JSON object.
Outcome<QJsonObject> objectBody(const HttpRequest& request) {
    auto json = core::parseJsonObject(request.body);
    if (!json) {
        return std::unexpected(
            ApiFailure::of(ErrorCode::ValidationFailed, QStringLiteral("body: invalid_json")));
    }
    return std::move(*json);
}

// Reads the request record, runs the operation and answers its record as JSON.
template <class Request, class Operation>
Outcome<HttpReply> answerJson(const HttpRequest& request, Operation&& operation) {
    // The operation runs only when the body was decoded, and a failure from either step passes
    // through unchanged. The operation must return an Outcome whose value has toJson(); the reply
    // is then 200.
    return mapOutcome(andThen(decodeBody<Request>(request), std::forward<Operation>(operation)),
                      [](const auto& answer) { return jsonReply(answer.toJson()); });
}

HttpReply faultReply(const Fault& fault) {
    // The default 500 applies to a fault that only drops the connection. The server then aborts
    // the socket, so that status never reaches the client.
    HttpReply reply{fault.status.value_or(500), {}, fault.body, fault.delayMs, fault.drop};
    if (!fault.body.isEmpty()) {
        // The content type follows from the body itself: {"a":1} is sent as application/json,
        // while a body such as <html> is sent as plain text. An empty body gets no Content-Type.
        const bool json = core::parseJson(fault.body).has_value();
        reply.headers.append({QByteArray("Content-Type"),
                              QByteArray(json ? "application/json" : "text/plain; charset=utf-8")});
    }
    if (fault.retryAfterSeconds) {
        reply.headers.append({"Retry-After", QByteArray::number(*fault.retryAfterSeconds)});
    }
    return reply;
}

// Compares the whole path and the method exactly, including case, so a trailing slash makes a
// different path.
bool is(const HttpRequest& request, const char* method, QStringView path) {
    return request.method == method && request.path == path;
}

}  // namespace

// Members are initialised in the order the header declares them, so the database must stay
// declared before the services that receive it, and m_identity, m_ledger and m_fiscal before
// m_sync. The options are read from m_options because the parameter has already been moved from.
// clock and ids are kept by reference and must outlive this object.
BackOffice::BackOffice(BackOfficeOptions options, const core::Clock& clock, core::Random& random,
                       core::IdFactory& ids)
    : m_options(std::move(options)),
      m_clock(clock),
      m_ids(ids),
      m_database(m_options.stateFolder),
      m_catalog(m_database),
      m_ledger(m_database),
      m_identity(m_database, clock, random, ids, m_options.identity),
      m_fiscal(m_database, m_ledger, clock, ids),
      m_sync(m_database, m_catalog, m_identity, m_ledger, m_fiscal, clock),
      m_editor(m_database, m_catalog, clock) {}

HttpReply BackOffice::handle(const HttpRequest& request) {
    // Admin calls are neither watched nor given faults. Otherwise a fault could also hit the call
    // that clears the faults, and a test's own set-up calls would mix with the traffic it watches.
    const bool admin = request.path.startsWith(QLatin1String("/admin/"));
    if (m_watcher && !admin) {
        m_watcher(request);
    }
    const auto fault = admin ? std::nullopt : m_faults.take(request);
    // A fault with a status or a drop ends the request here, so no operation runs and no service
    // state changes. A fault with only a delay goes on to the real operation.
    if (fault && (fault->status || fault->drop)) {
        return faultReply(*fault);
    }
    // The same id goes into the problem body and into the log line for an exception, so that a
    // client's report can be matched to the log.
    const QString traceId = m_ids.newId();
    HttpReply reply;
    try {
        auto outcome = admin ? routeAdmin(request) : route(request);
        reply = outcome ? std::move(*outcome) : problemReply(outcome.error(), traceId);
    } catch (const std::exception& error) {
        // The exception's text goes to the log only; the client receives the generic Internal
        // answer with the trace id.
        qCWarning(lcBackOffice) << "request failed" << request.method << request.path << traceId
                                << error.what();
        reply = problemReply(ApiFailure::of(ErrorCode::Internal), traceId);
    }
    // The delay holds back the answer, not the work. With delayMs 2000 the operation has already
    // taken effect when the client starts its two-second wait.
    reply.delayMs = fault ? fault->delayMs : 0;
    return reply;
}

// The first four routes run without a bearer token. The rest must be listed in kAuthenticated and
// also have a branch below.
Outcome<HttpReply> BackOffice::route(const HttpRequest& request) {
    if (is(request, "GET", u"/health")) {
        return jsonReply({{"status", "ok"}, {"time", core::toIsoUtc(m_clock.nowMs())}});
    }
    if (is(request, "POST", u"/v1/devices/pair")) {
        return answerJson<domain::PairingRequest>(
            request, [&](const auto& body) { return m_identity.pair(body); });
    }
    if (is(request, "POST", u"/v1/pdv/operator-login")) {
        return answerJson<domain::LoginRequest>(
            request, [&](const auto& body) { return m_identity.login(body); });
    }
    if (is(request, "POST", u"/v1/auth/refresh")) {
        return answerJson<domain::RefreshRequest>(
            request, [&](const auto& body) { return m_identity.refresh(body); });
    }

    static const QStringList kAuthenticated{"/v1/pdv/bootstrap", "/v1/auth/logout",
                                            "/v1/sync/push",     "/v1/sync/pull",
                                            "/v1/fiscal/nfce",   "/v1/fiscal/documents"};
    // Unknown paths are refused before the token is looked at, so they answer 404 with or without
    // one. A new authenticated route that is missing from the list ends here too, even if its
    // branch exists.
    if (!kAuthenticated.contains(request.path)) {
        return std::unexpected(ApiFailure::of(ErrorCode::NotFound));
    }
    const auto caller = m_identity.authenticate(request.header("Authorization"));
    if (!caller) {
        return std::unexpected(caller.error());
    }
    if (is(request, "GET", u"/v1/pdv/bootstrap")) {
        return bootstrap(*caller);
    }
    if (is(request, "POST", u"/v1/auth/logout")) {
        m_identity.logout(*caller);
        return emptyReply();
    }
    if (is(request, "POST", u"/v1/sync/push")) {
        // The sync service takes the raw body and does its own reading, so decodeBody is not used
        // here.
        return mapOutcome(m_sync.push(*caller, request.body),
                          [](const auto& answer) { return jsonReply(answer.toJson()); });
    }
    if (is(request, "GET", u"/v1/sync/pull")) {
        // The pull answer is already JSON text and is passed on without being parsed and
        // serialised again.
        return mapOutcome(m_sync.pull(request.query),
                          [](QByteArray body) { return jsonTextReply(std::move(body)); });
    }
    if (is(request, "POST", u"/v1/fiscal/nfce")) {
        return answerJson<domain::EmissionRequest>(
            request, [&](const auto& body) { return m_fiscal.emitNfce(*caller, body.saleId); });
    }
    if (is(request, "GET", u"/v1/fiscal/documents")) {
        // A missing parameter reads as an empty string and goes through the same check as a
        // malformed one.
        const QString saleId = request.query.queryItemValue(QStringLiteral("saleId"));
        if (!domain::isUuid(saleId)) {
            return std::unexpected(ApiFailure::of(ErrorCode::ValidationFailed,
                                                  QStringLiteral("saleId: invalid_uuid")));
        }
        return mapOutcome(m_fiscal.documents(*caller, saleId),
                          [](const auto& page) { return jsonReply(page.toJson()); });
    }
    // Reached when the path is known but the method is not the one it serves, which therefore
    // answers 404 and not 405.
    return std::unexpected(ApiFailure::of(ErrorCode::NotFound));
}

// Works on a fresh database too: a missing store becomes an empty object and missing settings
// become the defaults. Of the tenant, only id and name are passed on; when it is missing, Qt drops
// the undefined values and the tenant is an empty object.
Outcome<HttpReply> BackOffice::bootstrap(const Caller& caller) {
    const auto store = m_database.document(QStringLiteral("store")).value_or(QJsonObject{});
    const auto settings = m_database.document(QStringLiteral("settings"))
                              .value_or(domain::StoreSettings::defaults().toJson());
    const auto tenant = m_database.document(QStringLiteral("tenant")).value_or(QJsonObject{});
    return jsonReply(
        {{"tenant", QJsonObject{{"id", tenant.value("id")}, {"name", tenant.value("name")}}},
         {"store", store},
         {"settings", settings},
         {"operator", caller.account.info().toJson()},
         {"serverTime", core::toIsoUtc(m_clock.nowMs())}});
}

Outcome<HttpReply> BackOffice::routeAdmin(const HttpRequest& request) {
    // Administration is for the demo and the tests on this machine, with the token printed
    // at start; to anyone else it does not exist.
    if (!request.remote.isLoopback()) {
        return std::unexpected(ApiFailure::of(ErrorCode::NotFound));
    }
    const QByteArray expected = "Bearer " + m_options.adminToken.toUtf8();
    // With no token configured the expected header would be just "Bearer " and a caller could
    // match it, so an empty token refuses all admin calls.
    if (m_options.adminToken.isEmpty() ||
        !core::equalBytes(request.header("Authorization").value_or(QByteArray()), expected)) {
        return std::unexpected(ApiFailure::of(ErrorCode::Unauthenticated));
    }
    // For example, /admin/devices/42/revoke gives admin, devices, 42, revoke: four parts, with the
    // id at index 2. Catalogue paths have the entity at index 2 and the id at index 3.
    const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);  // admin, ...
    if (is(request, "POST", u"/admin/pairing-codes")) {
        // The body is optional here: unreadable JSON counts as an empty object. A missing, zero or
        // negative ttlMinutes leaves the lifetime to createPairingCode, while 15 becomes 900000
        // ms.
        const auto body = core::parseJsonObject(request.body).value_or(QJsonObject{});
        const qint64 ttlMinutes = body.value("ttlMinutes").toInteger(0);
        const QString code = m_identity.createPairingCode(
            ttlMinutes > 0 ? std::optional(ttlMinutes * 60'000) : std::nullopt);
        return jsonReply({{"code", code}}, 201);
    }
    if (request.method == "POST" && parts.size() == 4 && parts[1] == u"devices" &&
        parts[3] == u"revoke") {
        if (!m_identity.revokeDevice(parts[2])) {
            return std::unexpected(ApiFailure::of(ErrorCode::NotFound));
        }
        return emptyReply();
    }
    if (is(request, "PUT", u"/admin/settings")) {
        return mapOutcome(
            andThen(objectBody(request),
                    [&](const QJsonObject& body) { return m_editor.putSettings(body); }),
            [](const auto& settings) { return jsonReply(settings.toJson()); });
    }
    if (parts.size() == 4 && parts[1] == u"catalog") {
        // An unknown entity name or a malformed id names no resource, so it answers 404 and not a
        // validation error. Methods other than PUT and DELETE fall through to the last line, with
        // the same result.
        const auto entity = domain::parseEnum<domain::PullEntity>(parts[2]);
        if (!entity || !domain::isUuid(parts[3])) {
            return std::unexpected(ApiFailure::of(ErrorCode::NotFound));
        }
        if (request.method == "PUT") {
            return mapOutcome(andThen(objectBody(request),
                                      [&](QJsonObject body) {
                                          return m_editor.put(*entity, parts[3], std::move(body));
                                      }),
                              [](const QJsonObject& record) { return jsonReply(record); });
        }
        if (request.method == "DELETE") {
            return mapOutcome(m_editor.remove(*entity, parts[3]),
                              [](bool) { return emptyReply(); });
        }
    }
    if (is(request, "POST", u"/admin/faults")) {
        // The fault is added only if it parsed. It applies to later requests outside /admin/.
        return mapOutcome(andThen(objectBody(request), &Fault::fromJson), [&](Fault fault) {
            m_faults.add(std::move(fault));
            return emptyReply(201);
        });
    }
    if (is(request, "DELETE", u"/admin/faults")) {
        m_faults.clear();
        return emptyReply();
    }
    return std::unexpected(ApiFailure::of(ErrorCode::NotFound));
}

}  // namespace trelva::backoffice
