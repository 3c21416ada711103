// The cash drawer and the shift's reports on a printer over loopback, through the sale workspace
// of a terminal logged in against the development back office: which steps kick the drawer (and
// that the kick goes before the receipt), and the closing report and the partial reading read
// back from the paper against the cash service's own figures.
#include <gtest/gtest.h>

#include "app/AppShellModel.h"
#include "app/OnlineTerminalFixture.h"
#include "cash/CashOpeningModel.h"
#include "cash/CashSessionService.h"
#include "cash/ClosingFlowModel.h"
#include "cash/MovementDialogModel.h"
#include "core/MessageCatalog.h"
#include "core/Timestamp.h"
#include "devices/EscPosReceiptPrinter.h"
#include "devices/EscPosWriter.h"
#include "domain/Formats.h"
#include "sales/ReceiptDialogModel.h"
#include "sales/ShiftSalesDialogModel.h"
#include "support/Await.h"
#include "support/EscPosReader.h"
#include "support/LoopbackPrinter.h"

using namespace trelva;
using domain::PaymentMethod;
using trelva::testing::await;
using trelva::testing::eventually;
using trelva::testing::PrintedPaper;

namespace {

const devices::DrawerPulse kPulse{devices::DrawerPin::Pin2, 100};

class CashDrawerAndReportTest : public app::testing::OnlineTerminalFixture {
protected:
    void SetUp() override {
        OnlineTerminalFixture::SetUp();
        devices::PrinterConfig config;
        config.target = *devices::parsePrinterTarget(printer.uri());
        config.autoPrint = true;
        config.drawer = kPulse;
        // Before the login's workspace is made, as the composition does at start-up.
        auto made = devices::createPrinterDevices(config, *terminal->timers, *terminal->logger);
        services().printer = std::move(made.receipts);
        services().cashReports = std::move(made.cashReports);
        services().drawer = std::move(made.drawer);
        shell = std::make_unique<app::AppShellModel>(false, QStringLiteral("http://localhost"));
        shell->attach(app::composeShell(terminal->application));
        workspace = shell->workspace();
        ASSERT_NE(workspace, nullptr);
        ASSERT_TRUE(eventually([&] { return workspace->screen() == QLatin1String("opening"); }));
        cash::CashOpeningModel opening;
        opening.setDesk(workspace->desk());
        opening.setAmountCents(10'000);
        opening.submit();
        ASSERT_TRUE(eventually([&] { return workspace->desk()->hasSession(); }));
        workspace->cashOpened();
        // The receipt dialog the screen puts over each completed sale, printing as it opens.
        QObject::connect(workspace, &sales::SaleWorkspace::receiptChanged, workspace, [this] {
            if (!workspace->receiptSaleId().isEmpty()) {
                receipt = std::make_unique<sales::ReceiptDialogModel>();
                receipt->setSource(workspace->receipts());
                receipt->setPrinter(workspace->printer());
                receipt->open(workspace->receiptSaleId());
            }
        });
    }
    void TearDown() override {
        receipt.reset();
        shell.reset();
        OnlineTerminalFixture::TearDown();
    }

    QString text(const QString& key, const QVariantMap& values = {}) const {
        return messages.text(key, values);
    }
    QString sessionId() const { return workspace->desk()->session()->id; }
    // The seeded supervisor's user id, as the back office knows it.
    QString supervisorId() {
        if (m_supervisorId.isEmpty()) {
            m_supervisorId =
                login(backoffice::testing::kSupervisor, backoffice::testing::kSupervisorPin).userId;
        }
        return m_supervisorId;
    }

    // Each job as paper, the paper status request left out.
    QList<PrintedPaper> papers() const {
        QList<PrintedPaper> out;
        for (const auto& job : printer.jobs()) {
            out.append(trelva::testing::readPrinterJob(job));
        }
        return out;
    }
    static qsizetype kicksOn(const trelva::testing::LoopbackPrinter& device) {
        return device.jobs().count(devices::drawerPulseBytes(kPulse));
    }
    qsizetype kicks() const { return kicksOn(printer); }

    // One beer through the payment screen in the method at that index (0 cash, 2 debit), its
    // receipt printed and closed.
    bool sellOneBeer(int method) {
        sales::SaleScreenModel& sale = *workspace->sale();
        const auto hits = await(services().catalog->search(QStringLiteral("cerveja")));
        if (hits.isEmpty() || !sale.addHit(hits.first(), std::nullopt)) {
            return false;
        }
        sale.functionKey(QStringLiteral("pay"));
        auto& payment = *workspace->payment();
        payment.selectMethod(method);
        payment.setAmountCents(sales::cartTotals(sale.cart()).totalCents);
        payment.addPayment();
        if (!eventually([&] { return payment.entries().size() == 1; })) {
            return false;
        }
        payment.finalize();
        const bool shown = eventually([&] {
            return !workspace->receiptSaleId().isEmpty() && receipt &&
                   !receipt->printNotice().isEmpty() && !receipt->printing();
        });
        workspace->receiptClosed();
        return shown;
    }

    // The first line from `from` on that starts with the label, or -1.
    static qsizetype lineStarting(const PrintedPaper& paper, const QString& label,
                                  qsizetype from = 0) {
        for (qsizetype i = from; i < paper.lines.size(); ++i) {
            if (paper.lines[i].text.startsWith(devices::asPrinted(label))) {
                return i;
            }
        }
        return -1;
    }
    // The value printed right of that line's label.
    static std::optional<QString> valueOf(const PrintedPaper& paper, const QString& label,
                                          qsizetype from = 0) {
        const qsizetype at = lineStarting(paper, label, from);
        if (at < 0) {
            return std::nullopt;
        }
        return paper.lines[at].text.mid(devices::asPrinted(label).size()).trimmed();
    }
    static qsizetype lineIndex(const PrintedPaper& paper, const QString& text, qsizetype from = 0) {
        for (qsizetype i = from; i < paper.lines.size(); ++i) {
            if (paper.lines[i].text == devices::asPrinted(text)) {
                return i;
            }
        }
        return -1;
    }

    const core::MessageCatalog messages = core::MessageCatalog::loadBuiltIn();
    trelva::testing::LoopbackPrinter printer;
    std::unique_ptr<app::AppShellModel> shell;
    sales::SaleWorkspace* workspace = nullptr;
    std::unique_ptr<sales::ReceiptDialogModel> receipt;

private:
    QString m_supervisorId;
};

TEST_F(CashDrawerAndReportTest, TheDrawerOpensForCashSalesMovementsAndTheCountOnly) {
    // A cash sale: the kick is the first job, the receipt follows it.
    ASSERT_TRUE(sellOneBeer(0));
    ASSERT_GE(printer.jobs().size(), 2);
    EXPECT_EQ(printer.jobs()[0], devices::drawerPulseBytes(kPulse)) << "the exact pulse, alone";
    EXPECT_TRUE(papers()[1].texts().join(u' ').contains(QStringLiteral("000.001")));
    EXPECT_EQ(kicks(), 1);

    // A debit sale prints its receipt and leaves the drawer shut.
    const qsizetype before = printer.jobs().size();
    ASSERT_TRUE(sellOneBeer(2));
    EXPECT_GT(printer.jobs().size(), before);
    EXPECT_EQ(kicks(), 1);

    // A supply and a withdrawal, each as it is recorded.
    for (const char* type : {"supply", "withdrawal"}) {
        SCOPED_TRACE(type);
        const qsizetype kicked = kicks();
        cash::MovementDialogModel movement;
        movement.setDesk(workspace->desk());
        movement.setType(QString::fromLatin1(type));
        movement.setAmountCents(1'000);
        movement.setReason(QStringLiteral("Troco"));
        bool recorded = false;
        QObject::connect(&movement, &cash::MovementDialogModel::recorded,
                         [&](const QString&) { recorded = true; });
        movement.submit();
        if (movement.approvalOpen()) {  // the cashier may not withdraw alone
            movement.approve(supervisorId(), QStringLiteral("Sandra Supervisora"));
        }
        ASSERT_TRUE(eventually([&] { return recorded; }));
        EXPECT_TRUE(eventually([&] { return kicks() == kicked + 1; }));
    }

    // The printer switched off: the cash sale completes, the drawer's failure is the printer's
    // usual notice on the sale screen.
    const quint16 port = printer.port();
    printer.switchOff();
    ASSERT_TRUE(sellOneBeer(0));
    EXPECT_TRUE(eventually(
        [&] { return workspace->sale()->notice() == text("pdv:printer.error.printer_refused"); }));
    EXPECT_EQ(await(services().cash->summary(deviceId, sessionId())).salesCount, 3);

    // The closing's count step (the printer on again), once however often the operator goes
    // back to it.
    trelva::testing::LoopbackPrinter second(trelva::testing::LoopbackPrinter::Paper::Present,
                                            nullptr, port);
    ASSERT_TRUE(second.isListening()) << second.listenError().toStdString();
    cash::ClosingFlowModel flow;
    flow.setDesk(workspace->desk());
    flow.start();
    flow.primary();
    ASSERT_EQ(flow.stepValue(), cash::ClosingFlowModel::Step::Count);
    ASSERT_TRUE(eventually([&] { return kicksOn(second) == 1; }));
    flow.back();
    flow.primary();
    trelva::testing::drainEvents();
    EXPECT_EQ(kicksOn(second), 1);
}

TEST_F(CashDrawerAndReportTest, TheClosingReportAndThePartialReadingShowTheServicesFigures) {
    cash::CashSessionService& cash = *services().cash;
    // Sales in three methods (cash with change, debit, the standalone card machine).
    const auto sell = [&](PaymentMethod method, qint64 extraCents) {
        auto request = saleOf(sessionId());
        const qint64 total = sales::cartTotals(request.cart).totalCents;
        request.payments = {{.entryId = core::uuidV4(),
                             .method = method,
                             .amountCents = total + extraCents,
                             .nsu = method == PaymentMethod::Cash
                                        ? std::nullopt
                                        : std::optional(QStringLiteral("123456"))}};
        await(services().sales->finalize(std::move(request)));
    };
    sell(PaymentMethod::Cash, 1'000);
    sell(PaymentMethod::Cash, 0);
    sell(PaymentMethod::Debit, 0);
    sell(PaymentMethod::PosManual, 0);
    // A supply the cashier may make alone, a withdrawal a supervisor approved.
    const QString supervisor = supervisorId();
    await(cash.addMovement({.deviceId = deviceId,
                            .cashSessionId = sessionId(),
                            .type = domain::CashMovementType::Supply,
                            .amountCents = 5'000,
                            .reason = QStringLiteral("Troco do banco"),
                            .byOperator = workspace->desk()->terminal().cashOperator,
                            .approvedBy = std::nullopt,
                            .approverName = {}}));
    await(cash.addMovement({.deviceId = deviceId,
                            .cashSessionId = sessionId(),
                            .type = domain::CashMovementType::Withdrawal,
                            .amountCents = 3'000,
                            .reason = QStringLiteral("Cofre"),
                            .byOperator = workspace->desk()->terminal().cashOperator,
                            .approvedBy = supervisor,
                            .approverName = QStringLiteral("Sandra Supervisora")}));
    const auto open = await(cash.figures(deviceId, sessionId()));
    const QString timeZone = workspace->login().timeZone;

    // The partial reading, asked for in the shift's sales dialog: the figures so far, nothing
    // counted, marked as partial; the dialog says it printed.
    sales::ShiftSalesDialogModel shiftSales;
    shiftSales.setSource(workspace->shiftSales());
    ASSERT_TRUE(shiftSales.canPrintPartialReading()) << "a printer is configured";
    shiftSales.open();
    shiftSales.printPartialReading();
    ASSERT_TRUE(eventually([&] { return shiftSales.notice() == text("pdv:cashReport.printed"); }))
        << shiftSales.notice().toStdString();
    // The printer records a job when it sees the connection close, a moment after the till.
    ASSERT_TRUE(eventually([&] { return !printer.jobs().isEmpty(); }));
    ASSERT_EQ(printer.jobs().size(), 1);
    const PrintedPaper partial = papers()[0];
    EXPECT_TRUE(partial.problem.isEmpty()) << partial.problem.toStdString();
    EXPECT_EQ(partial.lines[0].text, text("pdv:cashReport.partialTitle"));
    EXPECT_TRUE(partial.lines[0].bold && partial.lines[0].centred);
    EXPECT_EQ(valueOf(partial, text("pdv:cashReport.counted")), std::nullopt) << "nothing counted";
    const qsizetype footerAt = lineIndex(partial, text("pdv:cashReport.partialFooter"));
    ASSERT_NE(footerAt, -1) << trelva::testing::describePaper(partial).toStdString();
    EXPECT_TRUE(partial.lines[footerAt].centred);
    const qsizetype expectedAt = lineIndex(partial, text("pdv:cashReport.expectedOnly"));
    ASSERT_NE(expectedAt, -1);
    for (const PaymentMethod method : domain::enumValues<PaymentMethod>()) {
        EXPECT_EQ(valueOf(partial,
                          text(QStringLiteral("pdv:payment.methods.") + domain::enumName(method)),
                          expectedAt),
                  devices::asPrinted(domain::formatMoney(open.expected[method])))
            << QString(domain::enumName(method)).toStdString();
    }

    const qsizetype beforeClosing = printer.jobs().size();

    // The closing: R$ 7,00 short in cash, past the R$ 5,00 limit, approved by the supervisor.
    cash::ClosingFlowModel flow;
    flow.setDesk(workspace->desk());
    flow.start();
    flow.primary();
    flow.setCashCents(open.expected[PaymentMethod::Cash] - 700);
    flow.setPosManualCents(open.expected[PaymentMethod::PosManual]);
    flow.primary();
    ASSERT_TRUE(
        eventually([&] { return flow.stepValue() == cash::ClosingFlowModel::Step::Review; }));
    ASSERT_TRUE(flow.needsApproval());
    flow.primary();
    ASSERT_TRUE(flow.approvalOpen());
    flow.approve(supervisor, QStringLiteral("Carlos Gerente"));
    ASSERT_TRUE(eventually([&] { return flow.stepValue() == cash::ClosingFlowModel::Step::Done; }));
    ASSERT_TRUE(eventually([&] { return flow.reportNote() == text("pdv:cashReport.printed"); }));

    // Printed by itself on the done step, after the count step's kick.
    const auto closed = await(cash.figures(deviceId, sessionId()));
    ASSERT_TRUE(closed.session.counted.has_value());
    ASSERT_TRUE(eventually([&] { return printer.jobs().size() >= beforeClosing + 2; }))
        << "the count step's kick and the report";
    const qsizetype reportJob = printer.jobs().size() - 1;
    EXPECT_EQ(printer.jobs()[reportJob - 1], devices::drawerPulseBytes(kPulse));
    const PrintedPaper paper = papers()[reportJob];
    const auto described = trelva::testing::describePaper(paper).toStdString();
    EXPECT_TRUE(paper.problem.isEmpty()) << described;
    EXPECT_TRUE(paper.reset);
    EXPECT_EQ(paper.codeTable, 3);
    EXPECT_TRUE(paper.partialCut);
    // A text on the paper, over as many lines as it was wrapped to.
    const QString printed = paper.texts().join(u' ');
    const auto line = [&](const QString& expected) {
        EXPECT_TRUE(printed.contains(devices::asPrinted(expected)))
            << expected.toStdString() << "\n"
            << described;
    };
    const auto value = [&](const QString& label, const QString& expected, qsizetype from = 0) {
        EXPECT_EQ(valueOf(paper, label, from), devices::asPrinted(expected))
            << label.toStdString() << "\n"
            << described;
    };
    line(text("pdv:cashReport.closingTitle"));
    line(workspace->login().storeName);
    line(text("pdv:cashReport.terminal",
              {{QStringLiteral("terminal"), QStringLiteral("Caixa 01")}}));
    line(text("pdv:cashReport.operator", {{QStringLiteral("operator"), cashier.name}}));
    line(text(
        "pdv:cashReport.openedAt",
        {{QStringLiteral("time"), core::formatStoreDateTime(closed.session.openedAt, timeZone)}}));
    line(text(
        "pdv:cashReport.closedAt",
        {{QStringLiteral("time"), core::formatStoreDateTime(*closed.session.closedAt, timeZone)}}));
    value(text("pdv:cashReport.openingFloat"), domain::formatMoney(10'000));

    // Sales per method, as the service adds them up; three methods, four sales.
    qint64 salesTotal = 0;
    int methodsSold = 0;
    for (const PaymentMethod method : domain::enumValues<PaymentMethod>()) {
        const cash::MethodSales& sold = closed.salesOf(method);
        if (sold.sales == 0) {
            continue;
        }
        ++methodsSold;
        salesTotal += sold.amountCents;
        value(text(QStringLiteral("pdv:cashReport.methodSales"),
                   {{QStringLiteral("method"),
                     text(QStringLiteral("pdv:payment.methods.") + domain::enumName(method))},
                    {QStringLiteral("count"), sold.sales}}),
              domain::formatMoney(sold.amountCents));
    }
    EXPECT_EQ(methodsSold, 3);
    EXPECT_EQ(closed.summary.salesCount, 4);
    value(text(QStringLiteral("pdv:cashReport.salesTotal"), {{QStringLiteral("count"), 4}}),
          domain::formatMoney(salesTotal));

    // The movements, each with its time, the withdrawal with who approved it.
    ASSERT_EQ(closed.movements.size(), 2);
    for (const cash::ReportMovement& entry : closed.movements) {
        const bool supply = entry.movement.type == domain::CashMovementType::Supply;
        const QString label = text(supply ? QStringLiteral("pdv:cashReport.supply")
                                          : QStringLiteral("pdv:cashReport.withdrawal")) +
                              QStringLiteral(" · ") + entry.movement.reason;
        value(label, domain::formatMoney(supply ? 5'000 : -3'000));
        const qsizetype at = lineStarting(paper, label);
        ASSERT_NE(at, -1) << described;
        const QString time =
            core::formatStoreTime(core::parseIsoUtc(entry.movement.at).value_or(0), timeZone);
        EXPECT_EQ(
            paper.lines[at + 1].text,
            devices::asPrinted(
                supply ? text(QStringLiteral("pdv:cashReport.movementAt"),
                              {{QStringLiteral("time"), time}})
                       : text(QStringLiteral("pdv:cashReport.movementApproved"),
                              {{QStringLiteral("time"), time},
                               {QStringLiteral("name"), QStringLiteral("Sandra Supervisora")}})))
            << described;
    }

    // Expected, counted and difference per method, from the service's figures.
    const qsizetype countAt = lineIndex(paper, text("pdv:cashReport.count"));
    ASSERT_NE(countAt, -1) << described;
    for (const PaymentMethod method : domain::enumValues<PaymentMethod>()) {
        SCOPED_TRACE(QString(domain::enumName(method)).toStdString());
        const qsizetype at = lineIndex(
            paper, text(QStringLiteral("pdv:payment.methods.") + domain::enumName(method)),
            countAt);
        ASSERT_NE(at, -1) << described;
        const qint64 expected = closed.expected[method];
        const qint64 counted = (*closed.session.counted)[method];
        value(text("pdv:cashReport.expected"), domain::formatMoney(expected), at);
        value(text("pdv:cashReport.counted"), domain::formatMoney(counted), at);
        value(text("pdv:cashReport.difference"), domain::formatMoney(counted - expected), at);
        EXPECT_EQ(counted - expected, method == PaymentMethod::Cash ? -700 : 0);
    }
    line(text("pdv:cashReport.closeApproved",
              {{QStringLiteral("name"), QStringLiteral("Carlos Gerente")}}));
    value(text("pdv:cashReport.pendingFiscal"), QString::number(closed.summary.pendingFiscal));

    // Ctrl+P: the same report again.
    flow.printReport();
    ASSERT_TRUE(eventually([&] { return printer.jobs().size() == reportJob + 2; }));
    EXPECT_EQ(printer.jobs().last(), printer.jobs()[reportJob]);
}

}  // namespace
