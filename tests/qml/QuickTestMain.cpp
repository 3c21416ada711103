#include <QtQml/qqmlextensionplugin.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

#include "app/FunctionKeyDispatcher.h"
#include "app/QuickSetup.h"
#include "app/TestApplication.h"
#include "cash/CashDesk.h"
#include "cash/CashSessionService.h"
#include "e2e/SampleCatalog.h"
#include "e2e/SampleTerminal.h"
#include "identity/DeviceStore.h"
#include "sales/CatalogDialogModel.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"

Q_IMPORT_QML_PLUGIN(Trelva_PdvPlugin)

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
            m_catalog = std::make_unique<trelva::sales::StoreCatalogQueries>(
                *m_terminal->services().catalog);
        }
        engine->rootContext()->setContextProperty(QStringLiteral("testAccess"),
                                                  m_terminal->access());
        engine->rootContext()->setContextProperty(QStringLiteral("testCatalog"), m_catalog.get());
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
        const trelva::cash::CashOperator who{cashier.userId, cashier.name, cashier.permissions};
        m_desk = std::make_unique<trelva::cash::CashDesk>(
            trelva::cash::CashDesk::Services{*services.cash, *services.settings, *services.sync},
            trelva::cash::CashDesk::Terminal{device.deviceId, device.terminalName,
                                             QStringLiteral("America/Sao_Paulo"), who});
        m_desk->setSession(
            trelva::testing::await(services.cash->open(device.deviceId, who, 10'000)));
        m_functionKeys = std::make_unique<trelva::app::FunctionKeyDispatcher>(qApp);
    }

    std::unique_ptr<trelva::app::testing::TestApplication> m_terminal;
    std::unique_ptr<trelva::sales::StoreCatalogQueries> m_catalog;
    std::unique_ptr<trelva::cash::CashDesk> m_desk;
    std::unique_ptr<trelva::app::FunctionKeyDispatcher> m_functionKeys;
};

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, TRELVA_QUICK_TEST_NAME, nullptr, &setup);
}

#include "QuickTestMain.moc"
