#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <array>
#include <functional>
#include <optional>

#include "core/Lifetime.h"
#include "core/Logger.h"
#include "core/MessageCatalog.h"
#include "sync/Outbox.h"
#include "sync/SyncEngine.h"

namespace trelva::sync {

// The status bar's badge about refused records: critical while any waits for an operator's
// acknowledgement, informational once all were seen, absent when there are none.
struct RejectionBadge {
    enum class Kind { None, Critical, Seen };
    Kind kind = Kind::None;
    QString text = {};
    bool operator==(const RejectionBadge&) const = default;
};

// waitingCount is the sync status's count of unacknowledged refusals; events the terminal's
// refused records, oldest first.
RejectionBadge rejectionBadge(int waitingCount, const QList<OutboxEvent>& events,
                              const core::MessageCatalog& messages);

bool isAcknowledged(const OutboxEvent& event);

// Which seen refusals the dialog lists.
enum class SeenFilter { All, Sales, Cash };
std::optional<SeenFilter> seenFilterFromName(const QString& name);
bool matchesSeenFilter(const OutboxEvent& event, SeenFilter filter);

// "Ciente: {{name}}, {{at}}" for an acknowledged event, the time in the pt-BR local form;
// empty unless both are recorded.
QString acknowledgedNote(const OutboxEvent& event, const core::MessageCatalog& messages,
                         const QString& timeZone);

// The terminal's refused records and the badge about them. The list is reloaded when the
// watched terminal changes and when the sync status's refused count changes; a failed load
// is logged and the previous list kept.
class RejectionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    // "critical", "seen" or "" (no badge).
    Q_PROPERTY(QString badgeKind READ badgeKind NOTIFY changed)

public:
    struct Services {
        Outbox& outbox;
        SyncEngine& engine;
        core::Logger& logger;
    };

    explicit RejectionsModel(Services services, QObject* parent = nullptr);

    // Watches this terminal's refused records; an empty id empties the list.
    void watch(const QString& deviceId);
    QString deviceId() const { return m_deviceId; }

    // Loads the list again; a failure reaches the caller and the previous list stays.
    QCoro::Task<> load();
    // As load, logging a failure instead.
    QCoro::Task<> reload();

    const QList<OutboxEvent>& events() const { return m_events; }
    const RejectionBadge& badge() const { return m_badge; }
    QString badgeText() const { return m_badge.text; }
    QString badgeKind() const;
    const core::MessageCatalog& messages() const { return m_messages; }
    core::Logger& logger() const { return m_services.logger; }

    // Shows these without reading the outbox (screen captures).
    void show(int waitingCount, QList<OutboxEvent> events);

Q_SIGNALS:
    void changed();

private:
    void onSyncStatus();
    void update();

    Services m_services;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QString m_deviceId;
    int m_waiting;
    QList<OutboxEvent> m_events;
    RejectionBadge m_badge;
    quint64 m_loads = 0;  // counts loads started, so that only the newest answer is kept
    core::LifetimeGuard m_lifetime;
};

// The dialog listing refused records: those waiting for acknowledgement, each with its
// "Ciente" button, and those already seen, filtered by kind. Acknowledgement is recorded only
// for a logged-in operator.
class RejectionsDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    // Each item: id, line, note ("" when none).
    Q_PROPERTY(QVariantList waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QVariantList seen READ seen NOTIFY changed)
    Q_PROPERTY(bool hasSeen READ hasSeen NOTIFY changed)
    Q_PROPERTY(bool canAcknowledge READ canAcknowledge NOTIFY changed)
    Q_PROPERTY(bool canAcknowledgeAll READ canAcknowledgeAll NOTIFY changed)
    // "all", "sale" or "cash".
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)

public:
    // The logged-in operator, or nothing outside the sale phase.
    using OperatorSource = std::function<std::optional<storage::Acknowledger>()>;

    RejectionsDialogModel(RejectionsModel& list, Outbox& outbox, SyncEngine& engine,
                          OperatorSource currentOperator, QObject* parent = nullptr);

    QVariantList waiting() const;
    QVariantList seen() const;
    bool hasSeen() const;
    bool canAcknowledge() const;
    bool canAcknowledgeAll() const;
    QString filter() const;
    void setFilter(const QString& name);

    Q_INVOKABLE void acknowledge(const QString& id);
    // "Ciente de todas": every refusal still waiting.
    Q_INVOKABLE void acknowledgeAll();
    QStringList waitingIds() const;
    // Records the acknowledgement, counts again and reloads the list; a failure is logged and
    // the events keep waiting.
    QCoro::Task<> acknowledgeIds(QStringList ids);

    // The store's time zone, in which acknowledgement times are shown (as on the top bar's clock).
    void setTimeZone(const QString& timeZone);

    // Tells the dialog that the operator may have changed.
    void operatorChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    QList<OutboxEvent> waitingEvents() const;

    RejectionsModel& m_list;
    Outbox& m_outbox;
    SyncEngine& m_engine;
    OperatorSource m_operator;
    SeenFilter m_filter = SeenFilter::All;
    QString m_timeZone;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::sync
