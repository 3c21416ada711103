#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <optional>

#include "cash/CashReport.h"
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
class CashDrawer;
class CashReportPrinter;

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
    // A printer is configured: the shift's reports can be printed.
    Q_PROPERTY(bool canPrintReports READ canPrintReports CONSTANT)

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

    // The drawer on the printer's port and the printer for the shift's reports; each absent
    // when the terminal has none.
    struct Devices {
        CashDrawer* drawer = nullptr;
        CashReportPrinter* reports = nullptr;
    };

    CashDesk(Services services, Terminal terminal, QObject* parent = nullptr);

    void setDevices(Devices devices) { m_devices = devices; }
    // The store's name, at the top of the shift's reports.
    void setStoreName(const QString& name) { m_storeName = name; }
    bool canPrintReports() const { return m_devices.reports != nullptr; }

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

    // Kicks the drawer open, when there is one, without waiting for it: a printer that does not
    // answer gives its usual notice through drawerFailed and holds up nothing.
    void openDrawer();
    // A report's print: the notice for its outcome (sent, the printer's failure, or figures
    // that could not be read).
    struct PrintOutcome {
        QString notice;
        bool failed = false;
    };
    // Prints the report of the desk's session. closeApproverName: who approved the closing's
    // differences, empty when nobody had to.
    QCoro::Task<PrintOutcome> printReport(CashReportKind kind, QString closeApproverName = {});
    // The partial reading ("leitura parcial") of the open session, printed; its notice comes
    // through partialReadingPrinted. Nothing without a printer or an open session.
    Q_INVOKABLE void printPartialReading();

Q_SIGNALS:
    void sessionChanged();
    void pendingCountChanged();
    void busyChanged();
    // The drawer could not be kicked: the printer's failure text.
    void drawerFailed(const QString& notice);
    void partialReadingPrinted(const QString& notice, bool failed);

private:
    Services m_services;
    Terminal m_terminal;
    std::optional<CashSession> m_session;
    Devices m_devices;
    QString m_storeName;
    int m_writes = 0;
};

}  // namespace trelva::cash
