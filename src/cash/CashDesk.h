#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "cash/CashSession.h"

namespace trelva::core {
class Logger;
}
namespace trelva::sync {
class SettingsStore;
class SyncEngine;
}  // namespace trelva::sync

namespace trelva::cash {

class CashSessionService;

// What the cash screens work with: the cash service, this terminal and the logged-in operator,
// the store's cash limits, the live count of records still to send, and the terminal's open
// session as the screens last saw it. The sale workspace builds one per logged-in operator and
// hands it to the opening screen, the movement dialog and the closing flow, which log their
// failures to its logger and mark it busy while they write a cash step.
class CashDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sale workspace")

    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    // A cash step (opening, movement, closing) is being written.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    struct Services {
        CashSessionService& cash;
        sync::SettingsStore& settings;
        sync::SyncEngine& sync;
        core::Logger& logger;
    };
    struct Terminal {
        QString deviceId;
        QString terminalName;
        QString timeZone;  // IANA name; empty for the system's
        CashOperator cashOperator;
    };

    CashDesk(Services services, Terminal terminal, QObject* parent = nullptr);

    CashSessionService& cash() const { return m_services.cash; }
    core::Logger& logger() const { return m_services.logger; }
    const Terminal& terminal() const { return m_terminal; }
    qint64 withdrawalAlertCents() const;
    qint64 maxCountDifferenceCents() const;
    // Business records still waiting for the server.
    int pendingCount() const;

    const std::optional<CashSession>& session() const { return m_session; }
    bool hasSession() const { return m_session.has_value(); }
    void setSession(std::optional<CashSession> session);

    bool busy() const { return m_writes > 0; }
    // Around each cash step a screen writes; every begin has its end, also after a failure.
    void beginWrite();
    void endWrite();

Q_SIGNALS:
    void sessionChanged();
    void pendingCountChanged();
    void busyChanged();

private:
    Services m_services;
    Terminal m_terminal;
    std::optional<CashSession> m_session;
    int m_writes = 0;
};

}  // namespace trelva::cash
