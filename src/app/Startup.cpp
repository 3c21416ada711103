/*
 * Runs the asynchronous start of the terminal and two command-line runs that end with an exit
 * code. Each probes the vault first and composes the services with the answer. The commands use
 * composeForCommand, work on the stored data and drop the services when they finish, while
 * startApplication leaves them with its caller, attaches the shell and boots the phase machine. A
 * failed composition becomes an exit code or a shell state instead of an escaping exception.
 */
#include "Startup.h"

#include <QTextStream>
#include <exception>
#include <expected>
#include <optional>

#include "AppServices.h"
#include "AppShellModel.h"
#include "AppStateMachine.h"
#include "PlatformServices.h"
#include "ShellComposition.h"
#include "SupportReport.h"
#include "TerminalAccess.h"
#include "core/Logger.h"
#include "core/MessageCatalog.h"
#include "identity/DeviceRecord.h"
#include "identity/DeviceStore.h"
#include "server/NetworkMonitor.h"
#include "server/ServerAddress.h"
#include "sync/EarlierPairingExport.h"

namespace trelva::app {

namespace {

// The reason of a failure for the log; anything that is not a std::exception still gets one.
QJsonObject failureReason(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return core::reasonContext(error);
    } catch (...) {
        return QJsonObject{{QStringLiteral("reason"), QStringLiteral("erro desconhecido")}};
    }
}

// Whether the vault answers; a probe that fails is logged and counts as no.
QCoro::Task<bool> probeVault(StartupSteps steps, std::shared_ptr<core::Logger> logger) {
    std::exception_ptr probeFailure;
    try {
        // Both the call and the await sit in the try, so a probe that throws before returning its
        // task is handled like one that fails later.
        auto probing = steps.probeVault();
        co_return co_await probing;
    } catch (...) {
        probeFailure = std::current_exception();
    }
    logger->warn(QStringLiteral("o cofre do sistema não respondeu à verificação"),
                 failureReason(probeFailure));
    co_return false;
}

// The services as a start composes them, for a run that only reads or writes the stored data
// and ends: none when they could not be built (logged with failureMessage and the reason).
QCoro::Task<std::unique_ptr<Application>> composeForCommand(StartupSteps steps,
                                                            std::shared_ptr<core::Logger> logger,
                                                            QString failureMessage) {
    const bool vaultAnswers = co_await probeVault(steps, logger);
    std::unique_ptr<Application> application;
    std::exception_ptr composeFailure;
    try {
        // An unsupported environment gets no special case here, unlike in startApplication: it is
        // logged and gives a null result like other failures.
        application = std::make_unique<Application>(steps.compose(vaultAnswers));
    } catch (...) {
        composeFailure = std::current_exception();
    }
    if (composeFailure) {
        logger->error(failureMessage, failureReason(composeFailure));
    }
    co_return std::move(application);
}

}  // namespace

std::optional<QString> fileArgument(const QStringList& arguments, const QString& option) {
    // Starts at 1 to pass over the program's name. For the option --out, both "--out a.txt" and
    // "--out=a.txt" give a.txt, the second by dropping 5 + 1 characters; "--output" does not
    // match. The first match wins. A final --out with nothing after it gives an empty string,
    // which the commands answer with exit code 2, while nullopt means the option is absent.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == option) {
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        }
        if (arguments[i].startsWith(option + QLatin1Char('='))) {
            return arguments[i].mid(option.size() + 1);
        }
    }
    return std::nullopt;
}

QCoro::Task<int> runSupportReportCommand(StartupSteps steps, QString path,
                                         std::shared_ptr<core::Logger> logger) {
    // Checked before composing, so a missing path ends the run without touching the vault or the
    // stored data.
    if (path.isEmpty()) {
        logger->error(QStringLiteral("informe o arquivo do relatório de suporte"));
        co_return 2;
    }
    const auto application = co_await composeForCommand(
        steps, logger, QStringLiteral("falha ao gerar o relatório de suporte"));
    if (!application) {
        co_return 1;
    }
    // As a start would see it: the address the pairing stored, the network just checked.
    auto& services = *application->services;
    co_await server::restoreServerAddress(*services.platform.db, *services.server, *logger);
    // The monitor reads the base address at each probe, so the check comes after the stored
    // address is restored.
    co_await services.platform.network->checkNow();
    const auto written = co_await writeSupportReport(supportReportSources(services), path);
    if (!written) {
        logger->error(QStringLiteral("falha ao gravar o relatório de suporte"),
                      QJsonObject{{QStringLiteral("reason"), written.error()}});
        co_return 1;
    }
    co_return 0;
}

// Exit codes as in runSupportReportCommand: 2 without a path, 1 on failure, 0 when done. out is
// held by reference across suspensions, so it must outlive the task; the other parameters are held
// by value.
QCoro::Task<int> runExportEarlierEventsCommand(StartupSteps steps, QString path,
                                               std::shared_ptr<core::Logger> logger,
                                               QTextStream& out) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    const QString failed =
        QStringLiteral("falha ao exportar os registros de pareamentos anteriores");
    if (path.isEmpty()) {
        out << messages.text(QStringLiteral("pdv:earlierEvents.command.noFile")) << Qt::endl;
        co_return 2;
    }
    const auto application = co_await composeForCommand(steps, logger, failed);
    if (!application) {
        out << messages.text(QStringLiteral("pdv:earlierEvents.command.notStarted")) << Qt::endl;
        co_return 1;
    }
    auto& services = *application->services;
    std::expected<int, QString> exported;
    try {
        // The current pairing's events are not the export's: a device record that cannot be
        // read ends the run rather than taking every terminal id for an earlier one.
        const auto device = co_await services.devices->load();
        // With no device record the id is empty and the export still runs. An exception from load
        // skips the export and becomes the failure reason below.
        const QString deviceId = device ? device->deviceId : QString();
        exported =
            co_await sync::exportEarlierPairings(*services.outbox, deviceId, path, *services.clock);
    } catch (const std::exception& error) {
        exported = std::unexpected(QString::fromUtf8(error.what()));
    }
    if (!exported) {
        logger->error(failed, QJsonObject{{QStringLiteral("reason"), exported.error()},
                                          {QStringLiteral("file"), path}});
        out << messages.text(
                   QStringLiteral("pdv:earlierEvents.command.failed"),
                   {{QStringLiteral("file"), path}, {QStringLiteral("reason"), exported.error()}})
            << Qt::endl;
        co_return 1;
    }
    // Kept in the log (and so in later support reports): the warning ended with this export.
    logger->warn(QStringLiteral("registros de pareamentos anteriores exportados"),
                 QJsonObject{{QStringLiteral("count"), *exported}, {QStringLiteral("file"), path}});
    // An export that finds nothing is a success with its own message, and the run still ends with
    // 0.
    out << messages.text(*exported == 0 ? QStringLiteral("pdv:earlierEvents.command.none")
                                        : QStringLiteral("pdv:earlierEvents.command.exported"),
                         {{QStringLiteral("count"), *exported}, {QStringLiteral("file"), path}})
        << Qt::endl;
    co_return 0;
}

// The caller owns application and must keep it and shell alive until the task ends. When composing
// throws, application is left as it was and the shell is marked instead of attached.
QCoro::Task<> startApplication(AppShellModel& shell, std::unique_ptr<Application>& application,
                               StartupSteps steps, std::shared_ptr<core::Logger> logger) {
    const bool vaultAnswers = co_await probeVault(steps, logger);

    std::exception_ptr composeFailure;
    try {
        application = std::make_unique<Application>(steps.compose(vaultAnswers));
    } catch (const UnsupportedEnvironmentError&) {
        shell.markUnsupported();
        co_return;
    } catch (...) {
        composeFailure = std::current_exception();
    }
    if (composeFailure) {
        logger->error(QStringLiteral("falha ao iniciar o caixa"), failureReason(composeFailure));
        shell.markStartFailed();
        co_return;
    }
    // Attached before boot, so that the shell already has the machine when boot runs. The
    // composition refers into *application, which is why the result is stored with the caller
    // first.
    shell.attach(composeShell(*application));
    co_await application->model->boot();
}

}  // namespace trelva::app
