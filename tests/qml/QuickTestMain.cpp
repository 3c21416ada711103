#include <QtQml/qqmlextensionplugin.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <memory>

#include "app/FunctionKeyDispatcher.h"
#include "app/QuickSetup.h"
#include "app/TestApplication.h"
#include "e2e/SampleCatalog.h"
#include "e2e/SampleTerminal.h"
#include "identity/DeviceStore.h"
#include "sales/CatalogDialogModel.h"
#include "sales/SaleScreenModel.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeTime.h"

Q_IMPORT_QML_PLUGIN(Trelva_PdvPlugin)

// `testSale`: sale screen models over the test catalogue whose key times and timers move only
// when a test advances them, the function-key dispatcher they install into, and held keys.
class SaleRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* functionKeys READ functionKeys CONSTANT)

public:
    explicit SaleRig(trelva::sales::CatalogQueries& catalog)
        : m_catalog(catalog),
          m_dispatcher(
              std::make_unique<trelva::app::FunctionKeyDispatcher>(QCoreApplication::instance())) {
        // The test's application goes before this rig: the dispatcher leaves with it.
        connect(QCoreApplication::instance(), &QObject::destroyed, this,
                [this] { m_dispatcher.reset(); });
    }

    QObject* functionKeys() { return m_dispatcher.get(); }
    Q_INVOKABLE QObject* newModel() {
        auto* model =
            new trelva::sales::SaleScreenModel(m_catalog, m_clock, m_timers, [] { return 10.0; });
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        return model;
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
    trelva::sales::CatalogQueries& m_catalog;
    trelva::core::FakeClock m_clock{1'750'000'000'000};
    trelva::core::FakeTimers m_timers{&m_clock};
    std::unique_ptr<trelva::app::FunctionKeyDispatcher> m_dispatcher;
};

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
            m_sale = std::make_unique<SaleRig>(*m_catalog);
        }
        engine->rootContext()->setContextProperty(QStringLiteral("testAccess"),
                                                  m_terminal->access());
        engine->rootContext()->setContextProperty(QStringLiteral("testCatalog"), m_catalog.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testSale"), m_sale.get());
    }

private:
    std::unique_ptr<trelva::app::testing::TestApplication> m_terminal;
    std::unique_ptr<trelva::sales::StoreCatalogQueries> m_catalog;
    std::unique_ptr<SaleRig> m_sale;
};

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, TRELVA_QUICK_TEST_NAME, nullptr, &setup);
}

#include "QuickTestMain.moc"
