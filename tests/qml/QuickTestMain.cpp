#include <QtQml/qqmlextensionplugin.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

#include "app/QuickSetup.h"
#include "app/TestApplication.h"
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
// `testCatalog`, that terminal's catalogue holding the sample products.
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
    }

private:
    std::unique_ptr<trelva::app::testing::TestApplication> m_terminal;
    std::unique_ptr<trelva::sales::StoreCatalogQueries> m_catalog;
};

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, TRELVA_QUICK_TEST_NAME, nullptr, &setup);
}

#include "QuickTestMain.moc"
