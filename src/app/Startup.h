#pragma once

#include <qcorotask.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QTextStream;

namespace trelva::core {
class Logger;
}

namespace trelva::app {

class AppShellModel;
struct Application;

// The two steps of a start that depend on the host, given by main() (tests replace them).
struct StartupSteps {
    // Whether the OS credential vault answers.
    std::function<QCoro::Task<bool>()> probeVault;
    // The services and the phase machine, for the vault's verdict; throws
    // UnsupportedEnvironmentError where the terminal may not run.
    std::function<Application(bool vaultAnswers)> compose;
};

// Probes the vault, composes the application into `application`, attaches the shell to its
// phase machine and boots it. Never fails and never leaves the shell on the booting screen: a
// refused environment shows the unsupported screen; any other failure to build the application
// is logged with its reason and shows the start-failure screen. A probe that fails counts as a
// vault that does not answer.
QCoro::Task<> startApplication(AppShellModel& shell, std::unique_ptr<Application>& application,
                               StartupSteps steps, std::shared_ptr<core::Logger> logger);

// The file named by `option FILE` (or `option=FILE`) among the program's arguments; an empty
// text when the option has no file, none when it is absent.
std::optional<QString> fileArgument(const QStringList& arguments, const QString& option);
inline std::optional<QString> supportReportArgument(const QStringList& arguments) {
    return fileArgument(arguments, QStringLiteral("--support-report"));
}
inline std::optional<QString> exportEarlierEventsArgument(const QStringList& arguments) {
    return fileArgument(arguments, QStringLiteral("--export-earlier-events"));
}

// The `--support-report FILE` run: composes the terminal as a start would (without booting it
// or opening a window), writes the support report to path and gives the exit code: 0 written,
// 1 not (the reason logged), 2 no file named.
QCoro::Task<int> runSupportReportCommand(StartupSteps steps, QString path,
                                         std::shared_ptr<core::Logger> logger);

// The `--export-earlier-events FILE` run: composes the terminal as the report's run does and
// writes the pending events of earlier pairings of this till to path
// (sync::exportEarlierPairings: kept in the outbox, marked exported), tells the outcome on out
// and gives the exit code: 0 written, 1 not (the reason logged and told), 2 no file named.
QCoro::Task<int> runExportEarlierEventsCommand(StartupSteps steps, QString path,
                                               std::shared_ptr<core::Logger> logger,
                                               QTextStream& out);

}  // namespace trelva::app
