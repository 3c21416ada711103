#include "QuickSetup.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include "ui/Theme.h"

namespace trelva::app {

QStringList prepareQuickApplication() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The screens are flat forms: Qt Quick's software renderer draws them without a GPU, starts
    // in a fraction of the time and keeps a fraction of the memory of a software OpenGL stack
    // on tills without a graphics driver. QT_QUICK_BACKEND still overrides it.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    return ui::loadEmbeddedFonts();
}

void prepareQmlEngine(QQmlEngine& engine) {
    // Qt 6.4 does not look for modules in the resources by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

}  // namespace trelva::app
