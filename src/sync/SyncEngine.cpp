#include "sync/SyncEngine.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/Detach.h"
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
    patch([](SyncStatus& status) {
        status.syncing = false;
        status.retryAt.reset();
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
    // A tick's cycle starts as soon as its heartbeat is written.
    while (m_heartbeatWrites.running() || m_cycles.running()) {
        auto& flight = m_heartbeatWrites.running() ? m_heartbeatWrites : m_cycles;
        co_await flight.run([] { return QCoro::Task<>(); });
    }
}

QCoro::Task<> SyncEngine::cycleLoop() {
    do {
        m_rerun = false;
        co_await runCycle();
    } while (m_rerun && m_running);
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
    });
}

QCoro::Task<> SyncEngine::runCycle() {
    if (!m_running || !m_context) {
        co_return;
    }
    const SyncContext context = *m_context;
    try {
        co_await countPending(context.deviceId);
        const bool session = co_await ensureSession(context);
        const auto retryAt = m_status.retryAt;
        const bool retryDue = !retryAt || m_services.clock.nowMs() >= *retryAt;
        if (session && m_running && cloudGateOpen(m_services.network.snapshot().status) &&
            retryDue) {
            patch([](SyncStatus& status) { status.syncing = true; });
            const bool flushed = co_await flush(context.deviceId);
            if (flushed && m_running) {
                const bool pulled = co_await pull();
                if (pulled) {
                    resetBackoff();
                }
            }
        }
    } catch (const std::exception& error) {
        m_services.logger.error(QStringLiteral("falha inesperada no ciclo de sincronização"),
                                core::reasonContext(error));
        fail();
    }
    if (!m_running) {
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

QCoro::Task<bool> SyncEngine::flush(QString deviceId) {
    while (true) {
        if (!m_running) {
            co_return false;
        }
        auto batch = co_await m_lifetime.guard(m_services.outbox.nextBatch(deviceId));
        if (batch.isEmpty()) {
            break;
        }
        const qsizetype size = batch.size();
        const bool sent = co_await sendBatch(std::move(batch));
        if (!sent) {
            co_return false;
        }
        if (size < kMaxBatchSize) {
            break;
        }
    }
    co_await m_lifetime.guard(m_services.outbox.pruneSent());
    co_return true;
}

QCoro::Task<bool> SyncEngine::sendBatch(QList<OutboxEvent> batch) {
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
        if (error.status() == 400 || error.status() == 413) {
            refusal = error;
        } else {
            onRequestError(error);
        }
    } catch (const std::exception& error) {
        onRequestError(error);
    }
    if (refusal) {
        co_return co_await isolate(std::move(batch), *refusal);
    }
    if (!answer) {
        co_return false;
    }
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
            rejected.append({entry.id, codeName(entry.code), entry.message});
            codes.append(codeName(entry.code));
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
        fail();
        co_return false;
    }
    patch([&](SyncStatus& status) { status.lastPushAt = now(); });
    co_return true;
}

QCoro::Task<bool> SyncEngine::isolate(QList<OutboxEvent> batch, server::ApiError refusal) {
    if (batch.size() == 1) {
        const QString code = codeName(refusal.code());
        const QString message = refusal.detail().value_or(QString::fromUtf8(refusal.what()));
        QList<storage::OutboxRejection> entry{
            {batch.front().value(QLatin1StringView("id")).toString(), code, message}};
        co_await m_lifetime.guard(m_services.outbox.markRejected(std::move(entry)));
        m_services.logger.warn(
            QStringLiteral("evento isolado como inválido e marcado como rejeitado"), reason(code));
        co_return true;
    }
    // Named before they are awaited (see the coroutine pitfalls in docs/architecture.md).
    const qsizetype half = (batch.size() + 1) / 2;
    auto firstHalf = batch.first(half);
    auto secondHalf = batch.sliced(half);
    const bool first = co_await sendBatch(std::move(firstHalf));
    if (!first) {
        co_return false;
    }
    co_return co_await sendBatch(std::move(secondHalf));
}

// ---- Pull

QCoro::Task<bool> SyncEngine::pull() {
    const auto stored = co_await m_lifetime.guard(m_services.db.kvGet(kCursorKey));
    std::optional<QString> cursor;
    if (stored && stored->isString()) {
        cursor = stored->toString();
    }
    bool storeChanged = false;
    bool more = false;
    int pulled = 0;
    for (int page = 0; page < kMaxPullPages && m_running; ++page) {
        std::optional<domain::PullAnswer> answer;
        try {
            answer =
                co_await m_lifetime.guard(m_services.endpoints.syncPull(cursor, kPullPageSize));
        } catch (const std::exception& error) {
            onRequestError(error);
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
        if (!more) {
            break;
        }
    }
    if (storeChanged) {
        co_await refreshBootstrap();
    }
    if (more && m_running) {
        // A backlog beyond one cycle's pages: take the next cycle at once, through every gate.
        m_rerun = true;
    } else if (!more) {
        patch([](SyncStatus& status) { status.catchUpChanges.reset(); });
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

void SyncEngine::onRequestError(const std::exception& error) {
    if (const auto* api = dynamic_cast<const server::ApiError*>(&error)) {
        if (api->code() == domain::ErrorCode::DeviceRevoked) {
            return;  // the API client has started the revocation, which stops the engine
        }
        const auto state = m_services.tokens.state();
        if (server::isSessionOver(api->code()) && state != identity::TokenState::Active) {
            patch([&](SyncStatus& status) { status.session = state; });
            return;  // no back-off: the engine waits for the session to come back
        }
        fail(api->retryAfterMs().value_or(0));
        return;
    }
    if (dynamic_cast<const server::NetworkError*>(&error)) {
        core::detach(ignoreOutcome(m_services.network.checkNow()));
    }
    fail();
}

void SyncEngine::fail(qint64 minimumDelayMs) {
    if (!m_running) {
        return;  // an answer that came after stop: the next run starts afresh
    }
    ++m_failures;
    const qint64 delay = std::max(
        minimumDelayMs, backoffDelay(m_failures, m_options.backoff, m_services.random.uniform()));
    cancelRetry();
    m_retryTimer = m_services.timers.start(delay, [this] {
        m_retryTimer.reset();
        if (m_running) {
            core::detach(syncNow());
        }
    });
    const qint64 retryAt = m_services.clock.nowMs() + delay;
    patch([&](SyncStatus& status) { status.retryAt = retryAt; });
}

void SyncEngine::resetBackoff() {
    m_failures = 0;
    cancelRetry();
    patch([](SyncStatus& status) { status.retryAt.reset(); });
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
