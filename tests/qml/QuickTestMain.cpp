#include <QtQml/qqmlextensionplugin.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

#include "app/QuickSetup.h"
#include "app/TestApplication.h"
#include "cash/CashDesk.h"
#include "cash/CashSessionService.h"
#include "catalog/CatalogDialogModel.h"
#include "e2e/SampleCatalog.h"
#include "e2e/SampleShiftSales.h"
#include "e2e/SampleTerminal.h"
#include "identity/DeviceStore.h"
#include "sales/PaymentScreenModel.h"
#include "sales/SaleScreenModel.h"
#include "sales/SupportReportAction.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeCheckoutScale.h"
#include "support/FakeTime.h"
#include "ui/FunctionKeyDispatcher.h"

Q_IMPORT_QML_PLUGIN(Trelva_PdvPlugin)

// `testSale`: sale screen models over the test catalogue whose key times and timers move only
// when a test advances them, the function-key dispatcher they install into, held keys, and the
// canned sales of a shift.
class SaleRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* functionKeys READ functionKeys CONSTANT)
    // The held scale is being asked.
    Q_PROPERTY(bool scaleWaiting READ scaleWaiting)

public:
    explicit SaleRig(trelva::catalog::CatalogQueries& catalog)
        : m_catalog(catalog),
          m_dispatcher(
              std::make_unique<trelva::ui::FunctionKeyDispatcher>(QCoreApplication::instance())) {
        // The test's application goes before this rig: the dispatcher leaves with it.
        connect(QCoreApplication::instance(), &QObject::destroyed, this,
                [this] { m_dispatcher.reset(); });
    }

    QObject* functionKeys() { return m_dispatcher.get(); }
    bool scaleWaiting() const { return m_scale.waiting(); }
    Q_INVOKABLE QObject* newModel() {
        auto* model = new trelva::sales::SaleScreenModel(
            m_catalog, m_clock, m_timers, [] { return 10.0; }, m_catalog.logger());
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        return model;
    }
    // A screen whose checkout scale never answers by itself: it weighs until Esc.
    Q_INVOKABLE QObject* newWeighingModel() {
        auto* model = qobject_cast<trelva::sales::SaleScreenModel*>(newModel());
        model->setScale(&m_scale);
        return model;
    }
    // A shift of count sample sales, newest first (see e2e/SampleShiftSales.h).
    Q_INVOKABLE QObject* newShiftSales(int count) {
        auto* source = new trelva::testing::CannedShiftSales(count);
        QQmlEngine::setObjectOwnership(source, QQmlEngine::JavaScriptOwnership);
        return source;
    }
    Q_INVOKABLE void advance(int ms) { m_timers.advance(ms); }
    // A key held down: its press, then the keyboard's automatic repeats.
    Q_INVOKABLE void holdKey(QObject* window, int key, int repeats) {
        for (int i = 0; i <= repeats; ++i) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), i > 0);
            QCoreApplication::sendEvent(window, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    }

private:
    trelva::catalog::CatalogQueries& m_catalog;
    trelva::core::FakeClock m_clock{1'750'000'000'000};
    trelva::core::FakeTimers m_timers{&m_clock};
    std::unique_ptr<trelva::ui::FunctionKeyDispatcher> m_dispatcher;
    trelva::testing::FakeCheckoutScale m_scale;
};

// `testPayment`: payment screen models over the test terminal's sale service and simulated
// devices, online, selling into an open session of the sample terminal, with the Pix countdown on
// timers the test moves.
class PaymentRig : public QObject {
    Q_OBJECT

public:
    explicit PaymentRig(trelva::app::AppServices& services) : m_services(services) {
        const auto device = trelva::testing::sampleDevice();
        const auto cashier = trelva::testing::sampleCashier();
        m_operator = {cashier.userId, cashier.name, cashier.permissions};
        m_sessionId =
            trelva::testing::await(services.cash->open(device.deviceId, m_operator, 10'000)).id;
    }

    // A sale of one line at the given price, to pay.
    Q_INVOKABLE QObject* newModel(int totalCents) {
        auto* model = new trelva::sales::PaymentScreenModel(
            {.sales = *m_services.sales,
             .cardTerminal = *m_services.cardTerminal,
             .pixProvider = *m_services.pixProvider,
             .fiscalMode = [] { return trelva::domain::FiscalMode::Contingency; },
             .cloudReachable = [] { return true; },
             .clock = m_clock,
             .timers = m_timers,
             .logger = *m_services.logger});
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        trelva::sales::FinalizeRequest sale{.saleId = m_services.sales->newSaleId(),
                                            .deviceId = trelva::testing::sampleDevice().deviceId,
                                            .cashSessionId = m_sessionId,
                                            .operatorUser = m_operator,
                                            .storeName = QStringLiteral("Loja"),
                                            .terminalName = QStringLiteral("Caixa 01"),
                                            .cart = {},
                                            .payments = {}};
        sale.cart.lines.append(
            {.lineId = QStringLiteral("line-1"),
             .productId = QStringLiteral("0193b1f0-0000-7000-8000-000000000001"),
             .name = QStringLiteral("Produto"),
             .sku = QStringLiteral("SKU-1"),
             .code = {},
             .quantity = trelva::domain::Quantity{1'000},
             .unitPriceCents = totalCents,
             .priceListId = QStringLiteral("0193b1f0-0000-7000-8000-0000000000aa")});
        model->start(sale);
        return model;
    }
    Q_INVOKABLE int entryCount(QObject* model) const {
        return static_cast<int>(
            qobject_cast<trelva::sales::PaymentScreenModel*>(model)->entries().size());
    }

private:
    trelva::app::AppServices& m_services;
    trelva::cash::CashOperator m_operator;
    QString m_sessionId;
    trelva::core::FakeClock m_clock{1'750'000'000'000};
    trelva::core::FakeTimers m_timers{&m_clock};
};

// `testSupportReport`: stands for the shell's support-report writer; counts the writes and
// answers at once.
class CountingSupportReport final : public trelva::sales::SupportReportAction {
    Q_OBJECT
    Q_PROPERTY(int writes READ writes NOTIFY changed)

public:
    QString notice() const override { return m_notice; }
    bool failed() const override { return false; }
    bool busy() const override { return false; }
    int writes() const { return m_writes; }

    void write() override {
        ++m_writes;
        m_notice = QStringLiteral("Relatório de suporte salvo em /home/caixa/Documentos/r.json");
        Q_EMIT changed();
    }
    Q_INVOKABLE void reset() {
        m_writes = 0;
        m_notice.clear();
        Q_EMIT changed();
    }

private:
    int m_writes = 0;
    QString m_notice;
};

// Prepares each Qt Quick Test engine as the terminal prepares its own: Basic style, the
// embedded fonts and the module's resource import path. Screens that log in reach, as
// `testAccess`, the access screens' view of a paired terminal (the sample device, the server out of
// reach), so that what they show is what the login answers. The sale dialogs search, as
// `testCatalog`, that terminal's catalogue holding the sample products. The cash screens work,
// as `testCashDesk`, on that terminal's open session for the sample cashier, and their tests
// (only theirs, since it swallows every function key) press keys through `testFunctionKeys`.
class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() { trelva::app::prepareQuickApplication(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        trelva::app::prepareQmlEngine(*engine);
        if (!m_terminal) {
            m_terminal = std::make_unique<trelva::app::testing::TestApplication>();
            const auto device = trelva::testing::sampleDevice();
            trelva::testing::await(m_terminal->services().devices->save(device));
            m_terminal->machine().set(trelva::app::AppPhase::login(device));
            trelva::testing::await(
                m_terminal->db().applyPull(trelva::testing::SampleCatalog::changes(),
                                           trelva::testing::SampleCatalog::kCursor));
            m_catalog = std::make_unique<trelva::catalog::StoreCatalogQueries>(
                *m_terminal->services().catalog, *m_terminal->services().logger);
            // Only the sale tests: its dispatcher swallows every function key.
            if (QLatin1String(TRELVA_QUICK_TEST_NAME) == QLatin1String("sales")) {
                trelva::testing::await(
                    m_terminal->db().applyPull(trelva::testing::SampleCatalog::weighedCheese(),
                                               trelva::testing::SampleCatalog::kCheeseCursor));
                m_sale = std::make_unique<SaleRig>(*m_catalog);
                m_payment = std::make_unique<PaymentRig>(m_terminal->services());
            }
        }
        engine->rootContext()->setContextProperty(QStringLiteral("testAccess"),
                                                  m_terminal->access());
        engine->rootContext()->setContextProperty(QStringLiteral("testCatalog"), m_catalog.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testSale"), m_sale.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testPayment"), m_payment.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testSupportReport"),
                                                  &m_supportReport);
        if (QLatin1String(TRELVA_QUICK_TEST_NAME) == QLatin1String("cash")) {
            prepareCashDesk();
            engine->rootContext()->setContextProperty(QStringLiteral("testCashDesk"), m_desk.get());
            engine->rootContext()->setContextProperty(QStringLiteral("testFunctionKeys"),
                                                      m_functionKeys.get());
        }
    }

    // The dispatcher filters the application's events: it goes while the application is there.
    void cleanupTestCase() { m_functionKeys.reset(); }

private:
    void prepareCashDesk() {
        if (m_desk) {
            return;
        }
        auto& services = m_terminal->services();
        const auto device = trelva::testing::sampleDevice();
        const auto cashier = trelva::testing::sampleCashier();
        // Allowed both movements, so that one is recorded without a supervisor.
        const trelva::cash::CashOperator who{
            cashier.userId,
            cashier.name,
            {QStringLiteral("cash:withdraw"), QStringLiteral("cash:supply")}};
        m_desk = std::make_unique<trelva::cash::CashDesk>(
            trelva::cash::CashDesk::Services{*services.cash, *services.settings, *services.sync,
                                             *services.logger},
            trelva::cash::CashDesk::Terminal{device.deviceId, device.terminalName,
                                             QStringLiteral("America/Sao_Paulo"), who});
        m_desk->setSession(
            trelva::testing::await(services.cash->open(device.deviceId, who, 10'000)));
        m_functionKeys = std::make_unique<trelva::ui::FunctionKeyDispatcher>(qApp);
    }

    std::unique_ptr<trelva::app::testing::TestApplication> m_terminal;
    std::unique_ptr<trelva::catalog::StoreCatalogQueries> m_catalog;
    std::unique_ptr<SaleRig> m_sale;
    std::unique_ptr<PaymentRig> m_payment;
    std::unique_ptr<trelva::cash::CashDesk> m_desk;
    std::unique_ptr<trelva::ui::FunctionKeyDispatcher> m_functionKeys;
    CountingSupportReport m_supportReport;
};

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, TRELVA_QUICK_TEST_NAME, nullptr, &setup);
}

#include "QuickTestMain.moc"
