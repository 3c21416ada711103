/*
 * Builds the terminal's object graph in dependency order and hands it back as one movable
 * Application. composeServices settles the basics first (clock, timers, randomness, ids, logger,
 * server address), then makes each service from references to those already made, so moving a
 * block up is possible only while everything it takes still comes before it. createApplication
 * adds the state machine and the access object on top, and routes device revocations from the API
 * client to the machine.
 */
#include "AppServices.h"

#include <QPointer>

#include "AppStateMachine.h"
#include "TerminalAccess.h"
#include "cash/CashSessionService.h"
#include "catalog/CatalogStore.h"
#include "core/Logger.h"
#include "devices/EscPosReceiptPrinter.h"
#include "devices/SerialCheckoutScale.h"
#include "fiscal/FiscalService.h"
#include "identity/ApprovalService.h"
#include "identity/AuthService.h"
#include "identity/ClockGuard.h"
#include "identity/DeviceStore.h"
#include "identity/OfflineCredentialVault.h"
#include "identity/PairingService.h"
#include "identity/TokenManager.h"
#include "sales/SaleService.h"
#include "sales/SimulatedPaymentDevices.h"
#include "server/Endpoints.h"
#include "server/ServerAddress.h"
#include "sync/Outbox.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

namespace trelva::app {

// Defaulted here, where the includes above make the service types complete: a unique_ptr needs the
// complete type to destroy what it holds.
AppServices::AppServices() = default;
AppServices::~AppServices() = default;

// Moving an Application moves the pointers, not the objects behind them, so the references that
// the model, the access object and the services were given stay valid when createApplication
// returns.
Application::Application() = default;
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

// The platform's transport, secure store, database and network are dereferenced without a check
// and have no default, so the caller must supply them. Everything else falls back to a default or
// may stay unset.
std::unique_ptr<AppServices> composeServices(ComposeOptions options) {
    auto services = std::make_unique<AppServices>();
    auto& platform = options.platform;
    services->config = options.config;
    services->platformName =
        options.platformName.isEmpty() ? hostPlatformName() : options.platformName;
    // The first one set wins: the option, then the platform's, then the system's. A fake clock in
    // the options therefore replaces the platform's for every service below; timers and random are
    // chosen the same way.
    services->clock = options.clock    ? options.clock
                      : platform.clock ? platform.clock
                                       : std::make_shared<core::SystemClock>();
    services->timers = options.timers    ? options.timers
                       : platform.timers ? platform.timers
                                         : std::make_shared<core::QtTimers>();
    services->random = options.random    ? options.random
                       : platform.random ? platform.random
                                         : std::make_shared<core::SystemRandom>();
    // The default factory draws on the clock and random just chosen, so both must be settled
    // first, and a fake clock also governs the ids.
    services->idFactory = options.idFactory ? options.idFactory
                                            : std::make_shared<core::UuidV7Factory>(
                                                  *services->clock, *services->random);
    services->logger = options.logger ? options.logger : std::make_shared<core::ConsoleLogger>();
    // Kept as given, without the overrides: if options.clock was set, services->platform.clock
    // still names the platform's own clock, and services->clock is the one in use.
    services->platform = platform;
    services->server = options.server
                           ? options.server
                           : std::make_shared<server::ServerAddress>(services->config.apiUrl);

    // The client gets a function instead of a fixed URL, so an address changed later is picked up
    // the next time it asks. The captured copy shares ownership of the address.
    const auto address = services->server;
    services->api = std::make_unique<server::ApiClient>(
        *platform.transport, *services->clock,
        server::ApiClientOptions{.baseUrl = [address] { return address->url(); }});
    if (options.onDeviceRevoked) {
        services->api->onDeviceRevoked(std::move(options.onDeviceRevoked));
    }
    services->endpoints = std::make_unique<server::Endpoints>(*services->api);
    // The lambda below captures this plain pointer, not the local services variable, which is gone
    // once this function returns while the object pointed to lives on.
    auto* endpoints = services->endpoints.get();
    // The token manager refreshes through the endpoints, which work through the API client, which
    // in turn needs the tokens. The client is therefore built without them and given them just
    // below, closing the circle.
    services->tokens = std::make_unique<identity::TokenManager>(
        *platform.secureStore,
        [endpoints](QString refreshToken) { return endpoints->refresh(std::move(refreshToken)); },
        *services->clock, *services->logger);
    services->api->useTokens(services->tokens.get());
    services->devices = std::make_unique<identity::DeviceStore>(*platform.secureStore, *platform.db,
                                                                *services->logger);
    services->settings = std::make_unique<sync::SettingsStore>(*platform.db);
    services->clockGuard = std::make_unique<identity::ClockGuard>(
        *platform.secureStore, *services->clock, *services->logger);
    services->offline = std::make_unique<identity::OfflineCredentialVault>(
        *platform.secureStore, *services->clockGuard, *services->clock, *services->random,
        *services->logger,
        options.offlineIterations.value_or(identity::OfflineCredentialVault::kDefaultIterations));
    services->outbox =
        std::make_unique<sync::Outbox>(*platform.db, *services->clock, *services->idFactory);
    services->sync = std::make_unique<sync::SyncEngine>(
        sync::SyncEngine::Services{.endpoints = *services->endpoints,
                                   .outbox = *services->outbox,
                                   .db = *platform.db,
                                   .tokens = *services->tokens,
                                   .network = *platform.network,
                                   .settings = *services->settings,
                                   .clockGuard = *services->clockGuard,
                                   .timers = *services->timers,
                                   .clock = *services->clock,
                                   .random = *services->random,
                                   .logger = *services->logger},
        sync::SyncEngine::Options{.appVersion = services->config.appVersion});
    services->pairing = std::make_unique<identity::PairingService>(
        *services->endpoints, *services->devices, *platform.db, services->config.appVersion,
        services->platformName, *services->clock);
    services->auth = std::make_unique<identity::AuthService>(
        *services->endpoints, *services->devices, *services->tokens, *services->offline,
        *services->clockGuard, *platform.network, *services->settings, *services->logger);
    services->approvals = std::make_unique<identity::ApprovalService>(*services->offline);
    auto* settings = services->settings.get();
    // The store id is asked for through a function because the settings may gain a store after
    // composition; nullopt means they hold none.
    services->catalog = std::make_unique<catalog::CatalogStore>(
        *platform.db, *services->clock, *services->logger, [settings]() -> std::optional<QString> {
            const auto& store = settings->snapshot()->store;
            return store ? std::optional(store->id) : std::nullopt;
        });
    // There is no platform fallback for payments: a caller that leaves the card terminal or the
    // Pix provider unset gets a simulated one, with no error raised here.
    services->cardTerminal = options.cardTerminal
                                 ? options.cardTerminal
                                 : std::make_shared<sales::SimulatedCardTerminal>();
    services->pixProvider = options.pixProvider ? options.pixProvider
                                                : std::make_shared<sales::SimulatedPixProvider>(
                                                      *services->idFactory, *services->clock);
    // Made after the sync engine, which it takes, and before the sale service, which takes it.
    // Cash and sales below are given the same outbox and sync engine.
    services->fiscal = std::make_unique<fiscal::FiscalService>(
        fiscal::FiscalService::Services{.db = *platform.db,
                                        .endpoints = *services->endpoints,
                                        .tokens = *services->tokens,
                                        .network = *platform.network,
                                        .sync = *services->sync,
                                        .logger = *services->logger});
    services->cash = std::make_unique<cash::CashSessionService>(
        cash::CashSessionService::Services{.db = *platform.db,
                                           .outbox = *services->outbox,
                                           .settings = *services->settings,
                                           .sync = *services->sync,
                                           .clock = *services->clock,
                                           .idFactory = *services->idFactory,
                                           .logger = *services->logger});
    services->sales = std::make_unique<sales::SaleService>(
        sales::SaleService::Services{.db = *platform.db,
                                     .outbox = *services->outbox,
                                     .settings = *services->settings,
                                     .fiscal = *services->fiscal,
                                     .sync = *services->sync,
                                     .clock = *services->clock,
                                     .ids = *services->idFactory});
    services->scaleLabels = options.scaleLabels;
    // Receipts, cash reports and drawer come from one call on one printer configuration. Without
    // it all three stay unset, as does the scale without its own options, so code using them must
    // allow for that.
    if (options.printer) {
        auto printing =
            devices::createPrinterDevices(*options.printer, *services->timers, *services->logger);
        services->printer = std::move(printing.receipts);
        services->cashReports = std::move(printing.cashReports);
        services->drawer = std::move(printing.drawer);
    }
    if (options.scale) {
        services->scale = std::make_unique<devices::SerialCheckoutScale>(
            *options.scale, *services->timers, *services->clock, *services->logger);
    }
    return services;
}

// The revocation handler has to be in the options before the services exist, yet it needs the
// machine, which is built from those services. A shared QPointer breaks the circle: the handler
// holds the empty slot, filled once the machine is made.
Application createApplication(ComposeOptions options) {
    // The machine is made after the services: a report arriving before it exists is dropped.
    auto machine = std::make_shared<QPointer<AppStateMachine>>();
    // Replaces any handler the caller had put in the options.
    options.onDeviceRevoked = [machine](server::DeviceRevocation reason) {
        // A QPointer clears itself when its object is destroyed, so a report arriving after the
        // machine is gone is dropped too. Any reason other than NotRecognized is shown as Revoked.
        if (*machine) {
            (*machine)->handleDeviceRevoked(reason == server::DeviceRevocation::NotRecognized
                                                ? AppPhase::Notice::NotRecognized
                                                : AppPhase::Notice::Revoked);
        }
    };
    Application application;
    application.services = composeServices(std::move(options));
    application.model = std::make_unique<AppStateMachine>(*application.services);
    *machine = application.model.get();
    // Comes last because it takes both the machine and the services.
    application.access =
        std::make_unique<TerminalAccess>(*application.model, *application.services);
    return application;
}

// Used when the options name no platform; the result is passed to the pairing service. Any system
// other than Windows reports "linux".
QString hostPlatformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

}  // namespace trelva::app
