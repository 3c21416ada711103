/*
 * Gathers the till's state into one JSON object and saves it as an indented file. The small
 * helpers each turn a snapshot or a query result into one JSON value, and buildSupportReport puts
 * them together: first what is already in memory, then the device record, whose id selects the
 * outbox, database and cash session reads. The sync part is held back until those reads have
 * replaced its counts. The database and cash session reads have separate catches, so a failure in
 * one still leaves the other in the report.
 */
#include "app/SupportReport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUrl>
#include <QtGlobal>

#include "app/AppServices.h"
#include "cash/CashSession.h"
#include "cash/CashSessionService.h"
#include "core/Background.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "core/Timestamp.h"
#include "devices/SerialCheckoutScale.h"
#include "identity/DeviceStore.h"
#include "identity/TokenManager.h"
#include "server/NetworkMonitor.h"
#include "server/ServerAddress.h"
#include "storage/LedgerRecord.h"
#include "storage/LocalDatabase.h"
#include "sync/Outbox.h"
#include "sync/SyncEngine.h"

namespace trelva::app {

namespace {

// An absent value becomes an explicit JSON null rather than a missing key, so a reader can tell
// "not set" from "not reported".
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Takes the place of a part whose reading threw: its key is still there, with the reason instead
// of the figures.
QJsonObject failure(const std::exception& error) {
    return {{QStringLiteral("error"), QString::fromUtf8(error.what())}};
}

QJsonObject programPart(const QString& appVersion) {
    // qVersion() names the Qt library loaded at run time, QT_VERSION_STR the one compiled against;
    // the two can differ when Qt is a shared library, which is why both are written.
    return {{QStringLiteral("version"), appVersion},
            {QStringLiteral("qtRuntime"), QString::fromLatin1(qVersion())},
            {QStringLiteral("qtBuild"), QStringLiteral(QT_VERSION_STR)}};
}

QJsonObject systemPart() {
    return {{QStringLiteral("product"), QSysInfo::prettyProductName()},
            {QStringLiteral("kernel"),
             QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()},
            {QStringLiteral("cpu"), QSysInfo::currentCpuArchitecture()}};
}

// An address typed with a user and password keeps them out of the report.
QString serverAddressText(const QString& url) {
    return QUrl(url).toString(QUrl::RemoveUserInfo);
}

QJsonObject networkPart(const server::NetworkSnapshot& network) {
    return {{QStringLiteral("status"), QString(server::networkStatusName(network.status))},
            {QStringLiteral("cloudReachable"), network.cloudReachable},
            {QStringLiteral("offlineSince"), optionalText(network.offlineSince)},
            {QStringLiteral("changedAt"), optionalText(network.changedAt)}};
}

// The events the server fails on, named by id, type and time; their payloads stay out.
QJsonArray stuckPart(const QList<sync::OutboxEvent>& stuck) {
    QJsonArray out;
    for (const auto& event : stuck) {
        // The three fields are picked by name, so a field added to the events later does not reach
        // the report by itself.
        out.append(
            QJsonObject{{QStringLiteral("id"), event.value(QLatin1StringView("id"))},
                        {QStringLiteral("type"), event.value(QLatin1StringView("type"))},
                        {QStringLiteral("clientTs"), event.value(QLatin1StringView("clientTs"))}});
    }
    return out;
}

// Writes the status as given; buildSupportReport has by then replaced the counts it could read
// itself. The retry and pause times are milliseconds turned into ISO UTC text, or null when none
// is set.
QJsonObject syncPart(const sync::SyncStatus& status) {
    return {{QStringLiteral("pending"), status.pending},
            {QStringLiteral("rejected"), status.rejected},
            {QStringLiteral("lastPushAt"), optionalText(status.lastPushAt)},
            {QStringLiteral("lastPullAt"), optionalText(status.lastPullAt)},
            {QStringLiteral("syncing"), status.syncing},
            {QStringLiteral("retryAt"), status.retryAt ? QJsonValue(core::toIsoUtc(*status.retryAt))
                                                       : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("session"), QString(identity::tokenStateName(status.session))},
            {QStringLiteral("pausedUntil"), status.pausedUntil
                                                ? QJsonValue(core::toIsoUtc(*status.pausedUntil))
                                                : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("stuck"), stuckPart(status.stuck)},
            {QStringLiteral("earlierPairings"), status.earlierPairings}};
}

QJsonArray outboxPart(const QList<storage::OutboxGroup>& groups, qint64 nowMs) {
    QJsonArray out;
    for (const auto& group : groups) {
        QJsonObject entry{{QStringLiteral("type"), group.type},
                          {QStringLiteral("status"), group.status},
                          {QStringLiteral("count"), group.count}};
        // Only pending groups carry an age; for the other statuses both keys are left out rather
        // than set to null.
        if (group.status == QLatin1StringView("pending")) {
            // A missing or unreadable time gives no number here. The text is still reported as
            // stored, so an unreadable one shows up beside a null age.
            const auto oldest =
                group.oldestCreatedAt ? core::parseIsoUtc(*group.oldestCreatedAt) : std::nullopt;
            entry.insert(QStringLiteral("oldestPendingAt"), optionalText(group.oldestCreatedAt));
            // With nowMs at 1,000,000 and the oldest event at 940,000 the age is 60,000 ms. An
            // event stamped ahead of the till's clock gives a negative age.
            entry.insert(QStringLiteral("oldestPendingAgeMs"),
                         oldest ? QJsonValue(nowMs - *oldest) : QJsonValue(QJsonValue::Null));
        }
        out.append(entry);
    }
    return out;
}

// The map's keys become the report's keys, so a status without an entry does not appear, unlike
// ledgerPart, which writes zeros.
QJsonObject countsPart(const QMap<QString, qint64>& counts) {
    QJsonObject out;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        out.insert(it.key(), it.value());
    }
    return out;
}

QJsonObject ledgerPart(const QMap<QString, qint64>& counts) {
    // A kind with no entry counts as 0, so the four keys are present even on an empty ledger.
    // Kinds other than these four are not reported.
    const auto count = [&](QLatin1StringView kind) { return counts.value(QString(kind), 0); };
    return {{QStringLiteral("sales"), count(storage::ledger_kinds::sale)},
            {QStringLiteral("cashSessions"), count(storage::ledger_kinds::cashSession)},
            {QStringLiteral("cashMovements"), count(storage::ledger_kinds::cashMovement)},
            {QStringLiteral("fiscalRecords"), count(storage::ledger_kinds::fiscal)}};
}

QJsonObject databasePart(const QString& filePath, const storage::DatabaseFigures& figures) {
    // SQLite keeps its write-ahead log beside the database under the same name plus "-wal".
    // Committed data can sit there before it is moved into the main file, so its size is given
    // apart; no such file counts as 0 bytes.
    const QFileInfo wal(filePath + QStringLiteral("-wal"));
    return {{QStringLiteral("file"), filePath},
            {QStringLiteral("bytes"), QFileInfo(filePath).size()},
            {QStringLiteral("walBytes"), wal.exists() ? wal.size() : 0},
            {QStringLiteral("userVersion"), figures.userVersion},
            {QStringLiteral("quickCheck"), QJsonArray::fromStringList(figures.quickCheck)}};
}

// Null means that no session was found or that the till has no device record, in which case none
// is looked up.
QJsonValue cashSessionPart(const std::optional<cash::CashSession>& session) {
    if (!session) {
        return QJsonValue::Null;
    }
    // Starts from the data of the session's ledger record, so the report follows that format, and
    // sets the id from the session itself.
    QJsonObject out = cash::cashSessionRecord(*session).data;
    out.insert(QStringLiteral("id"), session->id);
    return out;
}

// The device settings that concern weighed goods; neither holds a secret.
QJsonObject scalesPart(const std::optional<sales::ScaleLabelLayout>& labels,
                       const devices::SerialCheckoutScale* scale) {
    // Stays null when no checkout scale is configured.
    QJsonValue checkout(QJsonValue::Null);
    if (scale) {
        const auto& config = scale->config();
        // An empty last answer and a time of 0 stand for "no answer yet in this run". Both are
        // written as null, since 0 would otherwise read as a date in 1970.
        checkout = QJsonObject{
            {QStringLiteral("port"), config.port},
            {QStringLiteral("speed"), config.speed},
            {QStringLiteral("protocol"), devices::scaleProtocolName(config.protocol)},
            {QStringLiteral("lastAnswer"), scale->lastAnswer().isEmpty()
                                               ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(scale->lastAnswer())},
            {QStringLiteral("lastAnswerAt"),
             scale->lastAnswerAtMs() == 0 ? QJsonValue(QJsonValue::Null)
                                          : QJsonValue(core::toIsoUtc(scale->lastAnswerAtMs()))}};
    }
    return {
        {QStringLiteral("scaleLabels"), labels ? QJsonValue(sales::formatScaleLabelLayout(*labels))
                                               : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("checkoutScale"), checkout}};
}

}  // namespace

// Borrows the services rather than copying them: the pointers are dereferenced without a check, so
// all of them must be set and must outlive the report. Only the scale may be null; the version
// text and the label layout are copied.
SupportReportSources supportReportSources(const AppServices& services) {
    return {.appVersion = services.config.appVersion,
            .db = *services.platform.db,
            .devices = *services.devices,
            .server = *services.server,
            .network = *services.platform.network,
            .sync = *services.sync,
            .outbox = *services.outbox,
            .cash = *services.cash,
            .clock = *services.clock,
            .logger = *services.logger,
            .scaleLabels = services.scaleLabels,
            .scale = services.scale.get()};
}

// The sources are taken by value, so the coroutine's frame keeps its own copy across the waits;
// the objects they refer to are still the caller's to keep alive.
QCoro::Task<QJsonObject> buildSupportReport(SupportReportSources sources) {
    // Read once, so generatedAt and the ages in both outbox lists are measured from the same
    // moment, however long the reads take.
    const qint64 nowMs = sources.clock.nowMs();
    QJsonObject report{{QStringLiteral("generatedAt"), core::toIsoUtc(nowMs)},
                       {QStringLiteral("program"), programPart(sources.appVersion)},
                       {QStringLiteral("system"), systemPart()},
                       {QStringLiteral("server"), serverAddressText(sources.server.url())},
                       {QStringLiteral("network"), networkPart(sources.network.snapshot())},
                       {QStringLiteral("scales"), scalesPart(sources.scaleLabels, sources.scale)}};
    // A copy to be corrected: the counts read below overwrite the engine's, and the part is
    // inserted only after that.
    sync::SyncStatus syncStatus = sources.sync.snapshot();

    // Only the record's ids and names leave this function; its secret stays here.
    const auto device = co_await sources.devices.load();
    // Empty without a device record. The database figures are still read then, while the outbox
    // summary and the cash session are skipped.
    const QString deviceId = device ? device->deviceId : QString();
    report.insert(
        QStringLiteral("terminal"),
        device ? QJsonValue(QJsonObject{{QStringLiteral("deviceId"), device->deviceId},
                                        {QStringLiteral("terminalName"), device->terminalName},
                                        {QStringLiteral("storeId"), device->storeId},
                                        {QStringLiteral("storeName"), device->storeName},
                                        {QStringLiteral("pairedAt"), device->pairedAt}})
               : QJsonValue(QJsonValue::Null));

    try {
        if (device) {
            const auto counts = co_await sources.outbox.summary(deviceId);
            syncStatus.pending = counts.pending;
            syncStatus.rejected = counts.rejected;
        }
        const auto figures = co_await sources.db.figures(deviceId);
        report.insert(QStringLiteral("outbox"), outboxPart(figures.outbox, nowMs));
        // Starts again from zero, as adding to the engine's own number would count the same events
        // twice.
        syncStatus.earlierPairings = 0;
        for (const auto& group : figures.otherTerminalsPending) {
            // Telemetry is left out of the total: groups of 3 and 2 other events and one of 40
            // telemetry events give 5. The list inserted below still shows all three groups.
            syncStatus.earlierPairings +=
                sync::isTelemetryType(group.type) ? 0 : static_cast<int>(group.count);
        }
        report.insert(QStringLiteral("earlierPairingsOutbox"),
                      outboxPart(figures.otherTerminalsPending, nowMs));
        // Exported for support (`--export-earlier-events`), kept all the same.
        report.insert(QStringLiteral("earlierPairingsExported"),
                      outboxPart(figures.otherTerminalsExported, nowMs));
        report.insert(QStringLiteral("ledger"), ledgerPart(figures.ledgerCounts));
        report.insert(QStringLiteral("fiscalWaiting"), countsPart(figures.waitingFiscalByStatus));
        report.insert(QStringLiteral("database"), databasePart(sources.db.filePath(), figures));
    } catch (const std::exception& error) {
        // Parts inserted before the throw stay in the report and those after it are absent. The
        // reason goes under "database" whichever of the reads above threw.
        report.insert(QStringLiteral("database"), failure(error));
    }
    // Outside the try, so the sync part is written even when the database could not be read; a
    // count not reached then keeps the engine's value.
    report.insert(QStringLiteral("sync"), syncPart(syncStatus));
    // A try of its own, so that a failed database read above does not keep the cash session out,
    // nor the other way round.
    try {
        std::optional<cash::CashSession> session;
        if (device) {
            session = co_await sources.cash.current(deviceId);
        }
        report.insert(QStringLiteral("openCashSession"), cashSessionPart(session));
    } catch (const std::exception& error) {
        report.insert(QStringLiteral("openCashSession"), failure(error));
    }
    // Read last, so that lines logged while the other parts were being gathered can be among them.
    report.insert(QStringLiteral("log"), QJsonArray::fromStringList(sources.logger.recentLines()));
    co_return report;
}

QCoro::Task<std::expected<void, QString>> writeSupportReport(SupportReportSources sources,
                                                             QString path) {
    const QJsonObject report = co_await buildSupportReport(sources);
    // The JSON text is made here, on the calling thread; only the file's writing goes to the
    // background, which takes over the bytes.
    auto bytes = QJsonDocument(report).toJson(QJsonDocument::Indented);
    co_return co_await core::saveFileInBackground(path, std::move(bytes));
}

QString supportReportPath(const QString& folder, qint64 nowMs) {
    // Local time down to the second, so two reports made within the same second share a name and
    // the later one replaces the earlier.
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(nowMs).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return folder + QStringLiteral("/trelva-pdv-suporte-") + stamp + QStringLiteral(".json");
}

}  // namespace trelva::app
