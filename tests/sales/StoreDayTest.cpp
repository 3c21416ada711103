/*
 * Plays out a store's day with the terminal and the development back office, then reads the
 * server's own database to see what arrived. One test sells with the server up and down and
 * follows both notes to authorisation; another sends lines made from scale labels and compares
 * totals; the last tries the drawer's approval limits. Each opens a cash session first, because
 * sales, movements and closing all refer to its ID.
 */
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUrl>

#include "BackOfficeServer.h"
#include "app/OnlineTerminalFixture.h"
#include "cash/CashSessionService.h"
#include "catalog/CatalogStore.h"
#include "core/IdFactory.h"
#include "domain/SalesError.h"
#include "fiscal/FiscalService.h"
#include "identity/LoginResult.h"
#include "sales/SaleService.h"
#include "sales/ScaleLabel.h"
#include "sync/SyncEngine.h"

using namespace trelva;
using domain::FiscalMode;
using domain::FiscalStatus;
using trelva::testing::await;

namespace {

// A day at the till against the development back office: a cash session, a sale while the
// server answers, a sale while it is down, the notes of both, and the supervisor's rules at
// the drawer.
class StoreDayTest : public app::testing::OnlineTerminalFixture {
protected:
    // Binds the sale ID to the query's one placeholder and reads the first column of the first
    // row. The query must therefore yield a row: count(*) does so even for an unknown sale, a
    // plain column does not.
    int atBackOffice(const char* sql, const QString& saleId) {
        SQLite::Statement query(m_backOffice->database().db(), sql);
        query.bind(1, saleId.toStdString());
        query.executeStep();
        return query.getColumn(0).getInt();
    }
    // Runs the step to its end and turns a sales error into its code, or gives "none" when the
    // step is accepted. Other exceptions pass through and fail the test. The task is moved because
    // it can't be copied.
    template <typename T>
    QString refusalOf(QCoro::Task<T> step) {
        try {
            await(std::move(step));
        } catch (const domain::SalesError& error) {
            return QString(error.code());
        }
        return QStringLiteral("none");
    }
};

TEST_F(StoreDayTest, SalesOnlineAndOfflineReachTheBackOfficeOnceWithTheirNotes) {
    auto& cash = *services().cash;
    auto& fiscal = *services().fiscal;
    const auto session = await(cash.open(deviceId, cashier, 20'000));

    const auto online = await(services().sales->finalize(saleOf(session.id)));
    EXPECT_EQ(online.fiscalMode, FiscalMode::Normal);
    const auto emitted = await(fiscal.emitNote(online.saleId));
    ASSERT_TRUE(emitted);
    EXPECT_EQ(emitted->status, FiscalStatus::Authorized);
    ASSERT_TRUE(emitted->document);

    stopBackOffice();
    const auto offline = await(services().sales->finalize(saleOf(session.id)));
    EXPECT_EQ(offline.fiscalMode, FiscalMode::Contingency);
    // With the server down nothing is settled, and the note must stay counted as pending so that
    // the next reconcile finds it.
    EXPECT_EQ(await(fiscal.reconcile(deviceId)), 0);
    EXPECT_EQ(await(fiscal.pendingCount(deviceId)), 1);

    startBackOffice();
    EXPECT_EQ(await(fiscal.reconcile(deviceId)), 1);
    EXPECT_EQ(await(fiscal.pendingCount(deviceId)), 0);
    const auto receipt = await(services().sales->receipt(offline.saleId));
    ASSERT_TRUE(receipt && receipt->fiscal && receipt->fiscal->document);
    EXPECT_EQ(receipt->fiscal->status, FiscalStatus::Authorized);
    // The sale made offline takes the next number after the online one, so numbering doesn't wait
    // for the server.
    EXPECT_EQ(receipt->snapshot.number, 2);
    for (const auto& saleId : {online.saleId, offline.saleId}) {
        SCOPED_TRACE(saleId.toStdString());
        // Exactly one row each: zero would mean a lost sale or note, two would mean that sending
        // again after the outage created a duplicate.
        EXPECT_EQ(atBackOffice("SELECT count(*) FROM sales WHERE id = ?", saleId), 1);
        EXPECT_EQ(atBackOffice("SELECT count(*) FROM fiscal_documents WHERE sale_id = ?", saleId),
                  1);
    }
}

TEST_F(StoreDayTest, LinesFromScaleLabelsAddUpAtTheBackOffice) {
    using Value = sales::ScaleLabelLayout::Value;
    auto& cash = *services().cash;
    const auto session = await(cash.open(deviceId, cashier, 20'000));
    const auto hits = await(services().catalog->search(QStringLiteral("gelo em cubos")));
    ASSERT_FALSE(hits.isEmpty());
    const auto& ice = hits.first();  // R$ 5,90 a kilo
    ASSERT_EQ(ice.product.unit, domain::Unit::KG);
    ASSERT_TRUE(ice.price);

    auto request = saleOf(session.id);
    const sales::ScaleLabel labels[] = {
        {.scaleCode = 1, .kind = Value::Weight, .value = 350},   // 0,350 kg: R$ 2,07
        {.scaleCode = 1, .kind = Value::Price, .value = 207},    // R$ 2,07: 0,351 kg
        {.scaleCode = 1, .kind = Value::Price, .value = 1'000},  // R$ 10,00: 1,695 kg
        {.scaleCode = 1, .kind = Value::Price, .value = 3},      // R$ 0,03: 0,005 kg
    };
    for (const auto& label : labels) {
        const auto quantity = sales::scaleLabelQuantity(label, ice.price->amountCents);
        ASSERT_TRUE(quantity) << label.value;
        const auto line = sales::lineFromHit(ice, *quantity, core::uuidV4());
        ASSERT_TRUE(line);
        // A price label fixes the amount, and the weight is derived and rounded to thousandths. At
        // 590 cents, 1'000 gives 1,695 kg, and 1,695 × 590 = 1000,05 rounds back to 1'000. A
        // weight label's value is in grams, so it can't be compared with cents.
        if (label.kind == Value::Price) {
            EXPECT_EQ(sales::lineTotalCents(*line), label.value);
        }
        request.cart = sales::addLine(request.cart, *line);
    }
    // Set after the last line is in the cart, since the payment has to cover the final total; it
    // is R$ 10,00 above it.
    request.payments.first().amountCents = sales::cartTotals(request.cart).totalCents + 1'000;

    const auto sale = await(services().sales->finalize(request));
    await(engine().syncNow());
    // Checked before the total, because the second query has no row to read if the sale was
    // refused.
    EXPECT_EQ(atBackOffice("SELECT count(*) FROM sales WHERE id = ?", sale.saleId), 1)
        << "the back office refused the sale";
    EXPECT_EQ(atBackOffice("SELECT total_cents FROM sales WHERE id = ?", sale.saleId),
              sales::cartTotals(request.cart).totalCents);
}

TEST_F(StoreDayTest, TheDrawerAsksForTheSupervisorOverItsLimits) {
    auto& cash = *services().cash;
    // Opened with R$ 2.000,00, so the drawer can cover the withdrawal and the refusal is about
    // approval, not about missing cash.
    const auto session = await(cash.open(deviceId, cashier, 200'000));
    cash::MovementRequest withdrawal{.deviceId = deviceId,
                                     .cashSessionId = session.id,
                                     .type = domain::CashMovementType::Withdrawal,
                                     .amountCents = 100'001,
                                     .reason = QStringLiteral("Depósito no banco"),
                                     .byOperator = cashier,
                                     .approvedBy = std::nullopt};
    EXPECT_EQ(refusalOf(cash.addMovement(withdrawal)), "withdrawal_approval_required");

    // Read after the refused withdrawal, so the expected amounts are those of a drawer from which
    // nothing was taken.
    auto counted = await(cash.expected(deviceId, session.id));
    counted[domain::PaymentMethod::Cash] -= 600;
    cash::CloseRequest closing{.deviceId = deviceId,
                               .cashSessionId = session.id,
                               .counted = counted,
                               .operatorUserId = cashier.userId,
                               .approvedBy = std::nullopt};
    // The count is 600 cents short. The refusal must leave the session open, because the same
    // request, corrected to 500 short, closes it next.
    EXPECT_EQ(refusalOf(cash.close(closing)), "close_approval_required");
    closing.counted[domain::PaymentMethod::Cash] += 100;  // 500 short: within what may close
    EXPECT_EQ(await(cash.close(closing)).status, cash::CashSessionStatus::Closed);
}

}  // namespace
