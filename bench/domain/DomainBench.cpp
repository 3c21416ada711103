/*
 * Times the handling of one large synced push at rising depth, in milliseconds per whole push. The
 * envelope is read alone, then with its payloads checked, then starting from JSON text, so the
 * difference between two neighbouring figures is the cost of the added step. A separate timing
 * rebuilds the sale payloads without reading the envelope. The four benchmarks build their input
 * from the same generator before their loops, so generating it is not measured.
 */
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include "core/Timestamp.h"
#include "domain/EventPayloads.h"
#include "domain/Operations.h"

using namespace trelva::domain;

namespace {

// Random on each call, yet always 36 characters, so two bodies differ in content but not in
// length.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A full push: 500 sale.completed events of 10 items and two payments each.
QJsonObject pushBody() {
    const QString at = trelva::core::toIsoUtc(1'772'000'000'000);
    QJsonArray events;
    for (int e = 0; e < 500; ++e) {
        QJsonArray items;
        for (int i = 0; i < 10; ++i) {
            items.append(QJsonObject{{"productId", newId()},
                                     {"code", "7894900011517"},
                                     {"quantity", i % 2 == 0 ? 1.5 : 2},
                                     {"unitPriceCents", 1990},
                                     {"discountCents", 0},
                                     {"totalCents", 2985},
                                     {"priceListId", newId()}});
        }
        // The money agrees across the payload: ten lines of 2985 make 29850, which the payments of
        // 20000 and 9850 cover exactly.
        const QJsonObject payload{
            {"id", newId()},
            {"cashSessionId", newId()},
            {"items", items},
            {"discountCents", 0},
            {"totalCents", 29850},
            {"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amountCents", 20000}},
                                    QJsonObject{{"method", "credit"},
                                                {"amountCents", 9850},
                                                {"nsu", "123456"},
                                                {"authCode", "A1B2C3"},
                                                {"cardBrand", "Visa"}}}},
            {"customerCpf", "111.444.777-35"},
            {"fiscalMode", "normal"},
            {"operatorUserId", newId()},
            {"completedAt", at}};
        events.append(QJsonObject{{"id", newId()},
                                  {"type", "sale.completed"},
                                  {"schemaVersion", 1},
                                  {"clientTs", at},
                                  {"payload", payload}});
    }
    return QJsonObject{{"events", events}};
}

// What the back office does with a push: the envelope, then each payload by its type.
bool validatePush(const QJsonObject& body) {
    const auto push = PushRequest::fromJson(body);
    if (!push) {
        return false;
    }
    for (const WireEvent& event : push->events) {
        // A truthy result here means the payload was refused. The first refusal ends the walk, so
        // a timing covers all 500 events only when every payload passes.
        if (validateEventPayload(event.type, event.payload)) {
            return false;
        }
    }
    return true;
}

void BM_PushEnvelope(benchmark::State& state) {
    const QJsonObject body = pushBody();
    for (auto _ : state) {
        auto push = PushRequest::fromJson(body);
        if (!push) {
            state.SkipWithError("push refused");
        }
        benchmark::DoNotOptimize(push);
    }
}
BENCHMARK(BM_PushEnvelope)->Unit(benchmark::kMillisecond);

void BM_PushWithPayloads(benchmark::State& state) {
    // Built once: a body takes 24 ids per event, 12,000 in all, which would otherwise weigh on
    // every iteration.
    const QJsonObject body = pushBody();
    for (auto _ : state) {
        if (!validatePush(body)) {
            state.SkipWithError("push refused");
        }
    }
}
BENCHMARK(BM_PushWithPayloads)->Unit(benchmark::kMillisecond);

// The terminal's outbox stores each payload in its normalised form: validate and rebuild.
void BM_NormalizeSalePayloads(benchmark::State& state) {
    const QJsonObject body = pushBody();
    const QJsonArray events = body.value(u"events").toArray();
    for (auto _ : state) {
        // One iteration covers all 500 payloads, so divide the reported time by 500 for a single
        // sale. Taking the payload out of its event is part of the timing.
        for (const auto& event : events) {
            auto normalized = normalizeEventPayload(u"sale.completed",
                                                    event.toObject().value(u"payload").toObject());
            benchmark::DoNotOptimize(normalized);
        }
    }
}
BENCHMARK(BM_NormalizeSalePayloads)->Unit(benchmark::kMillisecond);

void BM_PushFromText(benchmark::State& state) {
    const QByteArray text = QJsonDocument(pushBody()).toJson(QJsonDocument::Compact);
    // A plain size, not a rate; the fixed-length ids keep it equal from run to run.
    state.counters["bytes"] = static_cast<double>(text.size());
    for (auto _ : state) {
        if (!validatePush(QJsonDocument::fromJson(text).object())) {
            state.SkipWithError("push refused");
        }
    }
}
BENCHMARK(BM_PushFromText)->Unit(benchmark::kMillisecond);

}  // namespace

// Stays outside the unnamed namespace, because it defines the program's main.
BENCHMARK_MAIN();
