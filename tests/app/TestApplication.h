#pragma once

#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "app/AppServices.h"
#include "app/AppStateMachine.h"
#include "app/TerminalAccess.h"
#include "core/Logger.h"
#include "server/ConnectivityEnvironment.h"
#include "server/NetworkMonitor.h"
#include "server/ServerAddress.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/FakeVaultCommands.h"
#include "support/RecordingLogger.h"

namespace trelva::app::testing {

// The whole composition as the program builds it, over a fake OS vault, a database in a temp
// folder, fake time, and a host network that is offline unless the test says otherwise (so no
// health probe leaves the machine by accident).
struct TestApplication {
    struct Options {
        QString apiUrl = QStringLiteral("http://localhost:3333");
        quint16 plainHttpPort = 3333;
        bool online = false;
        // Offline credentials derive quickly in tests.
        int offlineIterations = 1000;
        // Where the database lives; empty: a folder of its own, removed with the application.
        QString dataFolder = {};

        // Online, against a server on loopback at this address (plain HTTP to its port).
        static Options onlineAt(const QString& apiUrl) {
            return {.apiUrl = apiUrl,
                    .plainHttpPort = static_cast<quint16>(QUrl(apiUrl).port()),
                    .online = true};
        }
    };

    explicit TestApplication(Options options) {
        connectivity->setOnline(options.online);
        address = std::make_shared<server::ServerAddress>(options.apiUrl);
        ComposeOptions compose;
        compose.platform = createPlatformServices(
            {.production = true,
             .desktop = true,
             .vault = &vault,
             .logger = logger,
             .apiUrl = [a = address] { return a->url(); },
             .dataFolder = options.dataFolder.isEmpty() ? dir.path() : options.dataFolder,
             .connectPolicy = {options.plainHttpPort},
             .connectivity = connectivity,
             .clock = clock,
             .timers = timers});
        compose.server = address;
        compose.logger = logger;
        compose.offlineIterations = options.offlineIterations;
        compose.config.appVersion = QStringLiteral("0.1.0");
        application = createApplication(std::move(compose));
    }
    TestApplication() : TestApplication(Options{}) {}

    AppStateMachine& machine() { return *application.model; }
    identity::AccessGateway* access() { return application.access.get(); }
    AppServices& services() { return *application.services; }
    storage::LocalDatabase& db() { return *services().platform.db; }
    server::NetworkMonitor& network() { return *services().platform.network; }

    QTemporaryDir dir;
    std::shared_ptr<core::FakeClock> clock = std::make_shared<core::FakeClock>();
    std::shared_ptr<core::FakeTimers> timers = std::make_shared<core::FakeTimers>(clock.get());
    std::shared_ptr<core::RecordingLogger> logger = std::make_shared<core::RecordingLogger>();
    std::shared_ptr<server::ManualConnectivity> connectivity =
        std::make_shared<server::ManualConnectivity>();
    platform::FakeVaultCommands vault;
    std::shared_ptr<server::ServerAddress> address;
    Application application;
};

}  // namespace trelva::app::testing
