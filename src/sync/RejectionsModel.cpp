/*
 * Holds the refused events of the watched terminal and derives from them the status badge and the
 * dialog's two lists. RejectionsModel combines the engine's count of waiting refusals with the
 * events read from the outbox; a change to either goes through update(), which rebuilds the badge
 * and emits changed(). The dialog model keeps no events: it filters the other model's list on each
 * call and passes its signal on. An acknowledgement is stored first, then the counts and the list
 * are read again.
 */
#include "sync/RejectionsModel.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <ranges>

#include "core/Detach.h"
#include "core/Timestamp.h"
#include "sync/RejectionTexts.h"

namespace trelva::sync {

namespace {

QString idOf(const OutboxEvent& event) {
    return event.value(QLatin1StringView("id")).toString();
}

QString typeOf(const OutboxEvent& event) {
    return event.value(QLatin1StringView("type")).toString();
}

struct FilterName {
    SeenFilter filter;
    QLatin1StringView name;
};
// Read in both directions, from name to filter and back. RejectionsDialogModel::filter()
// dereferences its search result without a check, so every SeenFilter value needs a row here.
constexpr std::array<FilterName, 3> kFilterNames{{
    {SeenFilter::All, QLatin1StringView("all")},
    {SeenFilter::Sales, QLatin1StringView("sale")},
    {SeenFilter::Cash, QLatin1StringView("cash")},
}};

QVariantMap item(const OutboxEvent& event, const QString& note,
                 const core::MessageCatalog& messages) {
    return {{QStringLiteral("id"), idOf(event)},
            {QStringLiteral("line"), rejectionLine(event, messages)},
            {QStringLiteral("note"), note}};
}

}  // namespace

bool isAcknowledged(const OutboxEvent& event) {
    // A record without the field, or with null or empty text in it, still counts as waiting.
    const auto at = event.value(QLatin1StringView("acknowledgedAt"));
    return at.isString() && !at.toString().isEmpty();
}

RejectionBadge rejectionBadge(int waitingCount, const QList<OutboxEvent>& events,
                              const core::MessageCatalog& messages) {
    const QString details =
        QStringLiteral(" · ") + messages.text(QStringLiteral("pdv:rejections.details"));
    // The count comes from the engine and the events from a separate read, so the two can disagree
    // until the list is reloaded.
    if (waitingCount > 0) {
        // Searches from the back, so the last unacknowledged event in the list is taken.
        const auto newestWaiting = std::ranges::find_if(
            events | std::views::reverse, [](const auto& event) { return !isAcknowledged(event); });
        // One waiting refusal is told in full, and three give the text with the count 3. A count
        // of 1 whose event is not in the list yet also falls back to the count text.
        const QString head =
            waitingCount == 1 && newestWaiting != (events | std::views::reverse).end()
                ? rejectionLine(*newestWaiting, messages)
                : messages.text(QStringLiteral("pdv:status.rejected"),
                                {{QStringLiteral("count"), waitingCount}});
        return {RejectionBadge::Kind::Critical, head + details};
    }
    // Reached only when nothing waits, so refusals already seen never hide a waiting one.
    const auto seen = std::ranges::count_if(events, isAcknowledged);
    if (seen > 0) {
        return {RejectionBadge::Kind::Seen,
                messages.text(QStringLiteral("pdv:status.seenRejections"),
                              {{QStringLiteral("count"), static_cast<int>(seen)}})};
    }
    return {};
}

std::optional<SeenFilter> seenFilterFromName(const QString& name) {
    const auto found = std::ranges::find(kFilterNames, name, &FilterName::name);
    return found == kFilterNames.end() ? std::nullopt : std::optional(found->filter);
}

bool matchesSeenFilter(const OutboxEvent& event, SeenFilter filter) {
    switch (filter) {
        case SeenFilter::Sales:
            // The prefix takes in sale.completed and sale.canceled alike; the final dot keeps out
            // a type that merely begins with the same letters.
            return typeOf(event).startsWith(QLatin1StringView("sale."));
        case SeenFilter::Cash:
            return typeOf(event).startsWith(QLatin1StringView("cash."));
        case SeenFilter::All:
            break;
    }
    return true;
}

QString acknowledgedNote(const OutboxEvent& event, const core::MessageCatalog& messages,
                         const QString& timeZone) {
    const QString name = event.value(QLatin1StringView("acknowledgedBy"))
                             .toObject()
                             .value(QLatin1StringView("name"))
                             .toString();
    const QString when = core::formatStoreDateTime(
        event.value(QLatin1StringView("acknowledgedAt")).toString(), timeZone);
    // The sentence needs both the name and the time, so with either one empty there is no note at
    // all.
    if (name.isEmpty() || when.isEmpty()) {
        return {};
    }
    return messages.text(QStringLiteral("pdv:rejections.acknowledgedBy"),
                         {{QStringLiteral("name"), name}, {QStringLiteral("at"), when}});
}

// ---- RejectionsModel

RejectionsModel::RejectionsModel(Services services, QObject* parent)
    : QObject(parent), m_services(services), m_waiting(services.engine.snapshot().rejected) {
    // With a direct connection the slot runs inside the engine's emit, so the badge is already
    // updated when that emit returns.
    connect(&services.engine, &SyncEngine::snapshotChanged, this, &RejectionsModel::onSyncStatus,
            Qt::DirectConnection);
}

void RejectionsModel::watch(const QString& deviceId) {
    if (deviceId == m_deviceId) {
        return;
    }
    m_deviceId = deviceId;
    ++m_loads;  // a load for the previous terminal is dropped
    // Emptied and announced before the new read starts, so the former terminal's refusals are not
    // shown while it runs.
    m_events.clear();
    update();
    if (!deviceId.isEmpty()) {
        core::detach(reload());
    }
}

QCoro::Task<> RejectionsModel::load() {
    const QString deviceId = m_deviceId;
    if (deviceId.isEmpty()) {
        co_return;
    }
    // Each load takes a number and only the latest may store its result: if load 4 ends after load
    // 5 has begun, 4 no longer equals m_loads and its events are dropped.
    const quint64 load = ++m_loads;
    auto events = co_await m_lifetime.guard(m_services.outbox.rejected(deviceId));
    if (load == m_loads) {
        m_events = std::move(events);
        update();
    }
}

// For detached calls, where nobody awaits the exception. load() itself lets it through, so that
// acknowledgeIds() can log its own message. After a failure the former list stays.
QCoro::Task<> RejectionsModel::reload() {
    try {
        co_await load();
    } catch (const std::exception& error) {
        m_services.logger.warn(QStringLiteral("não foi possível listar os registros recusados"),
                               core::reasonContext(error));
    }
}

QString RejectionsModel::badgeKind() const {
    switch (m_badge.kind) {
        case RejectionBadge::Kind::Critical:
            return QStringLiteral("critical");
        case RejectionBadge::Kind::Seen:
            return QStringLiteral("seen");
        case RejectionBadge::Kind::None:
            break;
    }
    return {};
}

void RejectionsModel::show(int waitingCount, QList<OutboxEvent> events) {
    m_waiting = waitingCount;
    m_events = std::move(events);
    update();
}

void RejectionsModel::onSyncStatus() {
    const int waiting = m_services.engine.snapshot().rejected;
    // Snapshots also change for reasons that do not concern refusals; only a new count is worth
    // another read of the outbox.
    if (waiting == m_waiting) {
        return;
    }
    m_waiting = waiting;
    // The new count shows at once, and the events follow when the reload ends.
    update();
    core::detach(reload());
}

void RejectionsModel::update() {
    // Rebuilt before the signal, because listeners read the badge while it is being emitted.
    m_badge = rejectionBadge(m_waiting, m_events, m_messages);
    Q_EMIT changed();
}

// ---- RejectionsDialogModel

RejectionsDialogModel::RejectionsDialogModel(RejectionsModel& list, Outbox& outbox,
                                             SyncEngine& engine, OperatorSource currentOperator,
                                             QObject* parent)
    : QObject(parent),
      m_list(list),
      m_outbox(outbox),
      m_engine(engine),
      m_operator(std::move(currentOperator)) {
    // Signal to signal: each change of the list makes the dialog's properties be read again.
    connect(&list, &RejectionsModel::changed, this, &RejectionsDialogModel::changed,
            Qt::DirectConnection);
}

QList<OutboxEvent> RejectionsDialogModel::waitingEvents() const {
    QList<OutboxEvent> waiting;
    std::ranges::copy_if(m_list.events(), std::back_inserter(waiting),
                         [](const auto& event) { return !isAcknowledged(event); });
    return waiting;
}

QVariantList RejectionsDialogModel::waiting() const {
    const auto& messages = m_list.messages();
    const QString cashNote = messages.text(QStringLiteral("pdv:rejections.cashUndone"));
    QVariantList items;
    for (const auto& event : waitingEvents()) {
        // Only cash movements carry the note about the drawer; other events get an empty one.
        items.append(item(event, rejectionUndoesCash(event) ? cashNote : QString(), messages));
    }
    return items;
}

QVariantList RejectionsDialogModel::seen() const {
    const auto& messages = m_list.messages();
    QVariantList items;
    for (const auto& event : m_list.events()) {
        // The filter narrows only the acknowledged list; waiting() shows every open refusal
        // whatever the filter.
        if (isAcknowledged(event) && matchesSeenFilter(event, m_filter)) {
            items.append(item(event, acknowledgedNote(event, messages, m_timeZone), messages));
        }
    }
    return items;
}

void RejectionsDialogModel::setTimeZone(const QString& timeZone) {
    if (timeZone != m_timeZone) {
        m_timeZone = timeZone;
        // The notes in seen() hold times written in this zone, so they must be read again.
        Q_EMIT changed();
    }
}

bool RejectionsDialogModel::hasSeen() const {
    // Ignores the filter, so it stays true when the chosen filter matches nothing.
    return std::ranges::any_of(m_list.events(), isAcknowledged);
}

bool RejectionsDialogModel::canAcknowledge() const {
    // False both when no source was given and when the source has no operator at the moment.
    return m_operator && m_operator().has_value();
}

bool RejectionsDialogModel::canAcknowledgeAll() const {
    // With a single waiting refusal the plain acknowledge() does the same work.
    return waitingEvents().size() >= 2;
}

QString RejectionsDialogModel::filter() const {
    return std::ranges::find(kFilterNames, m_filter, &FilterName::filter)->name;
}

void RejectionsDialogModel::setFilter(const QString& name) {
    const auto filter = seenFilterFromName(name);
    // An unknown name keeps the current filter, and choosing the same one again emits nothing.
    if (filter && *filter != m_filter) {
        m_filter = *filter;
        Q_EMIT changed();
    }
}

void RejectionsDialogModel::acknowledge(const QString& id) {
    core::detach(acknowledgeIds({id}));
}

void RejectionsDialogModel::acknowledgeAll() {
    // The ids are collected at the moment of the call, so a refusal that arrives later is not
    // acknowledged unseen.
    core::detach(acknowledgeIds(waitingIds()));
}

QStringList RejectionsDialogModel::waitingIds() const {
    QStringList ids;
    for (const auto& event : waitingEvents()) {
        ids.append(idOf(event));
    }
    return ids;
}

QCoro::Task<> RejectionsDialogModel::acknowledgeIds(QStringList ids) {
    const auto who = m_operator ? m_operator() : std::nullopt;
    if (!who || ids.isEmpty()) {
        co_return;  // on the login screen the dialog is only read
    }
    // Fetched before the first suspension, so that the catch block can log without reaching
    // through this object, which may be gone by then.
    auto& logger = m_list.logger();
    try {
        // The acknowledgement must be stored before the refreshes, or the list would be read in
        // its old state.
        co_await m_lifetime.guard(m_outbox.acknowledge(std::move(ids), *who));
        co_await m_lifetime.guard(m_engine.refreshCounts());
        // Loaded explicitly because onSyncStatus() reloads only when the count differs. An
        // exception in any of the three steps skips the rest, so the warning can also appear after
        // the acknowledgement was stored.
        co_await m_lifetime.guard(m_list.load());
    } catch (const std::exception& error) {
        logger.warn(QStringLiteral("não foi possível registrar a ciência da recusa"),
                    core::reasonContext(error));
    }
}

}  // namespace trelva::sync
