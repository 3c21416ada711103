#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "BuildConfig.h"
#include "PlatformServices.h"
#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Random.h"
#include "core/Timers.h"
#include "devices/PrinterSettings.h"
#include "devices/ScaleSettings.h"
#include "sales/ScaleLabel.h"
#include "server/ApiClient.h"

namespace trelva::server {
class Endpoints;
class ServerAddress;
}  // namespace trelva::server
namespace trelva::identity {
class ApprovalService;
class AuthService;
class ClockGuard;
class DeviceStore;
class OfflineCredentialVault;
class PairingService;
class TokenManager;
}  // namespace trelva::identity
namespace trelva::sync {
class Outbox;
class SettingsStore;
class SyncEngine;
}  // namespace trelva::sync
namespace trelva::cash {
class CashDrawer;
class CashReportPrinter;
class CashSessionService;
}  // namespace trelva::cash
namespace trelva::catalog {
class CatalogStore;
}  // namespace trelva::catalog
namespace trelva::fiscal {
class FiscalService;
}  // namespace trelva::fiscal
namespace trelva::sales {
class CardTerminal;
class PixProvider;
class ReceiptPrinter;
class SaleService;
}  // namespace trelva::sales

namespace trelva::core {
class Logger;
}
namespace trelva::devices {
class SerialCheckoutScale;
}

namespace trelva::app {
class AppStateMachine;
class TerminalAccess;

// What composeServices takes. Only platform is required; the rest replace defaults (tests).
struct ComposeOptions {
    PlatformServices platform;
    BuildConfig config = BuildConfig::fromBuild();
    QString platformName;
    // The server address holder; absent: a new one at the configured address.
    std::shared_ptr<server::ServerAddress> server;
    // Absent: the platform's.
    std::shared_ptr<core::Clock> clock;
    std::shared_ptr<core::Timers> timers;
    std::shared_ptr<core::Random> random;
    std::shared_ptr<core::IdFactory> idFactory;
    std::shared_ptr<core::Logger> logger;
    // PBKDF2 iterations of new offline credentials; absent: the secure default (tests lower it).
    std::optional<int> offlineIterations;
    // Told when the server names this device revoked or unknown.
    std::function<void(server::DeviceRevocation)> onDeviceRevoked;
    // The payment devices; absent: the simulated ones.
    std::shared_ptr<sales::CardTerminal> cardTerminal;
    std::shared_ptr<sales::PixProvider> pixProvider;
    // The receipt printer's settings; absent: no printer.
    std::optional<devices::PrinterConfig> printer;
    // The scale labels' layout; absent: codes starting with 2 are ordinary codes.
    std::optional<sales::ScaleLabelLayout> scaleLabels;
    // The checkout scale's port; absent: no scale, weighed goods take a typed quantity.
    std::optional<devices::ScaleConfig> scale;
};

// Every service, created once at start-up and shared by every screen, in creation order (each
// refers only to those before it, and is released before them).
struct AppServices {
    AppServices();
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    BuildConfig config;
    QString platformName;
    std::shared_ptr<core::Clock> clock;
    std::shared_ptr<core::Timers> timers;
    std::shared_ptr<core::Random> random;
    std::shared_ptr<core::IdFactory> idFactory;
    std::shared_ptr<core::Logger> logger;
    PlatformServices platform;
    std::shared_ptr<server::ServerAddress> server;
    std::unique_ptr<server::ApiClient> api;
    std::unique_ptr<server::Endpoints> endpoints;
    std::unique_ptr<identity::TokenManager> tokens;
    std::unique_ptr<identity::DeviceStore> devices;
    std::unique_ptr<sync::SettingsStore> settings;
    std::unique_ptr<identity::ClockGuard> clockGuard;
    std::unique_ptr<identity::OfflineCredentialVault> offline;
    std::unique_ptr<sync::Outbox> outbox;
    std::unique_ptr<sync::SyncEngine> sync;
    std::unique_ptr<identity::PairingService> pairing;
    std::unique_ptr<identity::AuthService> auth;
    std::unique_ptr<identity::ApprovalService> approvals;
    std::unique_ptr<catalog::CatalogStore> catalog;
    std::shared_ptr<sales::CardTerminal> cardTerminal;
    std::shared_ptr<sales::PixProvider> pixProvider;
    std::unique_ptr<fiscal::FiscalService> fiscal;
    std::unique_ptr<cash::CashSessionService> cash;
    std::unique_ptr<sales::SaleService> sales;
    std::unique_ptr<sales::ReceiptPrinter> printer;  // null without a configured printer
    // The shift's reports on the same printer; null without one.
    std::unique_ptr<cash::CashReportPrinter> cashReports;
    std::unique_ptr<cash::CashDrawer> drawer;  // null without a printer with a drawer
    std::optional<sales::ScaleLabelLayout> scaleLabels;
    std::unique_ptr<devices::SerialCheckoutScale> scale;  // null without a configured scale
};

std::unique_ptr<AppServices> composeServices(ComposeOptions options);

struct Application {
    // The model refers to the services: declared after them, it goes first.
    std::unique_ptr<AppServices> services;
    std::unique_ptr<AppStateMachine> model;
    // The access screens' view of the machine and the services.
    std::unique_ptr<TerminalAccess> access;

    Application();
    Application(Application&&) noexcept;
    Application& operator=(Application&&) noexcept;
    ~Application();
};

// The services and the state machine over them; a revoked or unknown device reported by the
// API client goes to the machine's handleDeviceRevoked.
Application createApplication(ComposeOptions options);

// The platform name sent at pairing.
QString hostPlatformName();

}  // namespace trelva::app
