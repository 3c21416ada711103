#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "app/AppServices.h"
#include "app/AppShellModel.h"
#include "app/AppStateMachine.h"
#include "app/BuildConfig.h"
#include "app/FaviconPainter.h"
#include "app/KeyScript.h"
#include "app/QuickSetup.h"
#include "app/Startup.h"
#include "core/Logger.h"
#include "core/Memory.h"
#include "core/PostedWork.h"
#include "devices/PrinterSettings.h"
#include "devices/ScaleLabelSettings.h"
#include "devices/ScaleSettings.h"
#include "platform/KeychainVaultCommands.h"
#include "platform/VaultProbe.h"
#include "server/ServerAddress.h"
#include "ui/FunctionKeyDispatcher.h"

Q_IMPORT_QML_PLUGIN(Trelva_PdvPlugin)

namespace {

using namespace trelva;

// What the device settings say of weighed goods, read once.
struct ScaleSettings {
    std::expected<std::optional<sales::ScaleLabelLayout>, devices::ScaleLabelSettingsError> labels;
    std::expected<std::optional<devices::ScaleConfig>, devices::ScaleSettingsError> scale;
};

// The host's part of a start: the OS vault it probes and the platform it composes over.
// scales: the labels' layout and the checkout scale read from the device settings; one that
// does not read fails the start.
app::StartupSteps startupSteps(platform::VaultCommands& vault, std::shared_ptr<core::Logger> logger,
                               ScaleSettings scales) {
    return {
        .probeVault = [&vault] { return platform::isVaultAvailable(vault); },
        .compose =
            [&vault, logger, scales](bool vaultAnswers) {
                const QString devicesPath = devices::printerSettingsPath(
                    QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
                if (!scales.labels) {
                    throw devices::ScaleLabelSettingsUnreadable(devicesPath, scales.labels.error());
                }
                if (!scales.scale) {
                    throw devices::ScaleSettingsUnreadable(devicesPath, scales.scale.error());
                }
                const auto config = app::BuildConfig::fromBuild();
                // The monitor and the API client always reach the current server address.
                auto address = std::make_shared<server::ServerAddress>(config.apiUrl);
                app::ComposeOptions options;
                options.platform =
                    app::createPlatformServices({.production = config.production,
                                                 .desktop = vaultAnswers,
                                                 .vault = &vault,
                                                 .logger = logger,
                                                 .apiUrl = [address] { return address->url(); },
                                                 .hubUrl = config.hubUrl});
                options.server = address;
                options.logger = logger;
                options.printer = devices::loadPrinterConfig(devicesPath);
                options.scaleLabels = *scales.labels;
                options.scale = *scales.scale;
                return app::createApplication(std::move(options));
            },
    };
}

// A run of one command (`--support-report FILE`, `--export-earlier-events FILE`): the program
// ends with the command's exit code.
QCoro::Task<> runCommandAndQuit(QCoro::Task<int> command) {
    const int code = co_await std::move(command);
    // Queued, so that it reaches the event loop even if the run settled before it started.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
    core::keepLargeBlocksMapped();
    QGuiApplication qtApp(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Trelva"));
    QGuiApplication::setApplicationName(QStringLiteral("TrelvaPdv"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TRELVA_APP_VERSION));
    QGuiApplication::setWindowIcon(app::makeWindowIcon());

    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    auto logger = std::make_shared<core::ConsoleLogger>(
        QDir(dataDir).filePath(QStringLiteral("trelva-pdv.log")));
    // Qt's own warnings (QML, network, objects) land in the same log and support report.
    const core::QtMessageRoute qtMessages(logger);
    // `--printer URI`, `--drawer PIN[:PULSE_MS]`, `--scale-labels LAYOUT` and `--scale
    // PORT:SPEED` only write the device settings file.
    const QString devicesPath = devices::printerSettingsPath(dataDir);
    {
        QTextStream console(stdout);
        if (const auto exitCode =
                devices::runPrinterCommand(QGuiApplication::arguments(), devicesPath, console)) {
            return *exitCode;
        }
        if (const auto exitCode =
                devices::runDrawerCommand(QGuiApplication::arguments(), devicesPath, console)) {
            return *exitCode;
        }
        if (const auto exitCode = devices::runScaleLabelsCommand(QGuiApplication::arguments(),
                                                                 devicesPath, console)) {
            return *exitCode;
        }
        if (const auto exitCode =
                devices::runScaleCommand(QGuiApplication::arguments(), devicesPath, console)) {
            return *exitCode;
        }
    }
    // Read once: the report leaves a setting that does not read out, a start stops on it.
    const ScaleSettings scales{.labels = devices::loadScaleLabelLayout(devicesPath),
                               .scale = devices::loadScaleConfig(devicesPath)};
    if (const auto missing = app::prepareQuickApplication(); !missing.isEmpty()) {
        logger->warn(QStringLiteral("fontes embutidas indisponíveis"),
                     QJsonObject{{QStringLiteral("reason"), missing.join(QStringLiteral(", "))}});
    }

    if (const auto reportPath = app::supportReportArgument(QCoreApplication::arguments())) {
        platform::KeychainVaultCommands reportVault;
        auto writing = runCommandAndQuit(app::runSupportReportCommand(
            startupSteps(reportVault, logger,
                         {.labels = scales.labels.value_or(std::nullopt),
                          .scale = scales.scale.value_or(std::nullopt)}),
            *reportPath, logger));
        return QGuiApplication::exec();
    }

    if (const auto exportPath = app::exportEarlierEventsArgument(QCoreApplication::arguments())) {
        platform::KeychainVaultCommands exportVault;
        QTextStream console(stdout);
        auto exporting = runCommandAndQuit(app::runExportEarlierEventsCommand(
            startupSteps(exportVault, logger,
                         {.labels = scales.labels.value_or(std::nullopt),
                          .scale = scales.scale.value_or(std::nullopt)}),
            *exportPath, logger, console));
        return QGuiApplication::exec();
    }

    const auto config = app::BuildConfig::fromBuild();
    // Goes after the services, the shell and the window: the work they leave waiting ends
    // before the program does.
    const core::PostedWorkFinisher postedWork;
    ui::FunctionKeyDispatcher functionKeys(&qtApp);
    // Declared before the application, whose secure store uses it to the end.
    platform::KeychainVaultCommands vault;
    // Declared before the shell and the window, so that the services (and their timers) go
    // last: the shell's models and the screens cancel timers on them as they go.
    std::unique_ptr<app::Application> application;
    app::AppShellModel shell(config.mock, config.apiUrl, &functionKeys);

    QQmlApplicationEngine engine;
    app::prepareQmlEngine(engine);
    QStringList qmlErrors;
    QObject::connect(&engine, &QQmlApplicationEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const auto& error : list) {
            qmlErrors.append(error.toString());
        }
    });
    engine.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(&shell)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Trelva/Pdv/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window == nullptr) {
        const QString reason = qmlErrors.isEmpty() ? QStringLiteral("a janela principal não abriu")
                                                   : qmlErrors.join(QLatin1Char('\n'));
        logger->error(QStringLiteral("falha ao executar o TrelvaPdv"),
                      QJsonObject{{QStringLiteral("reason"), reason}});
        return 1;
    }
    window->setObjectName(QStringLiteral("main"));

    // Start-up figures for measurements: the moment of the first frame on stderr.
    if (qEnvironmentVariableIsSet("TRELVA_STARTUP_TRACE")) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] {
                static bool reported = false;
                if (!reported) {
                    reported = true;
                    std::fprintf(stderr, "first-frame-epoch-ms %lld\n",
                                 static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                }
            },
            Qt::DirectConnection);
    }

    // The whole-program tests type into the window from a script of key presses.
    std::unique_ptr<app::KeyScript> keyScript;
    if (const QString scriptPath = qEnvironmentVariable("TRELVA_KEY_SCRIPT");
        !scriptPath.isEmpty()) {
        QFile scriptFile(scriptPath);
        const auto steps = scriptFile.open(QIODevice::ReadOnly)
                               ? app::parseKeyScript(QString::fromUtf8(scriptFile.readAll()))
                               : std::unexpected(scriptPath);
        if (!steps) {
            logger->error(QStringLiteral("roteiro de teclas ilegível"),
                          QJsonObject{{QStringLiteral("reason"), steps.error()}});
            return 3;
        }
        keyScript = std::make_unique<app::KeyScript>(*window, *steps, logger);
    }

    // The window shows the booting screen meanwhile; the start settles on a screen in every case.
    auto starting =
        app::startApplication(shell, application, startupSteps(vault, logger, scales), logger);
    return QGuiApplication::exec();
}
