#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "AppStateMachine.h"
#include "ShellComposition.h"
#include "SupportReportDesk.h"
#include "fiscal/ContingencyDeadlineModel.h"
#include "identity/AccessGateway.h"
#include "sales/SaleWorkspace.h"
#include "sync/AgingBadgeModel.h"
#include "sync/RejectionsModel.h"
#include "sync/SyncStatusBarModel.h"
#include "ui/FunctionKeyDispatcher.h"

namespace trelva::app {

// What the application root and the frame show: the phase, the environment verdict, and the
// status-bar facts. The root QML object gets it as its "shell" property. It builds each phase's
// models through the ShellComposition it is attached to, never from the services themselves.
class AppShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    // The phase as the root switches on it (AppShellModel.Login...): a misspelt one fails in
    // the QML tools instead of showing nothing.
    enum class Phase { Booting, Unpaired, Login, Sale };
    Q_ENUM(Phase)

private:
    Q_PROPERTY(trelva::app::AppShellModel::Phase phase READ phaseValue NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool unsupported READ unsupported NOTIFY changed)
    Q_PROPERTY(bool startFailed READ startFailed NOTIFY changed)
    Q_PROPERTY(bool mock READ mock CONSTANT)
    Q_PROPERTY(QString serverHost READ serverHost NOTIFY changed)
    Q_PROPERTY(QString networkStatus READ networkStatus NOTIFY changed)
    // "store · terminal" while the phase carries a device record, else empty.
    Q_PROPERTY(QString contextText READ contextText NOTIFY changed)
    // The logged-in operator's name, in the sale phase.
    Q_PROPERTY(QString operatorName READ operatorName NOTIFY changed)
    // The store's IANA time zone for the top-bar clock, in the sale phase.
    Q_PROPERTY(QString timeZone READ timeZone NOTIFY changed)
    // What the pairing, login and approval screens act through.
    Q_PROPERTY(trelva::identity::AccessGateway* access READ access NOTIFY changed)
    // The status bar's synchronisation items (null until attached).
    Q_PROPERTY(trelva::sync::SyncStatusBarModel* sync READ sync NOTIFY changed)
    // The warning about records waiting too long (null until attached).
    Q_PROPERTY(trelva::sync::AgingBadgeModel* aging READ aging NOTIFY changed)
    // The countdown of the notes waiting in contingency (null until attached).
    Q_PROPERTY(
        trelva::fiscal::ContingencyDeadlineModel* contingency READ contingency NOTIFY changed)
    // The refused records: the badge, and the dialog it opens (null until attached).
    Q_PROPERTY(trelva::sync::RejectionsModel* rejections READ rejections NOTIFY changed)
    Q_PROPERTY(
        trelva::sync::RejectionsDialogModel* rejectionsDialog READ rejectionsDialog NOTIFY changed)
    // Writes the support report into the user's documents folder (null until attached).
    Q_PROPERTY(trelva::app::SupportReportDesk* supportReport READ supportReport NOTIFY changed)
    // The sale phase's workspace; null outside the sale phase.
    Q_PROPERTY(trelva::sales::SaleWorkspace* workspace READ workspace NOTIFY workspaceChanged)
    // The application's FunctionKeyDispatcher, for FunctionKeyScope (null when there is none).
    Q_PROPERTY(QObject* functionKeys READ functionKeys CONSTANT)

public:
    AppShellModel(bool mock, QString serverUrl, ui::FunctionKeyDispatcher* functionKeys = nullptr,
                  QObject* parent = nullptr);

    // Follows the machine's phase, the server address and the network monitor from now on,
    // builds the frame's models, and hands access to the screens that log in.
    void attach(ShellComposition composition);
    // Shows only the unsupported-environment screen, for good.
    void markUnsupported();
    // The application could not be built: shows only the start-failure screen, for good.
    void markStartFailed();

    Phase phaseValue() const;
    // The phase's name ("booting", "unpaired", "login", "sale"), as the log writes it.
    QString phase() const;
    QString notice() const;
    bool unsupported() const { return m_unsupported; }
    bool startFailed() const { return m_startFailed; }
    bool mock() const { return m_mock; }
    QString serverHost() const;
    QString networkStatus() const;
    QString contextText() const;
    QString operatorName() const;
    QString timeZone() const;
    identity::AccessGateway* access() const { return m_access; }
    sync::SyncStatusBarModel* sync() const { return m_sync; }
    sync::AgingBadgeModel* aging() const { return m_aging; }
    fiscal::ContingencyDeadlineModel* contingency() const { return m_contingency; }
    sync::RejectionsModel* rejections() const { return m_rejections; }
    sync::RejectionsDialogModel* rejectionsDialog() const { return m_rejectionsDialog; }
    QObject* functionKeys() const;
    SupportReportDesk* supportReport() const { return m_supportReport; }
    sales::SaleWorkspace* workspace() const { return m_workspace; }

Q_SIGNALS:
    void changed();
    void workspaceChanged();

private:
    // A new login gets a new workspace; leaving the sale phase drops it.
    void followSalePhase();
    // In the sale phase: the store as the settings know it, else as the login returned it.
    std::optional<domain::StoreInfo> saleStore() const;
    // The paired terminal whose outbox the status bar watches: on the login and sale screens.
    QString watchedDevice() const;
    // The logged-in operator, who acknowledges refusals; none outside the sale phase.
    std::optional<storage::Acknowledger> acknowledger() const;

    ShellComposition m_composition;
    QPointer<AppStateMachine> m_machine;
    QPointer<identity::AccessGateway> m_access;
    QPointer<sync::SyncStatusBarModel> m_sync;
    QPointer<sync::AgingBadgeModel> m_aging;
    QPointer<fiscal::ContingencyDeadlineModel> m_contingency;
    QPointer<sync::RejectionsModel> m_rejections;
    QPointer<sync::RejectionsDialogModel> m_rejectionsDialog;
    QPointer<SupportReportDesk> m_supportReport;
    QPointer<ui::FunctionKeyDispatcher> m_functionKeys;
    QPointer<sales::SaleWorkspace> m_workspace;
    std::shared_ptr<const AppPhase> m_salePhase;
    bool m_mock;
    bool m_unsupported = false;
    bool m_startFailed = false;
    QString m_serverHost;
};

// The server address as the status bar shows it: without http:// or https://.
QString displayHost(const QString& url);

}  // namespace trelva::app
