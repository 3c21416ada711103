#include "AppServices.h"

#include "AppStateMachine.h"
#include "Logger.h"

namespace trelva::app {

Application::Application() = default;
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

std::unique_ptr<AppServices> composeServices(ComposeOptions options) {
    auto services = std::make_unique<AppServices>();
    services->config = options.config;
    services->platformName =
        options.platformName.isEmpty() ? hostPlatformName() : options.platformName;
    services->clock = options.clock ? options.clock : std::make_shared<core::SystemClock>();
    services->timers = options.timers ? options.timers : std::make_shared<core::QtTimers>();
    services->random = options.random ? options.random : std::make_shared<core::SystemRandom>();
    services->idFactory = options.idFactory ? options.idFactory
                                            : std::make_shared<core::UuidV7Factory>(
                                                  *services->clock, *services->random);
    services->logger = options.logger ? options.logger : std::make_shared<ConsoleLogger>();
    services->platform = options.platform;
    return services;
}

Application createApplication(ComposeOptions options) {
    Application application;
    application.services = composeServices(std::move(options));
    application.model = std::make_unique<AppStateMachine>(*application.services);
    return application;
}

QString hostPlatformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

}  // namespace trelva::app
