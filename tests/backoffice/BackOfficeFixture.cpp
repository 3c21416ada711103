/*
 * Runs a real back office and its HTTP server inside the test process, on a fake clock, and gives
 * tests the requests and payloads a terminal would send. Requests go through start, which sends,
 * and finish, which waits and turns the reply into an Answer; call, admin and the terminal helpers
 * are layers on that pair. Pairing yields the device credentials, login adds the operator's
 * tokens, and push needs those tokens. The free functions at the end build JSON and documents
 * without touching the fixture, so the caller has to pass matching ids and times.
 */
#include "BackOfficeFixture.h"

#include <QEventLoop>
#include <QNetworkRequest>

#include "NfceKey.h"
#include "StarterData.h"
#include "core/Json.h"
#include "core/Timestamp.h"

namespace trelva::backoffice::testing {

void BackOfficeFixture::SetUp() {
    openBackOffice();
}

// A restart has to reset both pointers first: make_unique builds the new back office before the
// assignment destroys the old one, so two would otherwise have the same folder open.
void BackOfficeFixture::openBackOffice() {
    BackOfficeOptions options;
    options.stateFolder = m_stateFolder;
    options.adminToken = kAdminToken;
    options.identity.pinIterations = 1'000;  // the demo's PINs, hashed quickly
    m_backOffice = std::make_unique<BackOffice>(options, m_clock, m_random, m_ids);
    // A restart seeds a folder that already holds the data, which works because a second seeding
    // leaves the catalogue's sequence unchanged.
    Seed::write(*m_backOffice);
    m_server = std::make_unique<BackOfficeServer>(*m_backOffice, m_timers);
    // Port 0 lets the system pick a free port, so m_base is rebuilt on each opening and an address
    // kept from before a restart is stale.
    const quint16 port = m_server->listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Returns without waiting, so a test can act while the answer is held back; finish then reads and
// releases the reply.
QNetworkReply* BackOfficeFixture::start(const QByteArray& method, const QString& pathAndQuery,
                                        const std::optional<QByteArray>& body,
                                        const QString& token) {
    QNetworkRequest request(QUrl(m_base + pathAndQuery));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // No body and an empty object differ: nullopt sends zero bytes without the header, while {}
    // goes out as JSON.
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    }
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    return m_network.sendCustomRequest(request, method, body.value_or(QByteArray()));
}

// Takes over the reply: readAll drains it and deleteLater releases it, so call this once and drop
// the pointer afterwards.
Answer BackOfficeFixture::finish(QNetworkReply* reply) {
    // A reply that is already finished does not emit the signal again, so entering the loop for it
    // would hang the test.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Answer answer;
    // Stays 0 when the connection ended before an HTTP status arrived; error then holds the cause.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // An empty body or one that is not a JSON object becomes an empty object, so lookups yield
    // defaults.
    answer.json = core::parseJsonObject(answer.body).value_or(QJsonObject{});
    answer.retryAfter = reply->rawHeader("Retry-After");
    answer.error = reply->error();
    reply->deleteLater();
    return answer;
}

Answer BackOfficeFixture::call(const QByteArray& method, const QString& pathAndQuery,
                               const std::optional<QJsonObject>& body, const QString& token) {
    return finish(start(method, pathAndQuery,
                        body ? std::optional(core::toJsonText(*body)) : std::nullopt, token));
}

Answer BackOfficeFixture::admin(const QByteArray& method, const QString& path,
                                const std::optional<QJsonObject>& body) {
    return call(method, path, body, kAdminToken);
}

// The pairing request carries no token; the code from the admin call goes with it instead. Tokens
// and user id stay empty until login fills them.
Terminal BackOfficeFixture::pairTerminal() {
    const Answer code = admin("POST", "/admin/pairing-codes", QJsonObject{});
    const Answer paired = call("POST", "/v1/devices/pair",
                               QJsonObject{{"code", code.json.value("code")},
                                           {"name", "Caixa 01"},
                                           {"kind", "pdv"},
                                           {"platform", "windows"}});
    // ASSERT cannot be used in a function that returns a value, so a failed pairing is recorded
    // and the test goes on.
    EXPECT_EQ(paired.status, 200) << paired.body.toStdString();
    return {paired.json.value("deviceId").toString(),
            paired.json.value("deviceSecret").toString(),
            {},
            {},
            {}};
}

Answer BackOfficeFixture::loginAnswer(const Terminal& terminal, const QString& code,
                                      const QString& pin) {
    return call("POST", "/v1/pdv/operator-login",
                QJsonObject{{"deviceId", terminal.deviceId},
                            {"deviceSecret", terminal.deviceSecret},
                            {"operatorCode", code},
                            {"pin", pin}});
}

// Pairs anew on each call, so two logins in one test act as two devices, even for the same
// operator.
Terminal BackOfficeFixture::login(const QString& code, const QString& pin) {
    Terminal terminal = pairTerminal();
    const Answer answer = loginAnswer(terminal, code, pin);
    EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
    const QJsonObject tokens = answer.json.value("tokens").toObject();
    terminal.accessToken = tokens.value("accessToken").toString();
    terminal.refreshToken = tokens.value("refreshToken").toString();
    terminal.userId = answer.json.value("operator").toObject().value("userId").toString();
    return terminal;
}

Answer BackOfficeFixture::push(const Terminal& terminal, const QJsonArray& events) {
    return call("POST", "/v1/sync/push", QJsonObject{{"events", events}}, terminal.accessToken);
}

QString BackOfficeFixture::now() const {
    return core::toIsoUtc(m_clock.nowMs());
}

QJsonObject wireEvent(const QString& id, const char* type, const QJsonObject& payload,
                      const QString& clientTs) {
    return {{"id", id},
            {"type", type},
            {"schemaVersion", 1},
            {"clientTs", clientTs},
            {"payload", payload}};
}

QJsonObject cashOpened(const QString& sessionId, qint64 cents, const QString& userId,
                       const QString& at) {
    return {{"id", sessionId},
            {"openingAmountCents", cents},
            {"operatorUserId", userId},
            {"openedAt", at}};
}

QJsonObject cashMovement(const QString& id, const QString& sessionId, const char* type,
                         qint64 cents, const QString& userId, const QString& at,
                         const std::optional<QString>& approvedBy) {
    QJsonObject payload{
        {"id", id},          {"cashSessionId", sessionId}, {"type", type}, {"amountCents", cents},
        {"reason", "Troco"}, {"operatorUserId", userId},   {"at", at}};
    // Without an approver the key is left out, not sent as null.
    if (approvedBy) {
        payload.insert("approvedBy", *approvedBy);
    }
    return payload;
}

QJsonObject saleCompleted(const QString& id, const QString& sessionId, const QString& userId,
                          const QString& at, const char* fiscalMode, int productIndex,
                          double quantity, qint64 unitCents, qint64 saleDiscountCents) {
    // Rounds half a cent up by working in thousandths: 0.5 units at 449 cents give 224500 + 500 =
    // 225000, then 225. The cast ends before the division, which is therefore a whole-number one.
    const auto lineTotal =
        static_cast<qint64>(quantity * 1000 * static_cast<double>(unitCents) + 500) / 1000;
    // The payment hands over 100 cents more than this and takes 100 back, so it nets to the total:
    // by default 2 x 449 = 898, paid with 998.
    const qint64 total = lineTotal - saleDiscountCents;
    return {
        {"id", id},
        {"cashSessionId", sessionId},
        {"items", QJsonArray{QJsonObject{{"productId", seed::id(seed::kProduct, productIndex)},
                                         {"quantity", quantity},
                                         {"unitPriceCents", unitCents},
                                         {"totalCents", lineTotal},
                                         {"priceListId", seed::retailListId()}}}},
        {"discountCents", saleDiscountCents},
        {"totalCents", total},
        {"payments", QJsonArray{QJsonObject{
                         {"method", "cash"}, {"amountCents", total + 100}, {"changeCents", 100}}}},
        {"fiscalMode", fiscalMode},
        {"operatorUserId", userId},
        {"completedAt", at}};
}

domain::FiscalDocument fiscalNote(const QString& saleId, domain::FiscalStatus status) {
    NfceKeyParts key;
    key.year = 25;
    key.month = 12;
    key.cnpj = QStringLiteral("12345678000195");
    // Set apart from document.number below; the two have to stay equal for the key to belong to
    // the note.
    key.number = 7;
    key.numericCode = 12'345'678;
    domain::FiscalDocument document;
    document.id = QStringLiteral("0193c0de-0000-7000-8000-000000000007");
    document.saleId = saleId;
    document.series = 1;
    document.number = 7;
    document.accessKey = buildAccessKey(key);
    document.status = status;
    if (status == domain::FiscalStatus::Rejected) {
        document.rejectionReason = QStringLiteral("Rejeição: NCM inexistente");
    }
    // The same instant at which the fixture clock starts.
    document.issuedAt = QStringLiteral("2025-12-15T12:00:00.000Z");
    return document;
}

}  // namespace trelva::backoffice::testing
