#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "cash/CashSession.h"

namespace trelva::sync {
class SettingsStore;
class SyncEngine;
}  // namespace trelva::sync

namespace trelva::cash {

class CashSessionService;

// What the cash screens work with: the cash service, this terminal and the logged-in operator,
// the store's cash limits, the live count of records still to send, and the terminal's open
// session as the screens last saw it. The sale workspace builds one per logged-in operator and
// hands it to the opening screen, the movement dialog and the closing flow.
class CashDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sale workspace")

    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)

public:
    struct Services {
        CashSessionService& cash;
        sync::SettingsStore& settings;
        sync::SyncEngine& sync;
    };
    struct Terminal {
        QString deviceId;
        QString terminalName;
        QString timeZone;  // IANA name; empty for the system's
        CashOperator cashOperator;
    };

    CashDesk(Services services, Terminal terminal, QObject* parent = nullptr);

    CashSessionService& cash() const { return m_services.cash; }
    const Terminal& terminal() const { return m_terminal; }
    qint64 withdrawalAlertCents() const;
    qint64 maxCountDifferenceCents() const;
    // Business records still waiting for the server.
    int pendingCount() const;

    const std::optional<CashSession>& session() const { return m_session; }
    bool hasSession() const { return m_session.has_value(); }
    void setSession(std::optional<CashSession> session);

Q_SIGNALS:
    void sessionChanged();
    void pendingCountChanged();

private:
    Services m_services;
    Terminal m_terminal;
    std::optional<CashSession> m_session;
};

}  // namespace trelva::cash
