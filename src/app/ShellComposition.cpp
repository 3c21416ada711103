/*
 * Connects the shell to the application's services. composeShell hands over plain pointers to what
 * the shell follows, and two builders to call later: frame for the status bar's models and
 * workspace for one login's sale. The builders look the services up when they run, not when they
 * are made, and each call creates new objects for the given parent.
 */
#include "ShellComposition.h"

#include <QPointer>
#include <QStandardPaths>

#include "AppServices.h"
#include "AppStateMachine.h"
#include "SupportReportDesk.h"
#include "TerminalAccess.h"
#include "devices/SerialCheckoutScale.h"
#include "fiscal/ContingencyDeadlineModel.h"
#include "sync/AgingBadgeModel.h"
#include "sync/RejectionsModel.h"
#include "sync/SyncStatusBarModel.h"

namespace trelva::app {

ShellComposition composeShell(Application& application) {
    AppServices& services = *application.services;
    // A QPointer turns null when the machine is destroyed. The workspace's callback tests it, so a
    // late request to switch operator does nothing.
    QPointer<AppStateMachine> machine = application.model.get();
    ShellComposition shell;
    shell.machine = application.model.get();
    shell.access = application.access.get();
    shell.server = services.server.get();
    shell.network = services.platform.network.get();
    shell.settings = services.settings.get();
    // Capturing the local reference binds the builder to the AppServices object itself, so it
    // stays usable after composeShell returns, but only while the application's services exist.
    shell.frame = [&services](QObject* parent, AcknowledgerSource acknowledger) {
        FrameModels models;
        models.sync =
            new sync::SyncStatusBarModel(*services.sync, services.platform.network.get(), parent);
        models.aging = new sync::AgingBadgeModel({.outbox = *services.outbox,
                                                  .engine = *services.sync,
                                                  .timers = *services.timers,
                                                  .logger = *services.logger},
                                                 parent);
        models.contingency = new fiscal::ContingencyDeadlineModel({.fiscal = *services.fiscal,
                                                                   .clock = *services.clock,
                                                                   .timers = *services.timers,
                                                                   .logger = *services.logger},
                                                                  parent);
        models.rejections = new sync::RejectionsModel(
            {.outbox = *services.outbox, .engine = *services.sync, .logger = *services.logger},
            parent);
        // Built after rejections because it takes that same model. The acknowledger is moved in,
        // as no other model here needs it.
        models.rejectionsDialog = new sync::RejectionsDialogModel(
            *models.rejections, *services.outbox, *services.sync, std::move(acknowledger), parent);
        // Sources and folder are resolved when the frame is built. runSupportReportCommand draws
        // on the same supportReportSources.
        models.supportReport = new SupportReportDesk(
            supportReportSources(services),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), parent);
        return models;
    };
    shell.workspace = [&services, machine](sales::SaleWorkspace::Login login, QObject* parent) {
        // The members up to logger are dereferenced and so must exist. printer, scale, drawer and
        // cashReports go as raw pointers, so a null one reaches the workspace as null.
        return new sales::SaleWorkspace(
            {.cash = *services.cash,
             .settings = *services.settings,
             .sync = *services.sync,
             .catalog = *services.catalog,
             .sales = *services.sales,
             .fiscal = *services.fiscal,
             .network = *services.platform.network,
             .cardTerminal = *services.cardTerminal,
             .pixProvider = *services.pixProvider,
             .clock = *services.clock,
             .timers = *services.timers,
             .logger = *services.logger,
             .printer = services.printer.get(),
             .scaleLabels = services.scaleLabels,
             .scale = services.scale.get(),
             .drawer = services.drawer.get(),
             .cashReports = services.cashReports.get()},
            std::move(login),
            [machine] {
                if (machine) {
                    machine->switchOperator();
                }
            },
            parent);
    };
    return shell;
}

}  // namespace trelva::app
