#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "sales/SaleWorkspace.h"
#include "storage/LocalDatabase.h"

namespace trelva::fiscal {
class ContingencyDeadlineModel;
}
namespace trelva::identity {
class AccessGateway;
}
namespace trelva::server {
class NetworkMonitor;
class ServerAddress;
}  // namespace trelva::server
namespace trelva::sync {
class AgingBadgeModel;
class RejectionsDialogModel;
class RejectionsModel;
class SettingsStore;
class SyncStatusBarModel;
}  // namespace trelva::sync

namespace trelva::app {

class AppStateMachine;
class SupportReportDesk;
struct Application;

// The frame's models, built once when the shell attaches, children of the shell.
struct FrameModels {
    sync::SyncStatusBarModel* sync = nullptr;
    sync::AgingBadgeModel* aging = nullptr;
    fiscal::ContingencyDeadlineModel* contingency = nullptr;
    sync::RejectionsModel* rejections = nullptr;
    sync::RejectionsDialogModel* rejectionsDialog = nullptr;
    SupportReportDesk* supportReport = nullptr;
};

// Who acknowledges refused records: the logged-in operator, or none outside the sale phase.
using AcknowledgerSource = std::function<std::optional<storage::Acknowledger>()>;

// What the shell model follows and builds: the phase and the facts the frame shows, and one
// builder for each phase's models, made by composeShell over the narrow interfaces those models
// take. The shell itself never holds the service set.
struct ShellComposition {
    // The phase and its changes.
    AppStateMachine* machine = nullptr;
    // What the pairing, login and approval screens act through.
    identity::AccessGateway* access = nullptr;
    // The server address, the network's state and the store's settings, shown by the frame.
    const server::ServerAddress* server = nullptr;
    const server::NetworkMonitor* network = nullptr;
    const sync::SettingsStore* settings = nullptr;
    // The status bar's models and the support-report desk, children of parent.
    std::function<FrameModels(QObject* parent, AcknowledgerSource acknowledger)> frame;
    // The sale phase's workspace for one login, child of parent.
    std::function<sales::SaleWorkspace*(sales::SaleWorkspace::Login login, QObject* parent)>
        workspace;
};

// The shell's part of the composition, over the application's services and phase machine
// (which outlive everything the builders make).
ShellComposition composeShell(Application& application);

}  // namespace trelva::app
