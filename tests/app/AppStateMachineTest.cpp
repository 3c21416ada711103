#include <gtest/gtest.h>

#include "app/AppServices.h"
#include "app/AppStateMachine.h"
#include "app/Logger.h"
#include "app/PlatformServices.h"
#include "support/Await.h"

using namespace trelva;
using app::AppPhase;

namespace {

app::Application makeApplication() {
    app::ComposeOptions options;
    options.platform = app::createPlatformServices({.production = false, .desktop = false});
    options.clock = std::make_shared<core::FakeClock>();
    options.logger = std::make_shared<app::RecordingLogger>();
    return app::createApplication(std::move(options));
}

}  // namespace

TEST(PlatformServices, ProductionNeedsTheOsVault) {
    EXPECT_TRUE(app::isSupportedEnvironment(false, false));
    EXPECT_TRUE(app::isSupportedEnvironment(false, true));
    EXPECT_TRUE(app::isSupportedEnvironment(true, true));
    EXPECT_FALSE(app::isSupportedEnvironment(true, false));
    EXPECT_THROW(app::createPlatformServices({.production = true, .desktop = false}),
                 app::UnsupportedEnvironmentError);
    EXPECT_EQ(app::createPlatformServices({.production = true, .desktop = true}).kind,
              app::PlatformServices::Kind::Desktop);
    EXPECT_EQ(app::createPlatformServices({.production = false, .desktop = false}).kind,
              app::PlatformServices::Kind::Web);
}

TEST(AppStateMachine, StartsBootingAndAFirstStartEndsUnpairedWithoutNotice) {
    auto application = makeApplication();
    auto& machine = *application.model;
    EXPECT_EQ(machine.snapshot()->name, AppPhase::Name::Booting);
    trelva::testing::await(machine.boot());
    EXPECT_EQ(machine.snapshot()->name, AppPhase::Name::Unpaired);
    EXPECT_FALSE(machine.snapshot()->notice.has_value());
}

TEST(AppStateMachine, SetReplacesTheValueAndNotifiesEachListenerOnce) {
    auto application = makeApplication();
    auto& machine = *application.model;
    std::vector<QString> calls;
    const auto before = machine.snapshot();
    QObject::connect(&machine, &app::AppStateMachine::snapshotChanged, [&] {
        calls.push_back(QStringLiteral("a:") + app::phaseNameText(machine.snapshot()->name));
    });
    QMetaObject::Connection second;
    second = QObject::connect(&machine, &app::AppStateMachine::snapshotChanged, [&] {
        calls.push_back(QStringLiteral("b"));
        QObject::disconnect(second);  // a listener may leave while being called
    });

    machine.set(AppPhase::unpaired(AppPhase::Notice::Revoked));
    machine.set(AppPhase::unpaired(AppPhase::Notice::Revoked));
    EXPECT_EQ(calls, (std::vector<QString>{"a:unpaired", "b", "a:unpaired"}));
    EXPECT_EQ(before->name, AppPhase::Name::Booting) << "an old snapshot never changes";
    // Two equal-looking phases are still different values.
    const auto first = machine.snapshot();
    machine.set(AppPhase::unpaired(AppPhase::Notice::Revoked));
    EXPECT_NE(first, machine.snapshot());
}
