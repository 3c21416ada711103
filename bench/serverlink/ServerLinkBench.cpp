/*
 * Times the client's share of a catalogue pull over HTTP. A page of products is built as JSON text
 * once, then served by a scripted server in the same process. Each iteration sends one request
 * through the endpoints, the API client and the transport, and waits for the parsed answer. The
 * time the server was busy is subtracted, and the result goes both to the framework and into a
 * list of samples for the median.
 */
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <algorithm>
#include <vector>

#include "core/Clock.h"
#include "core/Json.h"
#include "core/Timers.h"
#include "server/Endpoints.h"
#include "support/Await.h"
#include "support/ScriptedHttpServer.h"

using namespace trelva;

namespace {

// Both coroutines finish without waiting for anything, so fetching a token adds next to nothing to
// a timed request.
class StaticToken final : public server::TokenProvider {
public:
    QCoro::Task<std::optional<QString>> getAccessToken() override {
        co_return QStringLiteral("bench-token");
    }
    QCoro::Task<bool> onUnauthorized(domain::ErrorCode) override { co_return false; }
};

// Decimal digits are also valid hexadecimal, so padding n to 12 of them gives a well-formed last
// group: 500,007 ends in 000000500007. Callers use separate ranges for products, codes and the
// shared records, which stay apart while n is below 100,000.
QString uuidOf(int n) {
    return QStringLiteral("0190c2b4-7d2e-7c3a-8f00-%1").arg(n, 12, 10, QChar(u'0'));
}

// A product as the catalogue pull carries it: codes, fiscal data, attributes and a price.
QJsonObject product(int n) {
    const QString at = QStringLiteral("2026-01-10T12:00:00.000Z");
    // Ids, SKU, name and price vary with n (product 5 costs 1,304 cents), while the two barcodes
    // are the same in each product. Both end in a correct GTIN check digit.
    return QJsonObject{
        {"id", uuidOf(n)},
        {"sku", QStringLiteral("SKU-%1").arg(n)},
        {"name", QStringLiteral("Cerveja Artesanal IPA Lata 473 ml nº %1").arg(n)},
        {"description", QStringLiteral("Cerveja India Pale Ale, amargor intenso, lúpulo cítrico")},
        {"categoryId", uuidOf(900'001)},
        {"brandId", uuidOf(900'002)},
        {"unit", "UN"},
        {"controlsExpiry", true},
        {"active", true},
        {"attributes",
         QJsonObject{{"country", "Brasil"}, {"style", "IPA"}, {"abv", 6.5}, {"volumeMl", 473}}},
        {"fiscal", QJsonObject{{"ncm", "22030000"},
                               {"cest", "0302100"},
                               {"origin", 0},
                               {"cfop", "5405"},
                               {"csosn", "500"},
                               {"cst", QJsonValue::Null}}},
        {"dose", QJsonValue::Null},
        {"codes", QJsonArray{QJsonObject{{"id", uuidOf(500'000 + n)},
                                         {"type", "ean"},
                                         {"code", "7891234567895"},
                                         {"packFactor", 1}},
                             QJsonObject{{"id", uuidOf(600'000 + n)},
                                         {"type", "dun"},
                                         {"code", "17891234567892"},
                                         {"packFactor", 12}}}},
        {"price", QJsonObject{{"priceListId", uuidOf(900'003)},
                              {"amountCents", 1'299 + n},
                              {"storeSpecific", false},
                              {"validFrom", at}}},
        {"createdAt", at},
        {"updatedAt", at},
    };
}

// The cursor and hasMore announce a further page, but the benchmark requests the same one each
// time.
QByteArray pullPage(int products) {
    QJsonArray changes;
    for (int n = 1; n <= products; ++n) {
        changes.append(QJsonObject{{"entity", "product"},
                                   {"entityId", uuidOf(n)},
                                   {"op", "upsert"},
                                   {"data", product(n)},
                                   {"changedAt", "2026-01-10T12:00:00.000Z"}});
    }
    return core::toJsonText(
        QJsonObject{{"changes", changes}, {"nextCursor", "cursor-2"}, {"hasMore", true}});
}

// One validated page of 200 products from a loopback stub; the stub's own handling time is
// left out of each iteration's time.
void BM_SyncPullPageOf200Products(benchmark::State& state) {
    testing::ScriptedHttpServer stub;
    const QByteArray page = pullPage(200);
    // The responder ignores the request and answers with the same bytes. It holds the page by
    // reference, so the page must stay alive while requests are served.
    stub.setResponder([&page](const auto&) { return testing::ScriptedResponse::json(200, page); });
    QNetworkAccessManager network;
    core::QtTimers timers;
    core::SystemClock clock;
    server::HttpTransport transport(network, timers, server::ConnectPolicy{stub.port()});
    server::ApiClient api(transport, clock, {.baseUrl = [&stub] { return stub.baseUrl(); }});
    StaticToken token;
    // The client receives a pointer to a local object, which must stay alive as long as requests
    // are made.
    api.useTokens(&token);
    server::Endpoints endpoints(api);

    std::vector<double> samplesMs;
    for (auto _ : state) {
        // The counter accumulates over requests, so its value before this one is needed to find
        // what this one adds.
        const qint64 stubBefore = stub.busyNs();
        QElapsedTimer elapsed;
        elapsed.start();
        const auto answer = testing::await(endpoints.syncPull(QStringLiteral("cursor-1"), 200));
        // With 5.0 ms elapsed and 1.2 ms gained by the stub's counter, 3.8 ms remain for the
        // client.
        const qint64 clientNs = elapsed.nsecsElapsed() - (stub.busyNs() - stubBefore);
        // An answer of another size would be a measurement of different work, so the run ends with
        // an error and no sample is kept.
        if (answer.changes.size() != 200) {
            state.SkipWithError("the page did not hold 200 changes");
            break;
        }
        // The framework expects seconds here, while the samples are kept in milliseconds:
        // 3,800,000 ns becomes 0.0038 and 3.8.
        state.SetIterationTime(static_cast<double>(clientNs) / 1e9);
        samplesMs.push_back(static_cast<double>(clientNs) / 1e6);
    }
    // An error in the first iteration leaves no samples, and there would be no element to read.
    if (!samplesMs.empty()) {
        // Only the middle element needs its sorted position, so a full sort is not required. With
        // an even count this is the upper of the two middle values: index 2 of 4.
        std::ranges::nth_element(samplesMs, samplesMs.begin() + samplesMs.size() / 2);
        state.counters["median_ms"] = samplesMs[samplesMs.size() / 2];
    }
    state.counters["page_kb"] = static_cast<double>(page.size()) / 1024.0;
}
// Manual time makes the framework use the value set in each iteration instead of its own clock,
// which would include the stub's work.
BENCHMARK(BM_SyncPullPageOf200Products)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
