/*
 * Turns the sync engine's status into the short texts of the status bar. Signals from the engine
 * and the network monitor, and a change of the cash session, all lead to follow(), which passes
 * the engine's current snapshot to show(). There syncBarTexts() builds a complete new set, which
 * replaces the stored one only if it differs. Since each set starts out empty, a text whose
 * condition has ended disappears without being cleared.
 */
#include "sync/SyncStatusBarModel.h"

#include <QDateTime>
#include <QLocale>

#include "sync/RejectionTexts.h"

namespace trelva::sync {

SyncBarTexts syncBarTexts(const SyncStatus& status, bool running,
                          const core::MessageCatalog& messages, bool sessionWanted) {
    if (!running) {
        return {};
    }
    const QString state = status.syncing
                              ? messages.text(QStringLiteral("pdv:status.syncing"))
                              : messages.text(QStringLiteral("common:status.pendingSync"),
                                              {{QStringLiteral("count"), status.pending}});
    SyncBarTexts texts;
    texts.label =
        messages.text(QStringLiteral("pdv:status.syncLabel")) + QStringLiteral(": ") + state;
    // One slot serves three causes, so their order is their priority: an expired session hides a
    // server pause that is also set. A missing session that nobody wants yet falls through to the
    // pause.
    if (status.session == identity::TokenState::Expired) {
        texts.paused = messages.text(QStringLiteral("pdv:status.sessionPaused"));
    } else if (status.session == identity::TokenState::None && sessionWanted) {
        texts.paused = messages.text(QStringLiteral("pdv:status.sessionWaiting"));
    } else if (status.pausedUntil) {
        // The time is local and cut to the minute: a pause until 14:05:50 reads 14:05.
        const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
        const QString time = brazil.toString(
            QDateTime::fromMSecsSinceEpoch(*status.pausedUntil).time(), QStringLiteral("HH:mm"));
        texts.paused = messages.text(QStringLiteral("pdv:status.serverPaused"),
                                     {{QStringLiteral("time"), time}});
    }
    if (status.earlierPairings > 0) {
        texts.earlierPairing = messages.text(QStringLiteral("pdv:status.earlierPairing"),
                                             {{QStringLiteral("count"), status.earlierPairings}});
    }
    // The text counts all the stuck events but describes only the first, and front() needs a list
    // that is not empty.
    if (!status.stuck.isEmpty()) {
        texts.stuck = messages.text(
            QStringLiteral("pdv:status.stuck"),
            {{QStringLiteral("count"), static_cast<int>(status.stuck.size())},
             {QStringLiteral("what"), rejectionWhat(status.stuck.front(), messages)}});
    }
    // Presence decides, not the value: a catch-up with 0 changes so far still gets its text.
    if (status.catchUpChanges) {
        // The count picks the plural form; the text shows it grouped as in pt-BR ("12.400").
        const QString changes = QLocale(QLocale::Portuguese, QLocale::Brazil)
                                    .toString(static_cast<qlonglong>(*status.catchUpChanges));
        texts.catchUp = messages.text(QStringLiteral("pdv:status.catalogCatchUp"),
                                      {{QStringLiteral("count"), *status.catchUpChanges},
                                       {QStringLiteral("changes"), changes}});
    }
    return texts;
}

SyncStatusBarModel::SyncStatusBarModel(SyncEngine& engine, server::NetworkMonitor* network,
                                       QObject* parent)
    : QObject(parent), m_engine(&engine), m_network(network) {
    // Without a monitor the server counts as out of reach, so show() never asks for the
    // waiting-for-session text.
    if (network) {
        connect(network, &server::NetworkMonitor::snapshotChanged, this,
                &SyncStatusBarModel::follow, Qt::DirectConnection);
    }
    connect(&engine, &SyncEngine::snapshotChanged, this, &SyncStatusBarModel::follow,
            Qt::DirectConnection);
    connect(&engine, &SyncEngine::runningChanged, this, &SyncStatusBarModel::follow,
            Qt::DirectConnection);
    // Fills the texts at once, as the engine may already be running and send no signal for a
    // while.
    follow();
}

void SyncStatusBarModel::follow() {
    if (m_engine) {
        show(m_engine->snapshot(), m_engine->running());
    }
}

void SyncStatusBarModel::setCashSessionOpen(bool open) {
    if (open != m_cashSessionOpen) {
        m_cashSessionOpen = open;
        follow();
    }
}

void SyncStatusBarModel::show(const SyncStatus& status, bool running) {
    const bool reachable = m_network && m_network->snapshot().cloudReachable;
    auto texts = syncBarTexts(status, running, m_messages, m_cashSessionOpen && reachable);
    // The new texts are stored before the signal, so that a slot reading the properties gets the
    // new values.
    if (texts != m_texts) {
        m_texts = std::move(texts);
        Q_EMIT changed();
    }
}

}  // namespace trelva::sync
