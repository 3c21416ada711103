// Completes sales, with cash steps between them, in the database in the given folder until it
// is killed, starting at the given step of its script. Prints "sale <id>" once a completion
// has returned, "movement <session>" once a supply or withdrawal has, and "closed <id>" once a
// session is closed.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "SaleCrashScript.h"
#include "app/TestApplication.h"
#include "cash/CashSessionService.h"
#include "sales/SaleService.h"

using namespace trelva;

namespace {

// Flushes after each line, since output into a pipe is buffered in blocks: otherwise a kill would
// take the lines of finished steps with it, and the parent, which waits for lines, would see none
// for long.
void report(const char* what, const QString& id) {
    std::printf("%s %s\n", what, qPrintable(id));
    std::fflush(stdout);
}

QCoro::Task<> sellUntilKilled(app::AppServices& services, int firstStep) {
    auto& cash = *services.cash;
    const auto seller = sales::testing::crashSeller();
    for (int step = firstStep;; ++step) {
        // Asked for at each step, so that the step after a closing has a session to sell in.
        const auto session = co_await cash.open(sales::testing::kCrashDevice, seller, 10'000);
        // Remainder 2 is a supply and 4 a withdrawal, and the sale below still follows, so step 2
        // reports twice. This branch goes before the closing: step 10 closes, but step 32, which
        // also leaves 10 when divided by 11, makes a supply.
        if (step % 5 == 2 || step % 5 == 4) {
            const bool supply = step % 5 == 2;
            cash::MovementRequest movement{
                .deviceId = sales::testing::kCrashDevice,
                .cashSessionId = session.id,
                .type = supply ? domain::CashMovementType::Supply
                               : domain::CashMovementType::Withdrawal,
                .amountCents = supply ? 2'500 : 1'000,
                .reason = supply ? QStringLiteral("Troco") : QStringLiteral("Sangria"),
                .byOperator = seller,
                .approvedBy = std::nullopt};
            co_await cash.addMovement(std::move(movement));
            report("movement", session.id);
        } else if (step % 11 == 10) {
            // Hands in just what is expected, so the drawer closes without a difference.
            const auto counted = co_await cash.expected(sales::testing::kCrashDevice, session.id);
            cash::CloseRequest closing{.deviceId = sales::testing::kCrashDevice,
                                       .cashSessionId = session.id,
                                       .counted = counted,
                                       .operatorUserId = seller.userId,
                                       .approvedBy = std::nullopt};
            co_await cash.close(std::move(closing));
            report("closed", session.id);
            // The session is closed by now, so this step makes no sale.
            continue;
        }
        auto request = sales::testing::crashSale(step, session.id);
        // crashSale leaves the id out, and a fresh one keeps repeated steps apart.
        request.saleId = services.sales->newSaleId();
        const auto result = co_await services.sales->finalize(request);
        report("sale", result.saleId);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sale_crash_child <folder> [first step]\n");
        return 2;
    }
    app::testing::TestApplication terminal({.dataFolder = QString::fromLocal8Bit(argv[1])});
    // The loop has no end of its own; exec serves its awaits until the kill.
    auto running = sellUntilKilled(terminal.services(), argc > 2 ? std::atoi(argv[2]) : 0);
    return app.exec();
}
