// Every failure the sale and cash screens answer with a text of their own reaches the log once,
// with its reason: the completion, the card terminal, Pix, the scanned code's lookup, the
// catalogue dialog, the receipt, the shift's sales and a note sent again from them, and the
// opening, movement and closing of the cash.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/TestApplication.h"
#include "cash/CashDesk.h"
#include "cash/CashOpeningModel.h"
#include "cash/CashSessionService.h"
#include "cash/ClosingFlowModel.h"
#include "cash/MovementDialogModel.h"
#include "catalog/CatalogDialogModel.h"
#include "core/IdFactory.h"
#include "e2e/SampleShiftSales.h"
#include "sales/PaymentScreenModel.h"
#include "sales/ReceiptDialogModel.h"
#include "sales/SaleScreenModel.h"
#include "sales/ShiftSalesDialogModel.h"
#include "sales/SimulatedPaymentDevices.h"
#include "sales/TestCartLines.h"

using namespace trelva;
using trelva::testing::await;
using trelva::testing::eventually;

namespace {

// m_session is opened on this terminal and deskFor uses it by default. The opening case needs a
// terminal with no open session, so it passes an id ending in 02.
const QString kDevice = QStringLiteral("0193b1f0-0000-7000-8000-00000000de01");
const QString kCashier = QStringLiteral("0193b1f0-0000-7000-8000-00000000c001");

// The co_return after the throw is not reached, but its presence makes charge a coroutine. The
// exception is therefore kept in the task and comes out where the model awaits it, not from the
// call itself. The other throwing methods below rely on the same thing.
class BrokenCardTerminal final : public sales::CardTerminal {
public:
    QString name() const override { return QStringLiteral("TEF"); }
    QCoro::Task<sales::CardChargeAnswer> charge(qint64, domain::PaymentMethod, QString) override {
        throw std::runtime_error("porta da maquininha fechada");
        co_return sales::CardRefused{};
    }
};

class BrokenPix final : public sales::PixProvider {
public:
    QCoro::Task<sales::PixCharge> createCharge(qint64) override {
        throw std::runtime_error("provedor Pix fora do ar");
        co_return sales::PixCharge{};
    }
};

// All four queries throw the same reason, so the scan case and the dialog case hold whichever
// query the model picks for the text it was given.
class BrokenCatalog final : public catalog::CatalogQueries {
public:
    using CatalogQueries::CatalogQueries;
    QCoro::Task<QList<catalog::CatalogHit>> search(QString, int) override {
        throw std::runtime_error("catálogo ilegível");
        co_return QList<catalog::CatalogHit>{};
    }
    QCoro::Task<std::optional<catalog::CatalogHit>> lookupCode(QString) override {
        throw std::runtime_error("catálogo ilegível");
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<catalog::CatalogHit>> lookupScaleCode(qint64) override {
        throw std::runtime_error("catálogo ilegível");
        co_return std::nullopt;
    }
    QCoro::Task<qsizetype> productCount() override {
        throw std::runtime_error("catálogo ilegível");
        co_return 0;
    }
};

// Reading the receipt fails, while emitNote answers with no state, so the error logged in the
// receipt case can come from the read alone.
class BrokenReceipts final : public sales::ReceiptSource {
public:
    using ReceiptSource::ReceiptSource;
    QCoro::Task<std::optional<sales::Receipt>> receipt(QString) override {
        throw std::runtime_error("registro da venda ilegível");
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<domain::FiscalState>> emitNote(QString) override {
        co_return std::nullopt;
    }
};

// A shift whose sales cannot be read, or (readable: one sale, its note pending) whose note
// cannot be sent again.
class BrokenShiftSales final : public sales::ShiftSalesSource {
public:
    // pagesFail chooses the step that breaks: true makes page throw before any sale is listed,
    // false lets the list load so that emitNote is the first call to fail.
    BrokenShiftSales(core::Logger& logger, bool pagesFail)
        : ShiftSalesSource(logger), m_pagesFail(pagesFail) {}
    QCoro::Task<sales::SessionSalesPage> page(std::optional<storage::LedgerPosition>,
                                              int) override {
        if (m_pagesFail) {
            throw std::runtime_error("índice da sessão ilegível");
        }
        co_return sales::SessionSalesPage{{trelva::testing::sampleShiftSale(5)}, std::nullopt};
    }
    QCoro::Task<std::optional<domain::FiscalState>> emitNote(QString) override {
        throw std::runtime_error("registro fiscal ilegível");
        co_return std::nullopt;
    }

private:
    bool m_pagesFail;
};

// The screens' models over the composed services and a real database file; an operator
// without an id makes the services refuse to write the event, as a store that cannot be
// written would make them fail.
class FailureLogTest : public ::testing::Test {
protected:
    app::AppServices& services() { return m_terminal.services(); }
    // The models, the cash desk and the broken sources all write to this one recorder, so a
    // failure logged by two layers would show up as two entries.
    core::RecordingLogger& logger() { return *m_terminal.logger; }

    // The desk comes back without a session. A caller that wants to move or close cash must set
    // one, while the opening case leaves it unset.
    std::unique_ptr<cash::CashDesk> deskFor(const cash::CashOperator& who,
                                            const QString& deviceId = kDevice) {
        return std::make_unique<cash::CashDesk>(
            cash::CashDesk::Services{*services().cash, *services().settings, *services().sync,
                                     logger()},
            cash::CashDesk::Terminal{deviceId, QStringLiteral("Caixa 01"), QStringLiteral("UTC"),
                                     who});
    }
    // The two devices are passed by reference and must outlive the model. The cloud is reported as
    // reachable because an offline screen refuses Pix before it asks the provider, and the
    // provider's failure would then not be reached.
    std::shared_ptr<sales::PaymentScreenModel> paymentModel(sales::CardTerminal& card,
                                                            sales::PixProvider& pix) {
        return std::make_shared<sales::PaymentScreenModel>(
            sales::PaymentScreenServices{.sales = *services().sales,
                                         .cardTerminal = card,
                                         .pixProvider = pix,
                                         .fiscalMode = [] { return domain::FiscalMode::Normal; },
                                         .cloudReachable = [] { return true; },
                                         .clock = *m_terminal.clock,
                                         .timers = *m_terminal.timers,
                                         .logger = logger()});
    }
    // Builds a sale of one line worth 1'000 cents, tied to the open session. The payments stay
    // empty because the model under test adds them.
    sales::FinalizeRequest saleBy(const cash::CashOperator& who) {
        sales::FinalizeRequest sale{.saleId = services().sales->newSaleId(),
                                    .deviceId = kDevice,
                                    .cashSessionId = m_session.id,
                                    .operatorUser = who,
                                    .storeName = QStringLiteral("Loja"),
                                    .terminalName = QStringLiteral("Caixa 01"),
                                    .cart = {},
                                    .payments = {}};
        sale.cart.lines.append(sales::testing::lineOf(1, 1'000));
        return sale;
    }

    // Members are initialised in declaration order: m_session calls services() and passes
    // m_cashier, so both the application and the cashier have to stand above it.
    app::testing::TestApplication m_terminal;
    const cash::CashOperator m_cashier{
        kCashier,
        QStringLiteral("Ana"),
        {QStringLiteral("sale:create"), QStringLiteral("cash:withdraw"),
         QStringLiteral("cash:supply")}};
    // Takes over the cashier's permissions, so what stops this operator is the refused event and
    // not a missing right. It must stay below m_cashier, which it reads.
    const cash::CashOperator m_nobody{QString(), QStringLiteral("?"), m_cashier.permissions};
    // Opened with nothing in the drawer: a close of zero counts needs no supervisor.
    cash::CashSession m_session = await(services().cash->open(kDevice, m_cashier, 0));
};

}  // namespace

// Runs the cases one after another on the same application and logger. Each starts an action that
// fails in the background, then the loop at the end waits for the log entry and compares it with
// the expected text.
TEST_F(FailureLogTest, EachFailureOnAMoneyPathIsLoggedOnceWithItsReason) {
    BrokenCardTerminal brokenCard;
    BrokenPix brokenPix;
    // The simulated devices work. They fill the place of the device a case is not about, so that a
    // payment case has a single thing that can fail.
    sales::SimulatedCardTerminal card;
    sales::SimulatedPixProvider pix(*services().idFactory, *m_terminal.clock);
    BrokenCatalog brokenCatalog(logger());
    BrokenReceipts brokenReceipts(logger());
    BrokenShiftSales unreadableShift(logger(), true);
    BrokenShiftSales unsendableShift(logger(), false);
    // Shared by the supply and the close. It is handed the session the cashier opened, so both get
    // past the need for an open session and fail when the event is written.
    auto nobodysDesk = deskFor(m_nobody);
    nobodysDesk->setSession(m_session);

    // message must match in full, while reason is compared as a prefix, because a service may add
    // details after it.
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* message;
        const char* reason;  // how the reason starts
    };
    // Models live until the end, so that a late answer still finds them.
    std::vector<std::shared_ptr<QObject>> keep;
    // The lambdas capture by reference and run inside this function, so the locals they use are
    // still alive. keep is declared after the devices, sources and shared desk, hence the models
    // in it are destroyed before the things they point to.
    const Case cases[] = {
        {"the sale's completion",
         [&] {
             auto model = paymentModel(card, pix);
             keep.push_back(model);
             model->start(saleBy(m_nobody));
             model->addPayment();  // the whole total in cash
             // Returns before the sale has settled. The case ends here and the loop below does the
             // waiting, as it does for the other cases.
             model->finalize();
         },
         "falha ao concluir a venda", "invalid outbox event"},
        {"the card terminal",
         [&] {
             auto model = paymentModel(brokenCard, pix);
             keep.push_back(model);
             model->start(saleBy(m_cashier));
             model->selectMethod(2);  // debit
             model->addPayment();
         },
         "falha na maquininha", "porta da maquininha fechada"},
        {"the Pix provider",
         [&] {
             auto model = paymentModel(card, brokenPix);
             keep.push_back(model);
             model->start(saleBy(m_cashier));
             model->selectMethod(1);  // Pix
             model->addPayment();
         },
         "falha ao criar a cobrança Pix", "provedor Pix fora do ar"},
        {"the scanned code's lookup",
         [&] {
             auto model = std::make_shared<sales::SaleScreenModel>(
                 brokenCatalog, *m_terminal.clock, *m_terminal.timers, [] { return 10.0; },
                 logger());
             keep.push_back(model);
             model->editScan(QStringLiteral("7891000100103"));
             model->submitScan();
         },
         "falha ao consultar o código lido", "catálogo ilegível"},
        {"the catalogue dialog",
         [&] {
             auto model = std::make_shared<catalog::CatalogDialogModel>();
             keep.push_back(model);
             model->setCatalog(&brokenCatalog);
             model->setMode(QStringLiteral("price"));
             model->open(QString());
         },
         "falha ao consultar o catálogo", "catálogo ilegível"},
        {"the receipt",
         [&] {
             auto model = std::make_shared<sales::ReceiptDialogModel>();
             keep.push_back(model);
             model->setSource(&brokenReceipts);
             // The id belongs to no stored sale, which does not matter here: the source throws
             // without looking at it.
             model->open(services().sales->newSaleId());
         },
         "falha ao ler o cupom", "registro da venda ilegível"},
        {"the shift's sales",
         [&] {
             auto model = std::make_shared<sales::ShiftSalesDialogModel>();
             keep.push_back(model);
             model->setSource(&unreadableShift);
             model->open();
         },
         "falha ao ler as vendas do turno", "índice da sessão ilegível"},
        {"a note sent again from the shift's sales",
         [&] {
             auto model = std::make_shared<sales::ShiftSalesDialogModel>();
             keep.push_back(model);
             model->setSource(&unsendableShift);
             model->open();
             // The list arrives asynchronously, and a retry needs the pending note to be there
             // first. A failed ASSERT inside a lambda returns from the lambda alone, so the loop's
             // own checks still run afterwards.
             ASSERT_TRUE(eventually([&] { return model->canRetry(); }));
             model->retry();
         },
         "falha ao reenviar a NFC-e", "registro fiscal ilegível"},
        {"the cash opening",
         [&] {
             // Another terminal, with no open session to hand back.
             auto desk = deskFor(m_nobody, QStringLiteral("0193b1f0-0000-7000-8000-00000000de02"));
             auto model = std::make_shared<cash::CashOpeningModel>();
             keep.push_back(model);
             // Ownership moves from the unique_ptr to keep, since a desk local to this lambda
             // would be destroyed while the opening is still under way. After the move desk is
             // null, so the next line fetches the pointer back from keep and casts it to its real
             // type.
             keep.push_back(std::shared_ptr<QObject>(std::move(desk)));
             model->setDesk(static_cast<cash::CashDesk*>(keep.back().get()));
             model->setAmountCents(5'000);
             model->submit();
         },
         "falha ao abrir o caixa", "invalid outbox event"},
        {"a supply",
         [&] {
             auto model = std::make_shared<cash::MovementDialogModel>();
             keep.push_back(model);
             model->setDesk(nobodysDesk.get());
             model->setType(QStringLiteral("supply"));
             model->setAmountCents(1'000);
             model->setReason(QStringLiteral("Troco do banco"));
             model->submit();
         },
         "falha ao registrar a movimentação do caixa", "invalid outbox event"},
        {"the close",
         [&] {
             auto model = std::make_shared<cash::ClosingFlowModel>();
             keep.push_back(model);
             model->setDesk(nobodysDesk.get());
             model->start();
             model->primary();  // to the count
             model->primary();  // nothing counted: to the review
             // The review is reached asynchronously. Pressing on before it shows would not be the
             // press that closes the cash.
             ASSERT_TRUE(eventually([&] { return model->step() == QLatin1String("review"); }));
             model->primary();  // close
         },
         "falha ao fechar o caixa", "invalid outbox event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the action starts, because a coroutine that throws at its first step may
        // log before fail() returns.
        const auto before = logger().entries().size();
        c.fail();
        // Waits for more entries, not for exactly one more, so that a double entry is reported by
        // the exact count below and not as a timeout.
        ASSERT_TRUE(eventually([&] { return logger().entries().size() > before; }));
        // Whatever else settles, no second line follows.
        trelva::testing::drainEvents();
        // A round trip to the database between two drains of the event loop gives answers still on
        // their way time to arrive and log.
        await(services().platform.db->ledgerCount(kDevice, QStringLiteral("sale")));
        trelva::testing::drainEvents();
        // Stops the test at the first wrong count and prints the whole log, which shows which
        // extra line came in.
        ASSERT_EQ(logger().entries().size(), before + 1)
            << logger().lines().join('\n').toStdString();
        const auto& entry = logger().entries().back();
        EXPECT_EQ(entry.level, core::Logger::Level::Error);
        // For the card terminal the line must begin with [pdv] falha na maquininha
        // {"reason":"porta da maquininha fechada. The closing quote is left out so that a longer
        // reason still matches.
        const QString start = QStringLiteral("[pdv] ") + QString::fromUtf8(c.message) +
                              QStringLiteral(" {\"reason\":\"") + QString::fromUtf8(c.reason);
        EXPECT_TRUE(entry.line.startsWith(start)) << entry.line.toStdString();
    }
}
