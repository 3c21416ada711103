#include "sync/SyncEngine.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <coroutine>

#include "core/Detach.h"
#include "core/EventLoop.h"
#include "core/Timestamp.h"
#include "domain/Enumerations.h"
#include "identity/ClockGuard.h"
#include "server/ApiError.h"
#include "server/Endpoints.h"
#include "server/NetworkMonitor.h"
#include "storage/LocalDatabase.h"
#include "sync/SettingsStore.h"

namespace trelva::sync {

namespace {

const QString kCursorKey = QStringLiteral("sync.cursor");

QJsonObject reason(const QString& text) {
    return {{QStringLiteral("reason"), text}};
}

QString codeName(domain::ErrorCode code) {
    return QString(domain::enumName(code));
}

bool changesStoreOrSettings(const domain::PullChange& change) {
    return change.entity == domain::PullEntity::Store ||
           change.entity == domain::PullEntity::Settings;
}

// The network monitor publishes what its check found; the caller needs nothing from it.
QCoro::Task<> ignoreOutcome(QCoro::Task<server::NetworkSnapshot> check) {
    try {
        co_await std::move(check);
    } catch (const std::exception&) {
    }
}

// Resumes the awaiting coroutine on the next turn of the event loop. Trivially destructible
// (see the coroutine pitfalls in docs/architecture.md).
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { core::resumeLater(handle); }
    void await_resume() const noexcept {}
};

QCoro::Task<> logIfFails(QCoro::Task<> cycle, core::Logger& logger) {
    try {
        co_await std::move(cycle);
    } catch (const std::exception& error) {
        logger.warn(QStringLiteral("o envio da outbox falhou; segue pendente"),
                    core::reasonContext(error));
    }
}

}  // namespace

qint64 backoffDelay(int failures, const BackoffPolicy& policy, double random) {
    const double exponent = std::max(0, failures - 1);
    const double step =
        std::min(static_cast<double>(policy.capMs),
                 static_cast<double>(policy.baseMs) * std::pow(policy.factor, exponent));
    const double jitter = std::clamp(policy.jitter, 0.0, 1.0);
    return std::llround(step * (1 - jitter) + step * jitter * random);
}

bool cloudGateOpen(server::NetworkStatus status) {
    return status == server::NetworkStatus::Online || status == server::NetworkStatus::Checking;
}

domain::HeartbeatPayload heartbeatPayload(const QString& appVersion, int pendingEvents,
                                          std::optional<QString> offlineSince) {
    constexpr qsizetype kMaxVersionLength = 32;
    constexpr int kMaxPending = 1'000'000;
    return {appVersion.left(kMaxVersionLength), std::clamp(pendingEvents, 0, kMaxPending),
            std::move(offlineSince)};
}

SyncEngine::SyncEngine(Services services, Options options, QObject* parent)
    : QObject(parent), m_services(services), m_options(std::move(options)) {}

SyncEngine::~SyncEngine() {
    // Listeners may already be gone with the rest of the composition: tell nobody.
    blockSignals(true);
    stop();
}

QString SyncEngine::now() const {
    return core::toIsoUtc(m_services.clock.nowMs());
}

void SyncEngine::patch(const std::function<void(SyncStatus&)>& change) {
    SyncStatus next = m_status;
    change(next);
    if (next == m_status) {
        return;
    }
    m_status = std::move(next);
    Q_EMIT snapshotChanged();
}

// ---- Start and stop

void SyncEngine::start(SyncContext context) {
    stop();
    m_context = std::move(context);
    m_running = true;
    const quint64 run = ++m_run;
    m_failures = 0;
    m_wasReachable = m_services.network.snapshot().cloudReachable;
    m_listeners = {
        connect(&m_services.network, &server::NetworkMonitor::snapshotChanged, this,
                &SyncEngine::onNetworkChange),
        connect(&m_services.tokens, &identity::TokenManager::stateChanged, this,
                &SyncEngine::onSessionChange),
    };
    patch([&](SyncStatus& status) {
        status.session = m_services.tokens.state();
        status.retryAt.reset();
        // Events held back for another terminal id are not this run's to show.
        status.stuck.removeIf([&](const OutboxEvent& event) {
            return event.value(QLatin1StringView("deviceId")).toString() != m_context->deviceId;
        });
    });
    Q_EMIT runningChanged();
    core::detach(m_firstTick.run([this, run] { return heartbeatTick(run); }));
}

void SyncEngine::stop() {
    const bool wasRunning = std::exchange(m_running, false);
    m_context.reset();
    for (const auto& listener : std::exchange(m_listeners, {})) {
        disconnect(listener);
    }
    cancelRetry();
    if (m_heartbeatTimer) {
        m_services.timers.cancel(*std::exchange(m_heartbeatTimer, std::nullopt));
    }
    m_serverFailures = 0;
    m_catchUpCycles = 0;
    m_catchUpDue = false;
    patch([](SyncStatus& status) {
        status.syncing = false;
        status.retryAt.reset();
        status.pausedUntil.reset();
        status.catchUpChanges.reset();
    });
    if (wasRunning) {
        Q_EMIT runningChanged();
    }
}

void SyncEngine::onNetworkChange() {
    const bool reachable = m_services.network.snapshot().cloudReachable;
    const bool cameBack = reachable && !m_wasReachable;
    m_wasReachable = reachable;
    if (cameBack) {
        resetBackoff();
        core::detach(syncNow());
    }
}

void SyncEngine::onSessionChange() {
    patch([&](SyncStatus& status) { status.session = m_services.tokens.state(); });
}

// ---- Cycles

QCoro::Task<> SyncEngine::syncNow() {
    if (m_cycles.running()) {
        m_rerun = true;
    }
    return m_cycles.run([this] { return cycleLoop(); });
}

QCoro::Task<> SyncEngine::whenIdle() {
    if (m_firstTick.running()) {
        co_await m_firstTick.run([] { return QCoro::Task<>(); });
    }
    // A tick's cycle starts as soon as its heartbeat is written; a catch-up cycle on the turn
    // after the cycle before it.
    while (m_heartbeatWrites.running() || m_cycles.running() || m_catchUpPosted) {
        if (!m_heartbeatWrites.running() && !m_cycles.running()) {
            const auto alive = m_lifetime.token();
            co_await NextTurn{};
            alive.throwIfEnded();
            continue;
        }
        auto& flight = m_heartbeatWrites.running() ? m_heartbeatWrites : m_cycles;
        co_await flight.run([] { return QCoro::Task<>(); });
    }
}

QCoro::Task<> SyncEngine::cycleLoop() {
    do {
        m_rerun = false;
        co_await runCycle();
    } while (m_rerun && m_running);
    if (std::exchange(m_catchUpDue, false) && m_running) {
        // The callers of this loop are answered first: a catch-up never holds a push, nor the
        // fiscal note that waits for it. Posted before they resume, so whenIdle sees it run.
        continueCatchUp(m_run);
    }
}

void SyncEngine::continueCatchUp(quint64 run) {
    const auto alive = m_lifetime.token();
    m_catchUpPosted = true;
    core::postToEventLoop([this, alive, run] {
        if (alive.ended()) {
            return;
        }
        m_catchUpPosted = false;
        if (live(run)) {
            core::detach(syncNow());
        }
    });
}

QCoro::Task<> SyncEngine::refreshCounts() {
    return countPending(m_context ? m_context->deviceId : QString());
}

QCoro::Task<> SyncEngine::countPending(QString deviceId) {
    if (deviceId.isEmpty()) {
        co_return;  // not running for any terminal
    }
    const auto summary = co_await m_lifetime.guard(m_services.outbox.summary(deviceId));
    patch([&](SyncStatus& status) {
        status.pending = summary.pending;
        status.rejected = summary.rejected;
        status.earlierPairings = summary.earlierPairings;
    });
}

QCoro::Task<> SyncEngine::runCycle() {
    if (!m_running || !m_context) {
        co_return;
    }
    const SyncContext context = *m_context;
    // Work of this cycle acts only while this run lasts: a stop and a new start (an operator
    // switch) end it at its next step, and it arms nothing for the new run.
    const quint64 run = m_run;
    try {
        co_await countPending(context.deviceId);
        const bool session = co_await ensureSession(context);
        const auto retryAt = m_status.retryAt;
        const bool retryDue = !retryAt || m_services.clock.nowMs() >= *retryAt;
        if (session && live(run) && cloudGateOpen(m_services.network.snapshot().status) &&
            retryDue) {
            patch([](SyncStatus& status) { status.syncing = true; });
            const bool flushed = co_await flush(context.deviceId, run);
            if (flushed && live(run)) {
                const bool pulled = co_await pull(run);
                if (pulled && live(run)) {
                    resetBackoff();
                }
            }
        }
    } catch (const std::exception& error) {
        m_services.logger.error(QStringLiteral("falha inesperada no ciclo de sincronização"),
                                core::reasonContext(error));
        fail(run);
    }
    if (!live(run)) {
        co_return;
    }
    patch([](SyncStatus& status) { status.syncing = false; });
    try {
        co_await countPending(context.deviceId);
    } catch (const std::exception& error) {
        m_services.logger.error(QStringLiteral("falha ao contar pendências"),
                                core::reasonContext(error));
    }
}

QCoro::Task<bool> SyncEngine::ensureSession(SyncContext context) {
    switch (m_services.tokens.state()) {
        case identity::TokenState::Active:
            co_return true;
        case identity::TokenState::None:
            if (m_services.network.snapshot().cloudReachable) {
                co_return co_await m_lifetime.guard(m_services.tokens.tryResume(context.owner));
            }
            co_return false;
        case identity::TokenState::Expired:
            break;
    }
    co_return false;
}

// ---- Push

QCoro::Task<bool> SyncEngine::flush(QString deviceId, quint64 run) {
    while (true) {
        if (!live(run)) {
            co_return false;
        }
        const auto listed = co_await m_lifetime.guard(m_services.outbox.nextBatch(deviceId));
        // Events the server fails on are held back, so that the others go; they are tried
        // alone below.
        QList<OutboxEvent> batch;
        for (const auto& event : listed) {
            if (!isStuck(event.value(QLatin1StringView("id")).toString())) {
                batch.append(event);
            }
        }
        if (batch.isEmpty()) {
            break;
        }
        batch = co_await rejectUnsendable(std::move(batch));
        if (!batch.isEmpty()) {
            const bool sent = co_await sendBatch(std::move(batch), run, Split::None);
            if (!sent) {
                co_return false;
            }
        }
        if (listed.size() < kMaxBatchSize) {
            break;
        }
    }
    const auto stuck = m_status.stuck;
    for (const auto& event : stuck) {
        if (!live(run)) {
            co_return false;
        }
        if (event.value(QLatin1StringView("deviceId")).toString() != deviceId) {
            continue;
        }
        // Named before it is awaited (see the coroutine pitfalls in docs/architecture.md).
        QList<OutboxEvent> alone{event};
        const bool sent = co_await sendBatch(std::move(alone), run, Split::ServerFailing);
        if (!sent) {
            co_return false;
        }
    }
    co_await m_lifetime.guard(m_services.outbox.pruneSent());
    co_return true;
}

QCoro::Task<QList<OutboxEvent>> SyncEngine::rejectUnsendable(QList<OutboxEvent> batch) {
    // A stored event that fails the request's own check would fail the whole push, for good:
    // it is rejected here, where the operator sees it, and the others go.
    QList<OutboxEvent> sendable;
    QList<storage::OutboxRejection> refused;
    for (auto& event : batch) {
        if (auto error = Outbox::checkWire(event)) {
            refused.append({event.value(QLatin1StringView("id")).toString(),
                            codeName(domain::ErrorCode::ValidationFailed), error->summary()});
        } else {
            sendable.append(std::move(event));
        }
    }
    if (!refused.isEmpty()) {
        co_await m_lifetime.guard(m_services.outbox.markRejected(refused));
        m_services.logger.warn(QStringLiteral("evento da outbox inválido, recusado pelo caixa"),
                               reason(codeName(domain::ErrorCode::ValidationFailed)));
    }
    co_return sendable;
}

bool refusesTheEvents(const server::ApiError& error) {
    using domain::ErrorCode;
    const auto code = error.code();
    return (error.status() == 400 || error.status() == 413) && error.fromProblemBody() &&
           (code == ErrorCode::ValidationFailed || code == ErrorCode::PayloadTooLarge ||
            code == ErrorCode::UnknownEventType);
}

bool isServerFailure(const server::ApiError& error) {
    return error.status() >= 500 && error.status() <= 599 && !error.retryAfterMs();
}

QCoro::Task<bool> SyncEngine::sendBatch(QList<OutboxEvent> batch, quint64 run, Split split) {
    QList<domain::WireEvent> wire;
    wire.reserve(batch.size());
    QSet<QString> ids;
    for (const auto& event : batch) {
        wire.append(Outbox::toWire(event));
        ids.insert(wire.back().id);
    }
    std::optional<domain::PushAnswer> answer;
    std::optional<server::ApiError> refusal;
    try {
        answer = co_await m_lifetime.guard(m_services.endpoints.syncPush(std::move(wire)));
    } catch (const server::ApiError& error) {
        refusal = error;
    } catch (const std::exception& error) {
        m_serverFailures = 0;  // a row of server failures is broken by any other outcome
        onRequestError(error, run);
        co_return false;
    }
    if (!live(run)) {
        co_return false;  // stopped, or another operator's run began meanwhile
    }
    if (refusal && !isServerFailure(*refusal)) {
        m_serverFailures = 0;
    }
    if (refusal) {
        if (refusesTheEvents(*refusal)) {
            co_return co_await isolate(std::move(batch), *refusal, run, Split::Refused);
        }
        if (isServerFailure(*refusal) && split == Split::ServerFailing) {
            co_return co_await isolate(std::move(batch), *refusal, run, split);
        }
        if (isServerFailure(*refusal) && split == Split::None &&
            ++m_serverFailures >= kServerFailuresBeforeSplit &&
            m_services.network.snapshot().status == server::NetworkStatus::Online) {
            // The server keeps failing on this batch while its health check answers: some
            // event in it is the cause. Split it like a refusal, holding back what fails alone.
            m_serverFailures = 0;
            co_return co_await isolate(std::move(batch), *refusal, run, Split::ServerFailing);
        }
        onRequestError(*refusal, run);
        co_return false;
    }
    m_serverFailures = 0;
    // Only events of this batch are marked: an answer naming another pending event must not
    // settle an event that was never sent.
    QStringList sent;
    for (const auto* list : {&answer->accepted, &answer->duplicates}) {
        for (const auto& id : *list) {
            if (ids.contains(id)) {
                sent.append(id);
            }
        }
    }
    QList<storage::OutboxRejection> rejected;
    QStringList codes;
    for (const auto& entry : answer->rejected) {
        if (ids.contains(entry.id)) {
            rejected.append({entry.id, entry.code, entry.message});
            codes.append(entry.code);
        }
    }
    if (!sent.isEmpty()) {
        co_await m_lifetime.guard(m_services.outbox.markSent(sent));
    }
    if (!rejected.isEmpty()) {
        co_await m_lifetime.guard(m_services.outbox.markRejected(rejected));
        m_services.logger.warn(QStringLiteral("servidor rejeitou eventos da outbox"),
                               reason(codes.join(QStringLiteral(", "))));
    }
    if (sent.isEmpty() && rejected.isEmpty()) {
        fail(run);
        co_return false;
    }
    QSet<QString> settled(sent.cbegin(), sent.cend());
    for (const auto& entry : rejected) {
        settled.insert(entry.id);
    }
    release(settled);
    patch([&](SyncStatus& status) { status.lastPushAt = now(); });
    co_return true;
}

QCoro::Task<bool> SyncEngine::isolate(QList<OutboxEvent> batch, server::ApiError refusal,
                                      quint64 run, Split split) {
    if (batch.size() == 1) {
        if (split == Split::ServerFailing) {
            hold(batch.front(), refusal);
            co_return true;
        }
        const QString code = codeName(refusal.code());
        const QString message = refusal.detail().value_or(QString::fromUtf8(refusal.what()));
        const QString id = batch.front().value(QLatin1StringView("id")).toString();
        QList<storage::OutboxRejection> entry{{id, code, message}};
        co_await m_lifetime.guard(m_services.outbox.markRejected(std::move(entry)));
        release({id});  // a held event the server now refuses is settled
        m_services.logger.warn(
            QStringLiteral("evento isolado como inválido e marcado como rejeitado"), reason(code));
        co_return true;
    }
    // Named before they are awaited (see the coroutine pitfalls in docs/architecture.md).
    const qsizetype half = (batch.size() + 1) / 2;
    auto firstHalf = batch.first(half);
    auto secondHalf = batch.sliced(half);
    for (auto* part : {&firstHalf, &secondHalf}) {
        const bool paced = co_await pace(run);
        if (!paced) {
            co_return false;
        }
        const bool sent = co_await sendBatch(std::move(*part), run, split);
        if (!sent) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> SyncEngine::pace(quint64 run) {
    // A bisection sends one request after another: a short pause between them spares a
    // struggling server, and a stop or an operator switch meanwhile ends the bisection.
    co_await m_lifetime.guard(m_services.timers.sleep(kBisectionPauseMs));
    co_return live(run);
}

void SyncEngine::hold(const OutboxEvent& event, const server::ApiError& failure) {
    const QString id = event.value(QLatin1StringView("id")).toString();
    if (!isStuck(id)) {
        patch([&](SyncStatus& status) { status.stuck.append(event); });
    }
    m_services.logger.warn(
        QStringLiteral("evento retido: o servidor falha ao recebê-lo"),
        QJsonObject{{QStringLiteral("reason"), QString::fromUtf8(failure.what())},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("type"), event.value(QLatin1StringView("type"))}});
}

void SyncEngine::release(const QSet<QString>& ids) {
    if (std::ranges::none_of(m_status.stuck, [&](const OutboxEvent& event) {
            return ids.contains(event.value(QLatin1StringView("id")).toString());
        })) {
        return;
    }
    patch([&](SyncStatus& status) {
        status.stuck.removeIf([&](const OutboxEvent& event) {
            return ids.contains(event.value(QLatin1StringView("id")).toString());
        });
    });
}

bool SyncEngine::isStuck(const QString& id) const {
    return std::ranges::any_of(m_status.stuck, [&](const OutboxEvent& event) {
        return event.value(QLatin1StringView("id")).toString() == id;
    });
}

// ---- Pull

QCoro::Task<bool> SyncEngine::pull(quint64 run) {
    const auto stored = co_await m_lifetime.guard(m_services.db.kvGet(kCursorKey));
    std::optional<QString> cursor;
    if (stored && stored->isString()) {
        cursor = stored->toString();
    }
    bool storeChanged = false;
    bool more = false;
    bool stalled = false;
    int pulled = 0;
    for (int page = 0; page < kMaxPullPages && live(run); ++page) {
        std::optional<domain::PullAnswer> answer;
        try {
            answer =
                co_await m_lifetime.guard(m_services.endpoints.syncPull(cursor, kPullPageSize));
        } catch (const std::exception& error) {
            onRequestError(error, run);
        }
        if (!answer) {
            co_return false;
        }
        QList<QJsonObject> changes;
        changes.reserve(answer->changes.size());
        for (const auto& change : answer->changes) {
            storeChanged = storeChanged || changesStoreOrSettings(change);
            changes.append(change.toJson());
        }
        const int received = static_cast<int>(changes.size());
        pulled += received;
        // A page that says more follows but brings nothing and leaves the cursor where it was
        // would be asked for again and again: the feed is cut here.
        stalled = answer->hasMore && received == 0 && cursor == answer->nextCursor;
        co_await m_lifetime.guard(m_services.db.applyPull(std::move(changes), answer->nextCursor));
        cursor = answer->nextCursor;
        more = answer->hasMore;
        patch([&](SyncStatus& status) {
            status.lastPullAt = now();
            if (status.catchUpChanges) {
                *status.catchUpChanges += received;
            } else if (more && page + 1 == kMaxPullPages) {
                // The catch-up counts from the first page of the pull that began it.
                status.catchUpChanges = pulled;
            }
        });
        if (!more || stalled) {
            break;
        }
    }
    if (storeChanged) {
        co_await refreshBootstrap();
    }
    if (!more) {
        m_catchUpCycles = 0;
        patch([](SyncStatus& status) { status.catchUpChanges.reset(); });
    } else if (live(run)) {
        if (stalled || ++m_catchUpCycles >= kMaxCatchUpCycles) {
            // A feed that does not end is left for a later cycle, which resumes from the
            // stored cursor; this one ends as a pull that took what it could.
            m_services.logger.warn(
                QStringLiteral("pull interrompido; o servidor segue anunciando mais mudanças"),
                QJsonObject{
                    {QStringLiteral("reason"),
                     stalled ? QStringLiteral("sem avanço") : QStringLiteral("limite de ciclos")},
                    {QStringLiteral("cycles"), m_catchUpCycles}});
            m_catchUpCycles = 0;
        } else {
            // A backlog beyond one cycle's pages: the next cycle follows at once, through
            // every gate, once the callers of this one have their answer.
            m_catchUpDue = true;
        }
    }
    co_return true;
}

QCoro::Task<> SyncEngine::refreshBootstrap() {
    const QString failure =
        QStringLiteral("não foi possível atualizar loja/configurações após o pull");
    try {
        auto answer = co_await m_lifetime.guard(m_services.endpoints.bootstrap());
        co_await m_lifetime.guard(m_services.settings.saveBootstrap(std::move(answer)));
    } catch (const server::ApiError& error) {
        m_services.logger.warn(failure, reason(codeName(error.code())));
    } catch (const std::exception&) {
        m_services.logger.warn(failure, reason(QStringLiteral("erro")));
    }
}

// ---- Failures

void SyncEngine::onRequestError(const std::exception& error, quint64 run) {
    if (!live(run)) {
        return;  // an answer that came after stop: the next run starts afresh
    }
    if (const auto* api = dynamic_cast<const server::ApiError*>(&error)) {
        if (api->code() == domain::ErrorCode::DeviceRevoked) {
            return;  // the API client has started the revocation, which stops the engine
        }
        const auto state = m_services.tokens.state();
        if (server::isSessionOver(api->code()) && state != identity::TokenState::Active) {
            patch([&](SyncStatus& status) { status.session = state; });
            return;  // no back-off: the engine waits for the session to come back
        }
        if (const auto asked = api->retryAfterMs()) {
            // A server may ask for any wait; the till waits at most an hour and says so.
            m_services.logger.warn(
                QStringLiteral("servidor pediu para aguardar"),
                QJsonObject{{QStringLiteral("reason"), QString::fromUtf8(api->what())},
                            {QStringLiteral("retryAfterMs"), *asked}});
            fail(run, std::min(*asked, kMaxRetryAfterMs), true);
            return;
        }
        fail(run);
        return;
    }
    if (dynamic_cast<const server::NetworkError*>(&error)) {
        core::detach(ignoreOutcome(m_services.network.checkNow()));
    }
    fail(run);
}

void SyncEngine::fail(quint64 run, qint64 minimumDelayMs, bool serverPause) {
    if (!live(run)) {
        return;  // an answer that came after stop: the next run starts afresh
    }
    ++m_failures;
    const qint64 backoff = backoffDelay(m_failures, m_options.backoff, m_services.random.uniform());
    const qint64 delay = std::max(minimumDelayMs, backoff);
    // The time of the retry is fixed first; the timer is armed for it.
    const qint64 retryAt = m_services.clock.nowMs() + delay;
    armRetry(run, retryAt);
    patch([&](SyncStatus& status) {
        status.retryAt = retryAt;
        status.pausedUntil =
            serverPause && minimumDelayMs >= backoff ? std::optional(retryAt) : std::nullopt;
    });
}

void SyncEngine::armRetry(quint64 run, qint64 retryAt) {
    cancelRetry();
    const qint64 delay = std::max<qint64>(0, retryAt - m_services.clock.nowMs());
    m_retryTimer = m_services.timers.start(delay, [this, run, retryAt] {
        m_retryTimer.reset();
        if (!live(run)) {
            return;
        }
        // A timer may fire a little before the clock reaches the retry time: it waits the
        // rest rather than ending at the retry gate with nothing armed.
        if (m_services.clock.nowMs() < retryAt) {
            armRetry(run, retryAt);
        } else {
            core::detach(syncNow());
        }
    });
}

void SyncEngine::resetBackoff() {
    m_failures = 0;
    cancelRetry();
    patch([](SyncStatus& status) {
        status.retryAt.reset();
        status.pausedUntil.reset();
    });
}

void SyncEngine::cancelRetry() {
    if (m_retryTimer) {
        m_services.timers.cancel(*std::exchange(m_retryTimer, std::nullopt));
    }
}

// ---- Heartbeat

QCoro::Task<> SyncEngine::heartbeatTick(quint64 run) {
    if (!m_running || !m_context || run != m_run) {
        co_return;
    }
    try {
        co_await recordHeartbeat(m_context->deviceId);
    } catch (const std::exception& error) {
        m_services.logger.error(QStringLiteral("falha ao gravar o heartbeat"),
                                core::reasonContext(error));
    }
    if (m_running && run == m_run) {
        armHeartbeat(run);
        co_await syncNow();
    }
}

QCoro::Task<> SyncEngine::recordHeartbeat(QString deviceId) {
    return m_heartbeatWrites.run([this, deviceId] { return writeHeartbeat(deviceId); });
}

QCoro::Task<> SyncEngine::writeHeartbeat(QString deviceId) {
    co_await m_lifetime.guard(m_services.clockGuard.observe());
    const auto summary = co_await m_lifetime.guard(m_services.outbox.summary(deviceId));
    auto payload = heartbeatPayload(m_options.appVersion, summary.pending,
                                    m_services.network.snapshot().offlineSince);
    co_await m_lifetime.guard(m_services.outbox.enqueueHeartbeat(deviceId, std::move(payload)));
}

void SyncEngine::armHeartbeat(quint64 run) {
    if (m_heartbeatTimer) {
        m_services.timers.cancel(*m_heartbeatTimer);
    }
    m_heartbeatTimer = m_services.timers.start(m_options.heartbeatIntervalMs, [this, run] {
        m_heartbeatTimer.reset();
        core::detach(heartbeatTick(run));
    });
}

QCoro::Task<> nudgeSync(SyncEngine& engine) {
    auto& logger = engine.logger();
    try {
        co_await engine.refreshCounts();
    } catch (const std::exception& error) {
        logger.warn(QStringLiteral("não foi possível atualizar o contador de pendências"),
                    core::reasonContext(error));
    }
    core::detach(logIfFails(engine.syncNow(), logger));
}

}  // namespace trelva::sync
