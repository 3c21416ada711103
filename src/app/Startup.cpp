#include "Startup.h"

#include <exception>

#include "AppServices.h"
#include "AppShellModel.h"
#include "AppStateMachine.h"
#include "PlatformServices.h"
#include "TerminalAccess.h"
#include "core/Logger.h"

namespace trelva::app {

namespace {

// The reason of a failure for the log; anything that is not a std::exception still gets one.
QJsonObject failureReason(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return core::reasonContext(error);
    } catch (...) {
        return QJsonObject{{QStringLiteral("reason"), QStringLiteral("erro desconhecido")}};
    }
}

}  // namespace

QCoro::Task<> startApplication(AppShellModel& shell, std::unique_ptr<Application>& application,
                               StartupSteps steps, std::shared_ptr<core::Logger> logger) {
    bool vaultAnswers = false;
    std::exception_ptr probeFailure;
    try {
        auto probing = steps.probeVault();
        vaultAnswers = co_await probing;
    } catch (...) {
        probeFailure = std::current_exception();
    }
    if (probeFailure) {
        logger->warn(QStringLiteral("o cofre do sistema não respondeu à verificação"),
                     failureReason(probeFailure));
    }

    std::exception_ptr composeFailure;
    try {
        application = std::make_unique<Application>(steps.compose(vaultAnswers));
    } catch (const UnsupportedEnvironmentError&) {
        shell.markUnsupported();
        co_return;
    } catch (...) {
        composeFailure = std::current_exception();
    }
    if (composeFailure) {
        logger->error(QStringLiteral("falha ao iniciar o caixa"), failureReason(composeFailure));
        shell.markStartFailed();
        co_return;
    }
    shell.attach(application->model.get(), application->access.get());
    co_await application->model->boot();
}

}  // namespace trelva::app
