#pragma once

#include <QString>
#include <memory>

#include "BuildConfig.h"
#include "PlatformServices.h"
#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Random.h"
#include "core/Timers.h"

namespace trelva::app {

class Logger;
class AppStateMachine;

// What composeServices takes. Only platform is required; the rest replace defaults (tests).
struct ComposeOptions {
    PlatformServices platform;
    BuildConfig config = BuildConfig::fromBuild();
    QString platformName;
    std::shared_ptr<core::Clock> clock;
    std::shared_ptr<core::Timers> timers;
    std::shared_ptr<core::Random> random;
    std::shared_ptr<core::IdFactory> idFactory;
    std::shared_ptr<Logger> logger;
};

// Every service, created once at start-up and shared by every screen.
struct AppServices {
    BuildConfig config;
    QString platformName;
    std::shared_ptr<core::Clock> clock;
    std::shared_ptr<core::Timers> timers;
    std::shared_ptr<core::Random> random;
    std::shared_ptr<core::IdFactory> idFactory;
    std::shared_ptr<Logger> logger;
    PlatformServices platform;
};

std::unique_ptr<AppServices> composeServices(ComposeOptions options);

struct Application {
    // The model refers to the services: declared after them, it goes first.
    std::unique_ptr<AppServices> services;
    std::unique_ptr<AppStateMachine> model;

    Application();
    Application(Application&&) noexcept;
    Application& operator=(Application&&) noexcept;
    ~Application();
};

// The services and the state machine over them.
Application createApplication(ComposeOptions options);

// The platform name sent at pairing.
QString hostPlatformName();

}  // namespace trelva::app
