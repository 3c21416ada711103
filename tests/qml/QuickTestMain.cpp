#include <QtQml/qqmlextensionplugin.h>

#include <QQmlEngine>
#include <QtQuickTest>

#include "app/QuickSetup.h"

Q_IMPORT_QML_PLUGIN(Trelva_PdvPlugin)

// Prepares each Qt Quick Test engine as the terminal prepares its own: Basic style, the
// embedded fonts and the module's resource import path.
class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() { trelva::app::prepareQuickApplication(); }
    void qmlEngineAvailable(QQmlEngine* engine) { trelva::app::prepareQmlEngine(*engine); }
};

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, TRELVA_QUICK_TEST_NAME, nullptr, &setup);
}

#include "QuickTestMain.moc"
