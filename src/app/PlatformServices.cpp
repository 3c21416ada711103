/*
 * Builds the services that depend on where the terminal runs, bottom up: time and randomness, then
 * the stores, then the network stack and its monitor. Parts given in the options replace the
 * defaults. Constructors receive plain references, so lifetimes rest either on deleters that hold
 * what a store uses or on the member order of the returned struct.
 */
#include "PlatformServices.h"

#include <QNetworkAccessManager>

#include "core/Clock.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/Timers.h"
#include "server/ConnectivityEnvironment.h"
#include "server/HttpTransport.h"
#include "server/NetworkMonitor.h"
#include "storage/DesktopSecureStore.h"
#include "storage/FileSecureStore.h"
#include "storage/LocalDatabase.h"

namespace trelva::app {

PlatformServices createPlatformServices(PlatformOptions options) {
    if (!isSupportedEnvironment(options.production, options.desktop)) {
        throw UnsupportedEnvironmentError();
    }
    PlatformServices platform;
    platform.kind = options.desktop ? PlatformServices::Kind::Desktop : PlatformServices::Kind::Web;
    platform.clock = options.clock ? options.clock : std::make_shared<core::SystemClock>();
    platform.timers = options.timers ? options.timers : std::make_shared<core::QtTimers>();
    platform.random = options.random ? options.random : std::make_shared<core::SystemRandom>();
    // Not part of the returned struct: the vault-backed store is its one user here, so that
    // store's deleter has to hold it.
    const auto logger = options.logger ? options.logger : std::make_shared<core::ConsoleLogger>();

    if (options.desktop && options.vault != nullptr) {
        // The store refers to the logger; the deleter keeps the logger alive with it.
        platform.secureStore = std::shared_ptr<storage::SecureStore>(
            new storage::DesktopSecureStore(*options.vault, *logger),
            [logger](storage::SecureStore* store) { delete store; });
    } else {
        // Overrides the kind set above, so that desktop without a vault pointer reports the store
        // it really gets.
        platform.kind = PlatformServices::Kind::Web;
        auto random = platform.random;
        platform.secureStore = std::shared_ptr<storage::SecureStore>(
            new storage::FileSecureStore(*random, {.folder = options.dataFolder}),
            [random](storage::SecureStore* store) { delete store; });
    }

    // A named copy for the deleter to capture: the timers then outlive the database even when the
    // struct's other members are released first.
    auto timers = platform.timers;
    platform.db = std::shared_ptr<storage::LocalDatabase>(
        new storage::LocalDatabase(*timers, {.folder = options.dataFolder}),
        [timers](storage::LocalDatabase* db) { delete db; });

    platform.networkAccess = std::make_shared<QNetworkAccessManager>();
    platform.transport = std::make_shared<server::HttpTransport>(
        *platform.networkAccess, *platform.timers, options.connectPolicy);
    platform.connectivity =
        options.connectivity ? options.connectivity : std::make_shared<server::HostConnectivity>();
    // No deleter guards these references. The monitor is the struct's last member, so it is
    // released before the transport, timers, clock and connectivity.
    platform.network = std::make_shared<server::NetworkMonitor>(
        *platform.transport, *platform.timers, *platform.clock, *platform.connectivity,
        server::NetworkMonitorOptions{.apiUrl = std::move(options.apiUrl),
                                      .hubUrl = options.hubUrl});
    return platform;
}

}  // namespace trelva::app
