#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/Lifetime.h"
#include "core/Logger.h"
#include "core/MessageCatalog.h"
#include "core/SingleFlight.h"
#include "core/Timers.h"
#include "sync/Outbox.h"
#include "sync/SyncEngine.h"

namespace trelva::sync {

// The status bar's warning that business records have waited long enough to put a fiscal
// deadline at risk. Watches one terminal's outbox: at once, every minute, and whenever the
// sync status's pending count or syncing flag changes. Independent of the engine running, so
// it also warns on the login screen about records left by an earlier shift.
class AgingBadgeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    // The warning; empty while nothing is aging.
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    static constexpr qint64 kPollIntervalMs = 60'000;

    struct Services {
        Outbox& outbox;
        SyncEngine& engine;
        core::Timers& timers;
        core::Logger& logger;
    };

    explicit AgingBadgeModel(Services services, QObject* parent = nullptr);
    ~AgingBadgeModel() override;

    // Starts watching this terminal (checking at once); an empty id stops the poll and hides
    // the warning.
    void watch(const QString& deviceId);
    QString deviceId() const { return m_deviceId; }

    bool aging() const { return m_aging; }
    QString text() const;
    // Shows this answer without reading the outbox (screen captures).
    void show(bool aging);

    // Settles once the checks under way have ended.
    QCoro::Task<> whenIdle();

Q_SIGNALS:
    void changed();

private:
    void requestCheck();
    QCoro::Task<> checkLoop();
    QCoro::Task<> checkOnce();
    void arm();
    void disarm();
    void onSyncStatus();

    Services m_services;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QString m_deviceId;
    bool m_aging = false;
    bool m_recheck = false;
    int m_lastPending;
    bool m_lastSyncing;
    std::optional<core::Timers::TimerId> m_timer;
    core::SingleFlight<void> m_checks;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::sync
