#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "server/ConnectPolicy.h"

class QNetworkAccessManager;

namespace trelva::core {
class Clock;
class Random;
class Timers;
}  // namespace trelva::core
namespace trelva::platform {
class VaultCommands;
}
namespace trelva::storage {
class SecureStore;
class LocalDatabase;
}  // namespace trelva::storage
namespace trelva::server {
class ConnectivityEnvironment;
class HttpTransport;
class NetworkMonitor;
}  // namespace trelva::server

namespace trelva::core {
class Logger;
}

namespace trelva::app {

// The environment check failed: a production build without a working OS credential vault.
class UnsupportedEnvironmentError : public std::runtime_error {
public:
    UnsupportedEnvironmentError() : std::runtime_error("unsupported_environment") {}
};

// The terminal may run when it is not a production build, or when the OS vault works.
constexpr bool isSupportedEnvironment(bool production, bool desktop) {
    return !production || desktop;
}

// The services that depend on where the terminal runs, and what they run on.
struct PlatformServices {
    enum class Kind { Desktop, Web };
    // Informational: with the OS vault (desktop) or with the encrypted-file store (web).
    Kind kind = Kind::Web;

    // What the services below run on (declared first, so released last): the one long-lived
    // HTTP stack, shared by the monitor and the API client, time and randomness.
    std::shared_ptr<core::Clock> clock;
    std::shared_ptr<core::Timers> timers;
    std::shared_ptr<core::Random> random;
    std::shared_ptr<QNetworkAccessManager> networkAccess;
    std::shared_ptr<server::HttpTransport> transport;
    std::shared_ptr<server::ConnectivityEnvironment> connectivity;

    std::shared_ptr<storage::SecureStore> secureStore;
    // Opens on first use.
    std::shared_ptr<storage::LocalDatabase> db;
    // Created, not started.
    std::shared_ptr<server::NetworkMonitor> network;
};

struct PlatformOptions {
    bool production = true;
    // Whether the OS credential vault answered.
    bool desktop = false;
    // Required when desktop: the vault the secure store keeps its entries in.
    platform::VaultCommands* vault = nullptr;
    std::shared_ptr<core::Logger> logger{};
    // The server's current base address, read at each probe.
    std::function<QString()> apiUrl{};
    std::optional<QString> hubUrl{};
    // Where the database and the development secure store live; empty: the application's
    // local data folder.
    QString dataFolder{};
    server::ConnectPolicy connectPolicy{};
    // Defaults: the host's reachability, the system clock, Qt timers, the system random source.
    std::shared_ptr<server::ConnectivityEnvironment> connectivity{};
    std::shared_ptr<core::Clock> clock{};
    std::shared_ptr<core::Timers> timers{};
    std::shared_ptr<core::Random> random{};
};

// Throws UnsupportedEnvironmentError when the environment is not supported.
PlatformServices createPlatformServices(PlatformOptions options);

}  // namespace trelva::app
