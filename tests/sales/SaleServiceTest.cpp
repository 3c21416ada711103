/*
 * Checks how a finished sale is built from a cart and its payments, and how it is then stored and
 * read back. The BuildSale tests need no database: requestOf makes a payable request, a test
 * changes one part of it, and build or refusalOf shows the payload or the refusal code. The
 * SaleServiceTest tests put a cash session straight into the ledger, run finalize on a request
 * from saleIn, then look at the result, the receipt and the rows in the database file. Both groups
 * rely on the payments matching the cart total, so a change to the cart has to be followed by new
 * payments.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>

#include "app/TestApplication.h"
#include "core/IdFactory.h"
#include "core/Timestamp.h"
#include "domain/SalesError.h"
#include "fiscal/FiscalService.h"
#include "sales/SaleService.h"
#include "sales/TestCartLines.h"
#include "storage/LocalDatabase.h"
#include "sync/Outbox.h"
#include "sync/SettingsStore.h"
#include "sync/SyncEngine.h"

using namespace trelva;
using domain::FiscalMode;
using domain::PaymentMethod;
using sales::FinalizeRequest;
using trelva::testing::await;

using sales::testing::kPriceList;
using sales::testing::lineOf;
using sales::testing::productId;

namespace {

// Serves as both the session opening time and the completion time given to buildSale, so
// completedAt can be compared exactly.
const QString kNow = QStringLiteral("2026-12-15T13:00:00.000Z");
const QString kCashier = QStringLiteral("0193b1f0-0000-7000-8000-00000000c001");
const QString kSupervisor = QStringLiteral("0193b1f0-0000-7000-8000-00000000c002");

sales::PaymentEntry paid(PaymentMethod method, qint64 cents) {
    return {.entryId = core::uuidV4(), .method = method, .amountCents = cents};
}

// A cart of the given line prices paid exactly in cash by an operator who may discount.
FinalizeRequest requestOf(std::initializer_list<qint64> lineCents) {
    // The sale, device and session ids are fixed here, which suits the tests that store nothing;
    // saleIn replaces all three before a request reaches the database.
    FinalizeRequest request{.saleId = QStringLiteral("0193b1f0-0000-7000-8000-0000000005a1"),
                            .deviceId = QStringLiteral("dev-1"),
                            .cashSessionId = QStringLiteral("0193b1f0-0000-7000-8000-0000000000c5"),
                            .operatorUser = {kCashier, QStringLiteral("Ana"),
                                             QStringList{"sale:create", "sale:discount"}},
                            .storeName = QStringLiteral("Loja Centro"),
                            .terminalName = QStringLiteral("Caixa 01"),
                            .cart = {},
                            .payments = {}};
    // Line numbers start at 1, and the expected code 7890000000001 and name "Produto 1" in later
    // tests belong to that first line.
    int n = 0;
    for (const qint64 cents : lineCents) {
        request.cart.lines.append(lineOf(++n, cents));
    }
    request.payments = {paid(PaymentMethod::Cash, sales::cartTotals(request.cart).totalCents)};
    return request;
}

// Puts a percentage discount on the whole cart, in basis points: 2'000 is 20 %. Without
// approvedUpTo the cart holds no approval; with it, the supervisor's approval covers discounts up
// to that many basis points.
void discount(FinalizeRequest& request, qint64 basisPoints,
              std::optional<qint64> approvedUpTo = std::nullopt) {
    std::optional<sales::DiscountApproval> approval;
    if (approvedUpTo) {
        approval = sales::DiscountApproval{kSupervisor, QStringLiteral("Bia"), *approvedUpTo};
    }
    request.cart = sales::setDiscount(request.cart, sales::PercentDiscount{basisPoints}, approval);
    // The earlier payment matched the undiscounted total. Lines of 600 and 400 with 20 % off come
    // to 800, so keeping the old 1'000 would bring the payment check into tests that are about
    // discounts.
    request.payments = {paid(PaymentMethod::Cash, sales::cartTotals(request.cart).totalCents)};
}

domain::SaleCompletedPayload build(const FinalizeRequest& request) {
    return sales::buildSale(request, FiscalMode::Normal, {}, kNow);
}

// Turns the outcome of build into a string that fits a table of cases. Only SalesError is caught;
// another exception, such as the InvalidEventError of an oversized sale, leaves this function and
// fails the test that called it.
QString refusalOf(const FinalizeRequest& request) {
    try {
        build(request);
    } catch (const domain::SalesError& error) {
        return QString(error.code());
    }
    return QStringLiteral("none");
}

// Some cases break two rules at once, and the expected code shows which one is reported first: a
// zero total and a missing approval both come before payments that do not close.
TEST(BuildSale, RefusesInTheOrderTheOperatorFixesThings) {
    const struct {
        const char* name;
        std::function<void(FinalizeRequest&)> change;
        const char* code;
    } cases[] = {
        {"empty cart", [](auto& r) { r.cart = {}; }, "empty_cart"},
        {"free cart before unpaid",
         [](auto& r) {
             // A 100 % discount approved up to 100 %, so the approval cannot be the reason for the
             // refusal.
             discount(r, 10'000, 10'000);
             // Has to come after discount(), which fills the payments in again.
             r.payments = {};
         },
         "zero_total"},
        {"discount before payments",
         [](auto& r) {
             discount(r, 2'000);
             r.payments = {};
         },
         "discount_approval_required"},
        {"payments short", [](auto& r) { r.payments = {paid(PaymentMethod::Pix, 999)}; },
         "payments_do_not_close"},
        {"card overpaying", [](auto& r) { r.payments = {paid(PaymentMethod::Debit, 1'001)}; },
         "payments_do_not_close"},
        {"exactly paid", [](auto&) {}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new request for each case, since the change edits it in place. Its total is 1'000,
        // which the 999 and 1'001 payments miss by one cent on either side.
        auto request = requestOf({600, 400});
        c.change(request);
        EXPECT_EQ(refusalOf(request), c.code);
    }
}

// Exactly 10 % still counts as within the limit. An operator without the discount permission needs
// approval even for 5 %, and an approval for 15 % does not cover a discount of 20 %.
TEST(BuildSale, AsksForTheApprovalOnlyWhenTheCartWithoutItNeedsOne) {
    // Store limit 10 %; basis points of the sale discount, the approval's cover, the
    // operator's discount permission.
    const struct {
        qint64 basisPoints;
        std::optional<qint64> approvedUpTo;
        bool mayDiscount;
        const char* outcome;  // refusal code, or who approved
    } cases[] = {
        {2'000, std::nullopt, true, "discount_approval_required"},
        {2'000, 1'500, true, "discount_approval_required"},
        {2'000, 2'000, true, "supervisor"},
        {1'000, 2'000, true, "nobody"},  // within the limit: the approval held is not recorded
        {500, std::nullopt, false, "discount_approval_required"},
        {500, 500, false, "supervisor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.basisPoints);
        auto request = requestOf({600, 400});
        if (!c.mayDiscount) {
            request.operatorUser.permissions = {"sale:create"};
        }
        discount(request, c.basisPoints, c.approvedUpTo);
        const QString refusal = refusalOf(request);
        // Refused cases end here. If a case that expects a refusal were built instead, the
        // comparison further down would still fail, because its outcome is neither "supervisor"
        // nor "nobody".
        if (refusal != "none") {
            EXPECT_EQ(refusal, c.outcome);
            continue;
        }
        const auto sale = build(request);
        EXPECT_EQ(sale.discountApprovedBy ? "supervisor" : "nobody", QString(c.outcome));
        if (sale.discountApprovedBy) {
            EXPECT_EQ(*sale.discountApprovedBy, kSupervisor);
        }
    }
}

// The lines add up to 1'999 + 1'001 = 3'000. The 10 % discount of 300 stays on the sale and is not
// spread over the items, whose own discount is 0, so the total is 2'700.
TEST(BuildSale, ItemsAddUpToTheSubtotalAndTheSaleKeepsOnlyItsOwnDiscount) {
    auto request = requestOf({1'999, 1'001});
    discount(request, 1'000);
    // Setting the CPF after the payments were worked out is fine, as it does not change the total.
    request.cart = sales::setCustomerCpf(request.cart, QStringLiteral("52998224725"));
    const auto sale = build(request);
    ASSERT_EQ(sale.items.size(), 2);
    qint64 itemsTotal = 0;
    for (const auto& item : sale.items) {
        EXPECT_EQ(item.discountCents, 0);
        itemsTotal += item.totalCents;
    }
    EXPECT_EQ(itemsTotal, 3'000);
    EXPECT_EQ(sale.discountCents, 300);
    EXPECT_EQ(sale.totalCents, itemsTotal - sale.discountCents);
    EXPECT_EQ(sale.customerCpf, QStringLiteral("52998224725"));
    EXPECT_EQ(sale.operatorUserId, kCashier);
    EXPECT_EQ(sale.completedAt, kNow);
    EXPECT_EQ(sale.items[0].code, QStringLiteral("7890000000001"));

    // Optional values that are not set are left out of the JSON altogether, not written as null.
    const auto withoutCpf = build(requestOf({500})).toJson();
    EXPECT_FALSE(withoutCpf.contains("customerCpf"));
    EXPECT_FALSE(withoutCpf.contains("discountApprovedBy"));
}

// Two kinds of limit: a code of 31 characters is dropped and the sale goes through, while a sale
// of 501 lines is rejected as a whole with InvalidEventError.
TEST(BuildSale, ALongSkuIsLeftOutButTheSaleBeyondItsLimitsFailsValidation) {
    auto request = requestOf({500, 500});
    request.cart.lines[0].code = QString(30, QChar('A'));
    request.cart.lines[1].code = QString(31, QChar('B'));
    const auto sale = build(request);
    EXPECT_EQ(sale.items[0].code, QString(30, QChar('A')));
    EXPECT_FALSE(sale.items[1].code.has_value());

    auto tooLong = requestOf({});
    for (int n = 0; n < 501; ++n) {
        tooLong.cart.lines.append(lineOf(n, 100));
    }
    // 501 lines of 100 cents make 50'100. The payment must match that, or the sale would be
    // refused for its payments and not for its size.
    tooLong.payments = {paid(PaymentMethod::Cash, 50'100)};
    EXPECT_THROW(build(tooLong), sync::InvalidEventError);
}

// The completion against the terminal's real database, offline: every sale goes out in
// contingency.
class SaleServiceTest : public ::testing::Test {
protected:
    void SetUp() override { deviceId = QStringLiteral("0193b1f0-0000-7000-8000-00000000de01"); }

    app::AppServices& services() { return terminal.services(); }
    storage::LocalDatabase& db() { return terminal.db(); }
    sales::SaleService& sales() { return *services().sales; }

    // A session record of this or another terminal, open or closed.
    QString storeSession(bool open = true, const QString& device = {}) {
        cash::CashSession session{
            .id = services().idFactory->newId(),
            .deviceId = device.isEmpty() ? deviceId : device,
            .operatorUserId = kCashier,
            .operatorName = QStringLiteral("Ana"),
            .openingAmountCents = 10'000,
            .openedAt = kNow,
            .status = open ? cash::CashSessionStatus::Open : cash::CashSessionStatus::Closed,
            .closedAt = {},
            .counted = {}};
        // A closed session carries a closing time and a counted map, empty here; an open one
        // leaves both unset.
        if (!open) {
            session.closedAt = kNow;
            session.counted = cash::MethodMap{};
        }
        // Written directly to the ledger with no events, so the session adds nothing to the outbox
        // and tests can count outbox rows from zero.
        await(db().ledgerCommit(
            {.records = {cash::cashSessionRecord(session).toJson()}, .events = {}}));
        return session.id;
    }
    // Each call takes a new sale id. Finalizing the same id again returns the sale already stored,
    // so two sales in one test need two requests from here.
    FinalizeRequest saleIn(const QString& session, std::initializer_list<qint64> cents = {990}) {
        auto request = requestOf(cents);
        request.saleId = sales().newSaleId();
        request.deviceId = deviceId;
        request.cashSessionId = session;
        return request;
    }
    // Reads through a second, read-only connection, so it counts what is committed to the file and
    // not what the services hold in memory. The SQL must return a single number.
    int storedCount(const char* sql) {
        SQLite::Database file(db().filePath().toStdString(), SQLite::OPEN_READONLY);
        return file.execAndGet(sql).getInt();
    }

    app::testing::TestApplication terminal;
    QString deviceId;
};

// Finalize can be repeated with the same sale id: the second call returns the same id and fiscal
// mode with created false, and adds no sale, fiscal record, event or signal.
TEST_F(SaleServiceTest, CompletingTwiceStoresOneSaleOneFiscalRecordAndOneEvent) {
    const auto request = saleIn(storeSession());
    // The spy must exist before the first finalize, or it would miss the signal.
    QSignalSpy written(services().fiscal.get(), &fiscal::FiscalService::recordsChanged);
    const auto first = await(sales().finalize(request));
    const auto second = await(sales().finalize(request));
    EXPECT_TRUE(first.created);
    // The fiscal record's watchers hear of the one written (the status bar's countdown).
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().first().toString(), deviceId);
    EXPECT_EQ(second, (sales::FinalizeResult{request.saleId, false, FiscalMode::Contingency}));
    EXPECT_EQ(storedCount("SELECT count(*) FROM ledger WHERE kind = 'sale'"), 1);
    EXPECT_EQ(storedCount("SELECT count(*) FROM ledger WHERE kind = 'fiscal'"), 1);
    EXPECT_EQ(storedCount("SELECT count(*) FROM outbox WHERE type = 'sale.completed'"), 1);

    const auto receipt = await(sales().receipt(request.saleId));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->snapshot.number, 1);
    EXPECT_EQ(receipt->snapshot.sale.fiscalMode, FiscalMode::Contingency);
    EXPECT_EQ(receipt->snapshot.lines[0].name, QStringLiteral("Produto 1"));
    EXPECT_EQ(receipt->snapshot.terminalName, QStringLiteral("Caixa 01"));
    ASSERT_TRUE(receipt->fiscal);
    EXPECT_EQ(receipt->fiscal->status, domain::FiscalStatus::ContingencyPending);
    EXPECT_FALSE(receipt->fiscal->document);
}

// The third sale is in another session of the same terminal and still gets number 3, so opening a
// session does not restart the count. The other terminal's session stored in between does not
// disturb it either.
TEST_F(SaleServiceTest, NumbersRunAcrossCashSessionsPerTerminal) {
    const QString first = storeSession();
    await(sales().finalize(saleIn(first)));
    await(sales().finalize(saleIn(first)));
    storeSession(true, QStringLiteral("0193b1f0-0000-7000-8000-00000000de02"));
    const QString second = storeSession();
    const auto third = await(sales().finalize(saleIn(second)));
    EXPECT_EQ(await(sales().receipt(third.saleId))->snapshot.number, 3);
}

// A session of another terminal and an unknown id give the same code, no_open_cash; this
// terminal's own closed session gives cash_closed.
TEST_F(SaleServiceTest, RefusesSessionsItCannotSellInto) {
    const QString other =
        storeSession(true, QStringLiteral("0193b1f0-0000-7000-8000-00000000de02"));
    const struct {
        QString session;
        const char* code;
    } cases[] = {{other, "no_open_cash"},
                 {services().idFactory->newId(), "no_open_cash"},
                 {storeSession(false), "cash_closed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            await(sales().finalize(saleIn(c.session)));
            // Reached only when finalize did not throw, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << "completed";
        } catch (const domain::SalesError& error) {
            EXPECT_EQ(QString(error.code()), c.code);
        }
    }
    // A refusal must leave nothing behind, neither a sale or fiscal record nor an event waiting to
    // be sent.
    EXPECT_EQ(storedCount("SELECT count(*) FROM ledger WHERE kind IN ('sale', 'fiscal')"), 0);
    EXPECT_EQ(storedCount("SELECT count(*) FROM outbox"), 0);
}

TEST_F(SaleServiceTest, DamagedSaleRecordHasNoReceipt) {
    const auto result = await(sales().finalize(saleIn(storeSession())));
    {
        // The inner block closes this connection before the service reads the record again.
        SQLite::Database file(db().filePath().toStdString(), SQLite::OPEN_READWRITE);
        file.exec(
            "UPDATE ledger SET record = json_set(record, '$.data.number', 'x')"
            " WHERE kind = 'sale'");
    }
    // Without this, the receipt could come from a copy cached before the record was changed on
    // disk.
    await(db().clearCaches());
    // A record whose number is text gives an empty result, not an exception, the same as an id
    // that was never stored.
    EXPECT_FALSE(await(sales().receipt(result.saleId)));
    EXPECT_FALSE(await(sales().receipt(QStringLiteral("unknown"))));
}

}  // namespace
