/*
 * Issues simulated fiscal notes and keeps them as JSON in fiscal_documents, looked up by sale.
 * emitNfce and documents first ask the ledger whether the sale belongs to the calling device;
 * issue and cancel take the sale id without that check. issue returns a stored note before it
 * draws a number, which makes repeated requests harmless, and cancel rewrites the stored note with
 * a new status.
 */
#include "FiscalService.h"

#include <SQLiteCpp/Statement.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>

#include "IdentityService.h"
#include "Ledger.h"
#include "NfceKey.h"
#include "StateDatabase.h"
#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Json.h"
#include "core/Timestamp.h"

namespace trelva::backoffice {

namespace {

// Has to agree with the counter name in issue, which spells out series 1.
constexpr int kSeries = 1;
constexpr int kEmissionNormal = 1;
constexpr int kEmissionOfflineContingency = 9;
const QString kQrBase = QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=");

// Eight digits derived from the sale, so that a note issued again has the same key.
qint64 numericCodeOf(const QString& saleId) {
    const QByteArray digest = QCryptographicHash::hash(saleId.toUtf8(), QCryptographicHash::Sha256);
    // Packs the first eight digest bytes, highest first, into 64 bits and keeps the remainder, 0
    // to 99999999. The unsigned cast stops bytes above 127 from sign-extending over the others.
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | static_cast<unsigned char>(digest.at(i));
    }
    return static_cast<qint64>(value % 100'000'000);
}

}  // namespace

FiscalService::FiscalService(StateDatabase& database, Ledger& ledger, const core::Clock& clock,
                             core::IdFactory& ids)
    : m_database(database), m_ledger(ledger), m_clock(clock), m_ids(ids) {}

domain::FiscalDocument FiscalService::issue(const QString& saleId, domain::FiscalMode mode) {
    // An existing note is returned unchanged, whatever mode is asked for now and even if it was
    // canceled, and no number is consumed.
    if (auto existing = find(saleId)) {
        return *existing;
    }
    const qint64 now = m_clock.nowMs();
    // The key carries the local year and month: 01:00 UTC on 1 March is still 22:00 on the last
    // day of February in São Paulo.
    const QDate today = QDateTime::fromMSecsSinceEpoch(now, QTimeZone("America/Sao_Paulo")).date();
    const qint64 number = m_database.nextCounter(QStringLiteral("nfce.series1"));
    const auto tenant = m_database.document(QStringLiteral("tenant")).value_or(QJsonObject{});
    NfceKeyParts parts;
    parts.year = today.year();
    parts.month = today.month();
    parts.cnpj = tenant.value("cnpj").toString(QStringLiteral("00000000000000"));
    parts.series = kSeries;
    parts.number = number;
    parts.emissionType =
        mode == domain::FiscalMode::Normal ? kEmissionNormal : kEmissionOfflineContingency;
    parts.numericCode = numericCodeOf(saleId);
    const QString key = buildAccessKey(parts);
    const QString qrHash = QString::fromLatin1(
        QCryptographicHash::hash(key.toLatin1(), QCryptographicHash::Sha1).toHex().toUpper());

    domain::FiscalDocument document;
    document.id = m_ids.newId();
    document.saleId = saleId;
    document.series = kSeries;
    document.number = number;
    document.accessKey = key;
    document.status = domain::FiscalStatus::Authorized;
    // Two digits of the year, then the number padded to ten: number 42 in 2025 gives
    // 135250000000042.
    document.protocol = QStringLiteral("135%1%2")
                            .arg(parts.year % 100, 2, 10, QLatin1Char('0'))
                            .arg(number, 10, 10, QLatin1Char('0'));
    document.qrCodeUrl = kQrBase + key + QStringLiteral("|2|1|1|") + qrHash;
    // Taken from the same instant as the date in the key, but written in UTC.
    document.issuedAt = core::toIsoUtc(now);
    store(document);
    return document;
}

void FiscalService::cancel(const QString& saleId) {
    // A sale without a note is left alone. The number and access key stay as issued; only the
    // status changes.
    if (auto document = find(saleId)) {
        document->status = domain::FiscalStatus::Canceled;
        store(*document);
    }
}

Outcome<domain::FiscalDocument> FiscalService::emitNfce(const Caller& caller,
                                                        const QString& saleId) {
    const auto sale = m_ledger.sale(saleId);
    if (!sale) {
        // The sale must reach the ledger before its note can be requested, since the fiscal mode
        // is read from there.
        return std::unexpected(
            ApiFailure::of(ErrorCode::Conflict, QStringLiteral("sale_not_pushed")));
    }
    // Checked before issue, so a request from another device neither creates a note nor draws a
    // number.
    if (sale->deviceId != caller.deviceId) {
        return std::unexpected(ApiFailure::of(ErrorCode::NotFound));
    }
    return issue(saleId, sale->fiscalMode);
}

// Holds at most one note. An unknown sale, one from another device and one without a note all give
// an empty page rather than a failure.
Outcome<domain::DocumentPage> FiscalService::documents(const Caller& caller,
                                                       const QString& saleId) {
    domain::DocumentPage page;
    const auto sale = m_ledger.sale(saleId);
    if (sale && sale->deviceId == caller.deviceId) {
        if (auto document = find(saleId)) {
            page.items.append(*document);
        }
    }
    return page;
}

std::optional<domain::FiscalDocument> FiscalService::find(const QString& saleId) {
    SQLite::Statement query(m_database.db(), "SELECT data FROM fiscal_documents WHERE sale_id = ?");
    query.bind(1, saleId.toStdString());
    if (!query.executeStep()) {
        return std::nullopt;
    }
    // A row whose text cannot be read back as a document counts as no document.
    const auto json = core::parseJsonObject(QByteArray(query.getColumn(0).getText()));
    if (!json) {
        return std::nullopt;
    }
    auto document = domain::FiscalDocument::fromJson(*json);
    return document ? std::optional(std::move(*document)) : std::nullopt;
}

void FiscalService::store(const domain::FiscalDocument& document) {
    // Replacing relies on sale_id being unique in the table; that is how cancel overwrites the
    // note instead of adding a second row.
    SQLite::Statement write(m_database.db(),
                            "INSERT OR REPLACE INTO fiscal_documents(sale_id, number, data) "
                            "VALUES(?, ?, ?)");
    write.bind(1, document.saleId.toStdString());
    write.bind(2, static_cast<int64_t>(document.number));
    write.bind(3, core::toJsonText(document.toJson()).toStdString());
    write.exec();
}

}  // namespace trelva::backoffice
