#include "CashDesk.h"

#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

namespace trelva::cash {

CashDesk::CashDesk(Services services, Terminal terminal, QObject* parent)
    : QObject(parent), m_services(services), m_terminal(std::move(terminal)) {
    connect(&m_services.sync, &sync::SyncEngine::snapshotChanged, this,
            &CashDesk::pendingCountChanged);
}

qint64 CashDesk::withdrawalAlertCents() const {
    return m_services.settings.values().cash.withdrawalAlertCents;
}

qint64 CashDesk::maxCountDifferenceCents() const {
    return m_services.settings.values().cash.maxCountDifferenceCents;
}

int CashDesk::pendingCount() const {
    return m_services.sync.snapshot().pending;
}

void CashDesk::setSession(std::optional<CashSession> session) {
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void CashDesk::beginWrite() {
    if (++m_writes == 1) {
        Q_EMIT busyChanged();
    }
}

void CashDesk::endWrite() {
    if (m_writes > 0 && --m_writes == 0) {
        Q_EMIT busyChanged();
    }
}

}  // namespace trelva::cash
