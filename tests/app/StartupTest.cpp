/*
 * Runs the application's start with a replaced vault probe and a replaced compose step, and checks
 * where the shell ends up. The table pairs each failure with the screen and log lines it should
 * lead to. startApplication() gets the probe's answer, passes it to compose, and either fills the
 * application pointer or leaves the shell showing why it could not.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/AppShellModel.h"
#include "app/PlatformServices.h"
#include "app/Startup.h"
#include "app/TestApplication.h"
#include "support/Await.h"

using namespace trelva;

namespace {

QCoro::Task<bool> probeAnswer(bool fails) {
    if (fails) {
        // Thrown inside a coroutine, so it reaches whoever awaits the probe and not the code that
        // merely calls it.
        throw std::runtime_error("sem resposta do cofre");
    }
    co_return true;
}

TEST(Startup, EveryStartSettlesOnAScreenAndLogsWhatWentWrong) {
    enum class Screen { Pairing, Unsupported, StartFailed };
    enum class Compose { Works, RefusesTheEnvironment, Fails };
    struct Case {
        const char* name;
        bool probeFails;
        Compose compose;
        Screen screen;
        QStringList logged;
    };
    const Case cases[] = {
        {"a first start", false, Compose::Works, Screen::Pairing, {}},
        {"a probe that fails counts as no vault",
         true,
         Compose::Works,
         Screen::Pairing,
         {QStringLiteral("o cofre do sistema não respondeu à verificação"),
          QStringLiteral("sem resposta do cofre")}},
        {"a refused environment", false, Compose::RefusesTheEnvironment, Screen::Unsupported, {}},
        {"services that cannot be built",
         false,
         Compose::Fails,
         Screen::StartFailed,
         {QStringLiteral("[pdv] falha ao iniciar o caixa {\"reason\":\"disco cheio\"}")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new terminal for each case, since the compose step moves the application out of it.
        app::testing::TestApplication terminal;
        app::AppShellModel shell(false, QStringLiteral("http://localhost:3333"));
        std::unique_ptr<app::Application> application;
        // Starts empty, so a compose step that was never called differs from one that was told
        // false.
        std::optional<bool> vaultVerdict;
        app::StartupSteps steps{.probeVault = [&c] { return probeAnswer(c.probeFails); },
                                .compose = [&](bool vaultAnswers) -> app::Application {
                                    // Recorded before either throw, so the verdict can be checked
                                    // for the failing cases too.
                                    vaultVerdict = vaultAnswers;
                                    if (c.compose == Compose::RefusesTheEnvironment) {
                                        throw app::UnsupportedEnvironmentError();
                                    }
                                    if (c.compose == Compose::Fails) {
                                        throw std::runtime_error("disco cheio");
                                    }
                                    return std::move(terminal.application);
                                }};

        trelva::testing::await(
            app::startApplication(shell, application, std::move(steps), terminal.logger));

        // A probe that throws must arrive as false: it counts as a vault that does not answer, and
        // the start goes on.
        EXPECT_EQ(vaultVerdict, !c.probeFails);
        EXPECT_EQ(shell.unsupported(), c.screen == Screen::Unsupported);
        EXPECT_EQ(shell.startFailed(), c.screen == Screen::StartFailed);
        // Both failure screens leave the phase at booting; only the two flags above tell them
        // apart.
        EXPECT_EQ(shell.phase(), c.screen == Screen::Pairing ? QStringLiteral("unpaired")
                                                             : QStringLiteral("booting"));
        // The caller's pointer is filled only by a successful start, so a failed one leaves
        // nothing half built behind.
        EXPECT_EQ(application != nullptr, c.screen == Screen::Pairing);
        for (const QString& fragment : c.logged) {
            EXPECT_TRUE(terminal.logger->contains(fragment)) << fragment.toStdString();
        }
    }
}

}  // namespace
