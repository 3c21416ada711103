/*
 * Measures the sync push and pull of the back office through real HTTP requests on loopback.
 * Loopback builds a seeded back office and its server, pairs a device, logs an operator in and
 * keeps the access token that later calls carry. The push benchmark opens one cash session and
 * then sends batches of 500 sales to it. The pull benchmark enlarges the catalogue and then
 * requests one page repeatedly. Both also report how many entries came back, since call() turns an
 * unreadable answer into an empty object instead of failing.
 */
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "BackOffice.h"
#include "BackOfficeServer.h"
#include "StarterData.h"
#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Json.h"
#include "core/Random.h"
#include "core/Timers.h"
#include "core/Timestamp.h"

using namespace trelva;
using namespace trelva::backoffice;

namespace {

// A seeded back office on loopback and a terminal logged in to it, as the demo runs them.
class Loopback {
public:
    // The steps depend on each other: the data is seeded before the login that names one of its
    // operators, the server must listen before m_base is known, and pairing yields the device
    // credentials that the login sends.
    Loopback() {
        BackOfficeOptions options;
        options.adminToken = QStringLiteral("bench");
        m_backOffice = std::make_unique<BackOffice>(options, m_clock, m_random, m_ids);
        Seed::write(*m_backOffice);
        m_server = std::make_unique<BackOfficeServer>(*m_backOffice, m_timers);
        // Port 0 lets the system choose a free port, and listen() returns the one it got, so a run
        // does not collide with a server already on a fixed port.
        m_base =
            QStringLiteral("http://127.0.0.1:%1").arg(m_server->listen(QHostAddress::LocalHost, 0));

        const QString code = m_backOffice->identity().createPairingCode();
        const QJsonObject paired =
            call("POST", "/v1/devices/pair",
                 QJsonObject{{"code", code}, {"name", "Caixa bench"}, {"kind", "pdv"}});
        const QJsonObject login = call("POST", "/v1/pdv/operator-login",
                                       QJsonObject{{"deviceId", paired.value("deviceId")},
                                                   {"deviceSecret", paired.value("deviceSecret")},
                                                   {"operatorCode", "201"},
                                                   {"pin", "736204"}});
        // Set only once the login has answered, so the pairing and login requests go out without
        // an Authorization header and later ones carry it.
        m_token = login.value("tokens").toObject().value("accessToken").toString();
        m_userId = login.value("operator").toObject().value("userId").toString();
    }

    // Makes one blocking request out of Qt's asynchronous one. The HTTP status is not looked at: a
    // body that does not parse as a JSON object comes back as an empty object, which callers see
    // as missing values or a count of zero.
    QJsonObject call(const QByteArray& method, const QString& path,
                     const std::optional<QJsonObject>& body = std::nullopt) {
        QNetworkRequest request(QUrl(m_base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!m_token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        }
        QNetworkReply* reply = m_network.sendCustomRequest(
            request, method, body ? core::toJsonText(*body) : QByteArray());
        // The nested loop returns when the reply finishes. Events of other Qt objects on this
        // thread are handled meanwhile, so the wait does not freeze them.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray text = reply->readAll();
        // Deletion is left to the event loop, the way Qt asks for replies to be released; the body
        // has already been copied into text.
        reply->deleteLater();
        return core::parseJsonObject(text).value_or(QJsonObject{});
    }

    QString newId() { return m_ids.newId(); }
    QString now() const { return core::toIsoUtc(m_clock.nowMs()); }
    const QString& userId() const { return m_userId; }
    BackOffice& backOffice() { return *m_backOffice; }

private:
    // Declaration order matters here: m_ids is built from the clock and random source above it,
    // and the server, declared after the back office it refers to, is destroyed before it.
    core::SystemClock m_clock;
    core::SystemRandom m_random;
    core::UuidV7Factory m_ids{m_clock, m_random};
    core::QtTimers m_timers;
    std::unique_ptr<BackOffice> m_backOffice;
    std::unique_ptr<BackOfficeServer> m_server;
    QNetworkAccessManager m_network;
    QString m_base;
    QString m_token;
    QString m_userId;
};

// Each call takes a fresh event id, so two events with the same payload still count as different
// events and not as a repeat of the first.
QJsonObject event(Loopback& loopback, const char* type, const QJsonObject& payload) {
    return {{"id", loopback.newId()},
            {"type", type},
            {"schemaVersion", 1},
            {"clientTs", loopback.now()},
            {"payload", payload}};
}

// 500 sales of three lines each, paid with cash and card, on one open drawer.
QJsonArray saleBatch(Loopback& loopback, const QString& session) {
    QJsonArray events;
    for (int i = 0; i < 500; ++i) {
        QJsonArray items;
        qint64 total = 0;
        for (int line = 0; line < 3; ++line) {
            // The three lines cost 449, 549 and 649 cents. At two units each they come to 898,
            // 1098 and 1298, so the sale totals 3294.
            const qint64 cents = 449 + 100 * line;
            items.append(QJsonObject{{"productId", seed::id(seed::kProduct, line)},
                                     {"code", "7896000000011"},
                                     {"quantity", 2},
                                     {"unitPriceCents", cents},
                                     {"totalCents", 2 * cents},
                                     {"priceListId", seed::retailListId()}});
            total += 2 * cents;
        }
        // The payments must add up to the total: 1000 in cash leaves 2294 of the 3294 for the
        // card. If the prices change, the total has to stay above 1000 or the card amount drops to
        // zero or below.
        events.append(
            event(loopback, "sale.completed",
                  {{"id", loopback.newId()},
                   {"cashSessionId", session},
                   {"items", items},
                   {"totalCents", total},
                   {"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amountCents", 1000}},
                                           QJsonObject{{"method", "debit"},
                                                       {"amountCents", total - 1000},
                                                       {"nsu", "123456"},
                                                       {"authCode", "A1B2C3"}}}},
                   {"fiscalMode", "normal"},
                   {"operatorUserId", loopback.userId()},
                   {"completedAt", loopback.now()}}));
    }
    return events;
}

void BM_Push500Sales(benchmark::State& state) {
    Loopback loopback;
    const QString session = loopback.newId();
    // The session is opened once, outside the timed loop, because the sales of each batch refer to
    // it by id.
    loopback.call("POST", "/v1/sync/push",
                  QJsonObject{{"events", QJsonArray{event(loopback, "cash.opened",
                                                          {{"id", session},
                                                           {"openingAmountCents", 10'000},
                                                           {"openedAt", loopback.now()}})}}});
    qsizetype accepted = 0;
    for (auto _ : state) {
        // Building 500 sales is client work and is kept off the clock. The batch is rebuilt for
        // each iteration because resending the same event ids would measure duplicates, not new
        // sales.
        state.PauseTiming();
        const QJsonObject body{{"events", saleBatch(loopback, session)}};
        state.ResumeTiming();
        accepted += loopback.call("POST", "/v1/sync/push", body).value("accepted").toArray().size();
    }
    // The average per push reads 500 when whole batches are accepted; a lower figure means the
    // time covers refused events too.
    state.counters["accepted_per_push"] =
        benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
}
// The sales pile up in the same back office, so a fixed count keeps runs comparable: 20 pushes
// send 10,000 sales.
BENCHMARK(BM_Push500Sales)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Pull200Changes(benchmark::State& state) {
    Loopback loopback;
    {
        CatalogStore& catalog = loopback.backOffice().catalog();
        // One transaction spans the 20,000 upserts, which spares a commit for each. It must be
        // committed explicitly, as SQLiteCpp rolls back a transaction destroyed without commit().
        SQLite::Transaction transaction(loopback.backOffice().database().db());
        for (int i = 0; i < 20'000; ++i) {
            const QString id = seed::id(99, i);
            // Each new id gets the body of one of 40 seeded products in turn, so i = 45 reuses
            // that of product 5. A product that is not found gives an empty body.
            catalog.upsert(domain::PullEntity::Product, id,
                           loopback.backOffice()
                               .catalog()
                               .find(domain::PullEntity::Product, seed::id(seed::kProduct, i % 40))
                               .value_or(QJsonObject{}),
                           loopback.now());
        }
        transaction.commit();
    }
    // Fetches the first page at the largest limit and keeps its cursor, so the timed pulls start
    // from a position inside the catalogue and not from its beginning.
    const QString cursor =
        loopback.call("GET", "/v1/sync/pull?limit=500").value("nextCursor").toString();
    qsizetype changes = 0;
    for (auto _ : state) {
        // The cursor is not advanced, so the iterations ask for the same page and their times can
        // be compared.
        changes += loopback.call("GET", "/v1/sync/pull?limit=200&cursor=" + cursor)
                       .value("changes")
                       .toArray()
                       .size();
    }
    state.counters["changes_per_page"] =
        benchmark::Counter(static_cast<double>(changes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Pull200Changes)->Unit(benchmark::kMillisecond);

}  // namespace
